// SPDX-License-Identifier: MIT
// The main window's vertex markers: their creation from the settings, their places, their batches,
// and the vertex count they are shown with.
#include "Unit1.h"

#include "Unit1Parts.h"
#include "Errors.h"
#include "GraphState.h"
#include "IntegerText.h"
#include "Limits.h"
#include "Undo.h"
#include "kit/AccessibleField.h"
#include "kit/BitmapFile.h"
#include "kit/BusyCursor.h"
#include "kit/Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace plexaro;
using namespace unit1;

namespace {

const QString kVertexPicture = QStringLiteral("Вершина.bmp");

// The vertex picture's pixel (5, 5) is the vertex's centre.
constexpr int kCentre = 5;

// A press creating at least this many vertices shows the busy pointer while it runs.
constexpr std::int32_t kBusyCreation = 200;

// A field read again and again within one command, its text converted only when it is another
// text: a text of a million characters, read for each of 5000 vertices, took seconds. The text a
// field gives shares the field's own, so the same text is known by its characters' address, which
// cannot be reused while this holds the text.
class FieldValue {
public:
    FieldValue(const CreationSettings& settings, QString (CreationSettings::*read)() const)
        : settings_(settings)
        , read_(read)
    {
    }
    std::int32_t Read()
    {
        const QString text = (settings_.*read_)();
        if (!known_ || text.constData() != text_.constData() || text.size() != text_.size()) {
            value_ = StrToInt(Utf8(text));
            text_ = text;
            known_ = true;
        }
        return value_;
    }

private:
    const CreationSettings& settings_;
    QString (CreationSettings::*read_)() const;
    QString text_;
    std::int32_t value_ = 0;
    bool known_ = false;
};

} // namespace

std::int32_t TForm1::FixedWeight() const
{
    return StrToInt(Utf8(forms_.Form2->FixedWeightText()));
}

// Shown one by one, each marker was restacked under the combo boxes and united its rectangle into
// the window's dirty region, at a cost growing with the markers already there; shown together, the
// combo boxes are raised once and the client area repaints once.
void TForm1::BatchMarkers(bool begin)
{
    // The client area keeps repainting: the markers of a batch are hidden until its end, and pausing
    // would make its end repaint every marker already shown as a control of its own, each weighed
    // against all its siblings above it (a press of one vertex onto 4999 took a third of a second).
    if (begin) {
        ++batching_;
        return;
    }
    if (--batching_ == 0)
        ShowNewMarkers();
}

void TForm1::ShowNewMarkers()
{
    if (hiddenMarkers_.empty())
        return;
    // Each new marker went on top when it was given its parent: the combo boxes go back above them
    // (see BuildLayout), as stackUnder(ComboBox1) would have put each one, before any is shown, so
    // that a marker made under a box is never entered through it.
    for (QComboBox* box : {ComboBox1, ComboBox2, ComboBox3})
        box->raise();
    // At each child's show Qt asks the window system where the pointer is and walks every sibling, to
    // give the child an enter if it appeared under the pointer; it skips that while a mouse grab is
    // held. Only a marker whose rectangle holds the pointer can be entered: the others are shown under
    // a grab, and those few last, in creation order, as before, so Qt still picks the one entered.
    const bool grab = client_->isVisible() && kit::CanGrabPointer() && QWidget::mouseGrabber() == nullptr
        && QGuiApplication::mouseButtons() == Qt::NoButton;
    const QPoint pointer = grab ? client_->mapFromGlobal(QCursor::pos()) : QPoint();
    std::vector<kit::Image*> underPointer;
    // One repaint of the client over all of them, in place of one of each marker's own.
    QRect shown;
    if (grab)
        client_->grabMouse();
    for (const QPointer<kit::Image>& marker : hiddenMarkers_) {
        if (!marker)
            continue;
        shown |= marker->geometry();
        if (grab && marker->geometry().contains(pointer))
            underPointer.push_back(marker);
        else
            marker->ShowInParentRepaint();
    }
    if (grab)
        client_->releaseMouse();
    for (kit::Image* marker : underPointer)
        marker->ShowInParentRepaint();
    hiddenMarkers_.clear();
    client_->update(shown);
}

TForm1::PictureRun::PictureRun(TForm1& form, std::int32_t count)
    : form_(form)
    , reads_(kVertexPicture, static_cast<std::size_t>(std::max(count, 0)))
{
    form_.pictureReads_ = &reads_;
}

TForm1::PictureRun::~PictureRun()
{
    form_.pictureReads_ = nullptr;
}

void TForm1::CreatePoint(std::int32_t X, std::int32_t Y)
{
    const std::int32_t k = state_.NextVertexNumber();
    kit::Image* marker = NewMarker();
    marker->SetPicture(pictureReads_ ? pictureReads_->Next() : kit::LoadPictureFile(kVertexPicture));
    PlaceMarker(marker, X, Y, QString::fromStdString(MarkerName(k)));
    state_.GrowToCounter();
}

kit::Image* TForm1::NewMarker()
{
    // Owned before anything can fail, so NewGraph finds and destroys what a failed creation leaves.
    auto* marker = new kit::Image(nullptr);
    components_.Add(marker);
    marker->SetTransparent(true);
    marker->SetAutoSize(true);
    marker->SetShowHint(true);
    return marker;
}

void TForm1::PlaceMarker(kit::Image* marker, std::int32_t X, std::int32_t Y, const QString& name)
{
    marker->SetLeft(X);
    marker->SetTop(Y);
    marker->SetName(name);
    marker->setParent(client_);
    marker->setMouseTracking(true);
    marker->SetKeyFocusable(true);
    marker->Describe = [this, marker] { return VertexDescription(*marker); };
    if (batching_ > 0) {
        hiddenMarkers_.push_back(marker);
    } else {
        // Above every earlier marker and every other control but the combo boxes (see BuildLayout).
        marker->stackUnder(ComboBox1);
        marker->show();
    }
    marker->OnDblClick = [this, marker] { DblClickPoint(marker); };
    marker->OnMouseMove = [this, marker](kit::ShiftState shift, int x, int y) { MoveImage(marker, shift, x, y); };
    marker->OnClick = [this, marker] { ClickPoint(marker); };
    // A drag, from the press to the release, is one step of the history.
    marker->OnMouseDown = [this](Qt::MouseButton button) {
        if (button == Qt::LeftButton) {
            EndKeyMove();
            history_->BeginMoves();
        }
    };
}

void TForm1::SpeedButton1Click(QObject*)
{
    history_->RecordCreation([this] { CreateVertices(); });
}

void TForm1::Reseed()
{
    random_.seed(SeedSource ? SeedSource()
                            : static_cast<std::mt19937::result_type>(
                                std::chrono::high_resolution_clock::now().time_since_epoch().count()));
}

void TForm1::CreateVertices()
{
    const MarkerBatch batch(*this);
    Reseed();
    auto randomBelow = [this](int m) { return std::uniform_int_distribution<int>(0, m - 1)(random_); };

    std::optional<kit::BusyCursor> busy;
    std::optional<PictureRun> pictures;
    const CreationSettings& settings = *forms_.Form2;
    FieldValue countField(settings, &CreationSettings::CountText);
    FieldValue xField(settings, &CreationSettings::XText);
    FieldValue yField(settings, &CreationSettings::YText);
    std::int32_t i = 0;
    for (;;) {
        const std::int32_t count = countField.Read();
        // A count below 1 makes nothing (a negative one would never be met).
        if (i >= count)
            break;
        if (i == 0 && static_cast<std::int64_t>(state_.PointCount) + count > kMaxVertices)
            throw ETooManyVertices(Utf8(TooManyVertices()));
        if (i == 0 && count >= kBusyCreation)
            busy.emplace();
        if (i == 0)
            pictures.emplace(*this, count);
        // Room for them all at once: growing one vertex at a time copies the matrix at each doubling.
        if (i == 0)
            state_.WeightMatrix.Reserve(static_cast<std::size_t>(state_.PointCount) + static_cast<std::size_t>(count));
        ++i;
        std::int32_t X;
        std::int32_t Y;
        if (settings.RandomPlace()) {
            X = randomBelow(Area->width());
            Y = randomBelow(Area->height()) + kAreaTop;
        } else {
            X = xField.Read();
            Y = yField.Read();
        }
        CreatePoint(X, Y);
    }
    ShowVertexCount();
}

void TForm1::ShowVertexCount()
{
    ShowCountTexts(Text(state_.PointCount), Text(state_.PointCount));
}

void TForm1::ShowCountTexts(const QString& label, const QString& combo)
{
    Label1->setText(label);
    Label1->adjustSize();
    // The count is told with the command; the box's field, focused or left, would say it first.
    kit::QuietUntilFocused(ComboBox1->lineEdit());
    ComboBox1->setEditText(combo);
}

void TForm1::MoveImage(QObject* Sender, kit::ShiftState Shift, int X, int Y)
{
    auto* marker = static_cast<kit::Image*>(Sender);
    marker->SetHint(marker->objectName());
    if (Shift.IsLeftOnly()) {
        const auto step = [](std::int32_t from, int by) { return HeldToInt32(std::int64_t(from) + by - kCentre); };
        history_->RecordMove(marker, [&] { marker->SetPosition(step(marker->Left(), X), step(marker->Top(), Y)); });
        DrawGraph();
    }
}

kit::Image* TForm1::Marker(const QString& name) const
{
    return components_.Find<kit::Image>(name);
}

kit::Image* TForm1::VertexMarker(std::int32_t k) const
{
    return Marker(QString::fromStdString(MarkerName(k)));
}

QString TForm1::CountLabelText() const
{
    return Label1->text();
}

QString TForm1::CountTold() const
{
    return QStringLiteral("Количество вершин: %1").arg(Label1->text());
}

QString TForm1::FailedLoadTold() const
{
    const bool empty = Label1->text() == QLatin1String("0");
    return QStringLiteral("%1. %2").arg(empty ? QStringLiteral("Граф не загружен, граф пуст")
                                              : QStringLiteral("Граф загружен не полностью"),
                                        CountTold());
}

QString TForm1::CountBoxText() const
{
    return ComboBox1->currentText();
}

std::vector<kit::Image*> TForm1::Markers() const
{
    std::vector<kit::Image*> markers;
    for (const auto& [seq, component] : components_.InOrder()) {
        auto* image = dynamic_cast<kit::Image*>(component);
        if (image && image->objectName() != QLatin1String("Area") && image->objectName() != QLatin1String("Empty"))
            markers.push_back(image);
    }
    return markers;
}

bool TForm1::MarkerCentre(std::int32_t k, Centre& centre) const
{
    const kit::Image* marker = VertexMarker(k);
    if (!marker)
        return false;
    centre = {std::int64_t(marker->Left()) + kCentre, std::int64_t(marker->Top()) + kCentre - kAreaTop};
    return true;
}

void TForm1::MarkerCentres(std::vector<Centre>& centres, std::vector<char>& present) const
{
    const std::size_t n = state_.WeightMatrix.size();
    centres.assign(n, Centre());
    present.assign(n, 0);
    for (std::size_t k = 0; k < n; ++k)
        present[k] = MarkerCentre(static_cast<std::int32_t>(k + 1), centres[k]);
}
