// SPDX-License-Identifier: MIT
// The main window without a mouse: its keys, the vertex focus, the edge gesture, and what each
// command tells a screen reader.
#include "Unit1.h"

#include "Unit1Parts.h"
#include "GraphState.h"
#include "Undo.h"
#include "kit/Accessibility.h"
#include "kit/ErrorGuard.h"
#include "kit/KeyPreview.h"
#include "kit/Messages.h"
#include "kit/WindowPlacement.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>

using namespace plexaro;
using namespace unit1;
namespace vk = kit::vk;

void TForm1::ClickPoint(QObject* Sender)
{
    const bool begun = state_.EdgeStarted == 1;
    state_.ClickPoint(VertexNumber(Utf8(Sender->objectName())));
    if (!begun)
        TellEdgeBegun();
}

void TForm1::DblClickPoint(QObject* Sender)
{
    const EdgeServices services{[this] { return FixedWeight(); },
                                [this](std::int32_t a, std::int32_t b) { Draw(a, b); }};
    const std::int32_t k = VertexNumber(Utf8(Sender->objectName()));
    const bool begun = state_.EdgeStarted == 1;
    const std::int32_t f = state_.FirstPoint;
    history_->RecordEdge(state_.FirstPoint, k, [&] { state_.DblClickPoint(k, services); });
    if (begun && f != k)
        Tell(QStringLiteral("Ребро %1 - %2, вес %3")
                 .arg(f)
                 .arg(k)
                 .arg(state_.WeightMatrix[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(k - 1)]));
    else
        Tell(QStringLiteral("Ребро не создано"));
}

void TForm1::AreaClick(QObject*)
{
    const bool begun = state_.EdgeStarted == 1;
    state_.AreaClick();
    if (begun)
        Tell(QStringLiteral("Ребро отменено"));
}

void TForm1::TellEdgeBegun()
{
    Tell(QStringLiteral("Начало ребра: вершина %1").arg(state_.FirstPoint));
}

void TForm1::Tell(const QString& text, bool focusArrives)
{
    QWidget* focus = focusWidget();
    kit::Announce(focus ? focus : this, text, focusArrives);
}

kit::Image* TForm1::FocusedMarker() const
{
    auto* image = dynamic_cast<kit::Image*>(focusWidget());
    return image && image->TakesKeyFocus() ? image : nullptr;
}

void TForm1::FocusVertex(int direction)
{
    const std::int32_t n = state_.PointCount;
    const kit::Image* focused = FocusedMarker();
    std::int32_t k = focused ? VertexNumber(Utf8(focused->objectName())) : (direction > 0 ? 0 : n + 1);
    // In number order, round from the last to the first; numbers without a marker are passed over.
    for (std::int32_t tries = 0; tries < n; ++tries) {
        k += direction;
        if (k > n)
            k = 1;
        else if (k < 1)
            k = n;
        kit::Image* marker = VertexMarker(k);
        if (marker && marker->isVisible() && marker != focused) {
            marker->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    if (!focused)
        Tell(QStringLiteral("Вершин нет"));
}

void TForm1::CreateByKey()
{
    const std::int32_t before = state_.PointCount;
    // Told however the press ends: one that fails may have taken a vertex number all the same.
    const auto tell = qScopeGuard([&] {
        const QString count = CountTold();
        kit::Image* newest = VertexMarker(state_.PointCount);
        if (state_.PointCount > before && newest && newest->isVisible()) {
            // Told before the focus arrives, so that it is read once, with the vertex's name.
            kit::Announce(newest, count, true);
            newest->setFocus(Qt::OtherFocusReason);
        } else {
            Tell(count);
        }
    });
    SpeedButton1Click(SpeedButton1);
}

void TForm1::MoveByKey(kit::Image* marker, int dx, int dy)
{
    // A mouse drag under way keeps the marker.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
        return;
    const auto step = [](std::int32_t from, int by) { return HeldToInt32(std::int64_t(from) + by); };
    // A key held down, from its press to its release, is one step of the history, as a drag of the
    // mouse is; a key pressed anew is a step of its own.
    const bool repeat = keyPreview_->AutoRepeat() && keyMoved_ == marker;
    if (!repeat) {
        history_->BeginMoves();
        keyMoved_ = marker;
    }
    history_->RecordMove(marker, [&] { marker->SetPosition(step(marker->Left(), dx), step(marker->Top(), dy)); });
    // Repeats come 25 times a second and quick presses faster still, faster than a large graph
    // redraws: the moves that came while the last frame was drawn are drawn together, once the
    // window has taken them all, and the key after them is served a frame later.
    keyFramed_ = marker;
    keyMoveFrame_->start();
}

void TForm1::DrawKeyMoveFrame()
{
    keyMoveFrame_->stop();
    DrawGraph();
    if (keyFramed_)
        Tell(QStringLiteral("X = %1, Y = %2").arg(keyFramed_->Left()).arg(keyFramed_->Top()));
    keyFramed_ = nullptr;
}

void TForm1::EndKeyStep()
{
    keyMoved_ = nullptr;
}

void TForm1::EndKeyMove()
{
    if (keyMoveFrame_->isActive())
        DrawKeyMoveFrame();
    EndKeyStep();
}

void TForm1::KeepKeyFocus(const QPointer<kit::Image>& focused, const QString& told)
{
    if (!focused.isNull() && focused->isVisible()) {
        if (!told.isEmpty())
            Tell(told);
        return;
    }
    // The focused vertex is gone: the focus goes to the last vertex left, else to the first box.
    // Only a vertex focused by the keys ever moves the focus here.
    QWidget* next = ComboBox1;
    for (std::int32_t k = state_.PointCount; k >= 1; --k) {
        kit::Image* marker = VertexMarker(k);
        if (marker && marker->isVisible()) {
            next = marker;
            break;
        }
    }
    // Told before the focus arrives, so that it is read once, with the control's name.
    if (!told.isEmpty())
        kit::Announce(next, told, true);
    next->setFocus(Qt::OtherFocusReason);
}

void TForm1::KeysWithoutMouse(std::uint16_t& Key, Qt::KeyboardModifiers Shift)
{
    const bool ctrl = Shift == Qt::ControlModifier;
    const bool plain = Shift == Qt::NoModifier;
    kit::Image* marker = FocusedMarker();
    // Ctrl+1 to Ctrl+3 search as the toolbar's buttons from left to right; Ctrl+Enter in a box as its own.
    const kit::ComboBox* boxes[] = {ComboBox1, ComboBox2, ComboBox3};
    kit::SpeedButton* buttons[] = {SpeedButton2, SpeedButton3, SpeedButton4};
    void (TForm1::*handlers[])(QObject*) = {&TForm1::SpeedButton2Click, &TForm1::SpeedButton3Click,
                                            &TForm1::SpeedButton4Click};
    int search = ctrl && Key >= vk::Key1 && Key <= vk::Key3 ? Key - vk::Key1 : -1;
    for (int i = 0; i < 3 && ctrl && Key == vk::Return; ++i)
        if (boxes[i]->hasFocus())
            search = i;

    if (ctrl && Key == vk::N)
        CreateByKey();
    else if (search >= 0)
        (this->*handlers[search])(buttons[search]);
    else if (Key == vk::F6 && (plain || Shift == Qt::ShiftModifier))
        FocusVertex(plain ? 1 : -1);
    else if (marker && plain && Key == vk::Space) {
        const bool begun = state_.EdgeStarted == 1;
        marker->Click();
        // A click that keeps the begun edge says which vertex it began at.
        if (begun)
            TellEdgeBegun();
    } else if (marker && plain && Key == vk::Return)
        marker->DoubleClick();
    else if (marker && plain && Key == vk::Escape)
        AreaClick(Area);
    else if (marker && (plain || Shift == Qt::ShiftModifier) && vk::IsArrow(Key)) {
        const int by = plain ? 1 : 10;
        MoveByKey(marker,
                  Key == vk::Left        ? -by
                      : Key == vk::Right ? by
                                         : 0,
                  Key == vk::Up         ? -by
                      : Key == vk::Down ? by
                                        : 0);
    } else
        return;
    Key = 0;
}

void TForm1::FormKeyDown(QObject*, std::uint16_t& Key, Qt::KeyboardModifiers Shift)
{
    // Keys other than a vertex's moves end the moves: their step and their last frame come first.
    if (!vk::IsArrow(Key))
        EndKeyMove();
    const QPointer<kit::Image> focused = FocusedMarker();
    const bool hadMarker = !focused.isNull();
    // A command may take the focused vertex's marker with it (a new graph, a load, an undo), on its
    // way to success or to an error box alike: the focus goes on to another control then.
    const auto keepFocus = qScopeGuard([&] {
        if (hadMarker)
            KeepKeyFocus(focused);
    });
    // What the command did, for a screen reader; after a box, read as the focus comes back from it.
    QString told;
    bool afterBox = false;
    if (Key == vk::F1) {
        N2Click(this);
        told = QStringLiteral("Новый граф. ") + CountTold();
    }
    if (Key == vk::F2) {
        N3Click(this);
        kit::ShowMessage(QStringLiteral("Граф сохранен"), this);
    }
    if (Key == vk::F3) {
        // A failed load has cleared the graph or read part of it: its box, then what is left.
        bool loaded = false;
        try {
            N10Click(this);
            loaded = true;
        } catch (...) {
            kit::HandleException(std::current_exception());
        }
        if (loaded)
            kit::ShowMessage(QStringLiteral("Граф загружен"), this);
        told = loaded ? CountTold() : FailedLoadTold();
        afterBox = true;
    }
    if (Key == vk::F4)
        kit::ShowModeless(forms_.Form2->Window());
    // Ctrl+Z undoes, Ctrl+Shift+Z and Ctrl+Y redo. They are consumed, so that a search box with the
    // focus does not undo its own typing as well.
    if ((Key == vk::Z || Key == vk::Y) && (Shift & (Qt::ControlModifier | Qt::AltModifier)) == Qt::ControlModifier) {
        const bool undo = Key == vk::Z && !(Shift & Qt::ShiftModifier);
        const QString what = undo ? history_->Undo() : history_->Redo();
        Key = 0;
        told = what.isEmpty()
            ? (undo ? QStringLiteral("Нечего отменять") : QStringLiteral("Нечего повторять"))
            : QStringLiteral("%1: %2. %3")
                  .arg(undo ? QStringLiteral("Отменено") : QStringLiteral("Повторено"), what, CountTold());
    }
    if (!told.isEmpty()) {
        if (hadMarker)
            KeepKeyFocus(focused, told);
        else
            Tell(told, afterBox);
    }
    // The focused vertex went with its marker, and the key with it: it has no control to go on to.
    if (hadMarker && focused.isNull())
        Key = 0;
    if (Key != 0)
        KeysWithoutMouse(Key, Shift);
}

QString TForm1::VertexDescription(const kit::Image& marker) const
{
    const QString place = QStringLiteral("X = %1, Y = %2; ").arg(marker.Left()).arg(marker.Top());
    const WeightMatrixT& m = state_.WeightMatrix;
    const std::int32_t k = VertexNumber(Utf8(marker.objectName()));
    std::size_t count = 0;
    QStringList named;
    if (k >= 1 && std::size_t(k) <= m.size()) {
        // An edge either way, as the weight search finds it; the row's weight where both cells have one.
        const std::size_t a = std::size_t(k) - 1;
        for (std::size_t b = 0; b < m.size(); ++b) {
            const std::int32_t w = m[a][b] != 0 ? m[a][b] : m[b][a];
            if (w == 0)
                continue;
            if (++count <= kNamedFound)
                named << QStringLiteral("%1 (вес %2)").arg(b + 1).arg(w);
        }
    }
    if (count == 0)
        return place + QStringLiteral("ребер нет");
    QString text = place + QStringLiteral("ребра: ") + named.join(QStringLiteral(", "));
    if (count > kNamedFound)
        text += QStringLiteral(" и еще %1").arg(count - kNamedFound);
    return text;
}
