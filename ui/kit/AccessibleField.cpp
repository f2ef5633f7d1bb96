// SPDX-License-Identifier: MIT
#include "AccessibleField.h"

#include "Accessibility.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

namespace kit {

namespace {

// The rules in force while a focus arrives; empty, and the handler out, the rest of the time.
struct Waiting {
    bool quiet = false;
    int child = -1;
    bool describedOnFocus = false;
    QPointer<QLineEdit> selectionAfter;
};
QHash<QObject*, Waiting> waiting;
bool handlerIn = false;
QAccessible::UpdateHandler previousHandler = nullptr;

void Handler(QAccessibleEvent* event);

void Forward(QAccessibleEvent* event)
{
    if (previousHandler) {
        previousHandler(event);
        return;
    }
    // Qt hands an event to the platform only when no handler is in.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    if (handlerIn)
        QAccessible::installUpdateHandler(&Handler);
}

void Release(QObject* object)
{
    waiting.remove(object);
    if (waiting.isEmpty() && handlerIn) {
        QAccessible::installUpdateHandler(previousHandler);
        handlerIn = false;
    }
}

void Handler(QAccessibleEvent* event)
{
    QObject* object = event->object();
    const auto it = waiting.find(object);
    if (it == waiting.end()) {
        Forward(event);
        return;
    }
    switch (event->type()) {
    case QAccessible::Focus: {
        const QPointer<QLineEdit> field = it->selectionAfter;
        if (it->child >= 0 && event->child() < 0) {
            QAccessibleEvent onChild(object, QAccessible::Focus);
            onChild.setChild(it->child);
            Release(object);
            Forward(&onChild);
        } else {
            Release(object);
            Forward(event);
        }
        if (field && field->hasSelectedText()) {
            QAccessibleTextSelectionEvent selected(field, field->selectionStart(),
                                                   field->selectionStart() + int(field->selectedText().size()));
            selected.setCursorPosition(field->cursorPosition());
            Forward(&selected);
        }
        return;
    }
    case QAccessible::DescriptionChanged:
        if (it->describedOnFocus)
            return;
        break;
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        if (it->quiet)
            return;
        break;
    default: break;
    }
    Forward(event);
}

// Puts a rule in force until the widget's focus event has passed; the focus comes within the call
// that set the rule, so a rule still waiting when control returns to the event loop lapses there.
Waiting& Wait(QWidget* widget)
{
    if (!handlerIn) {
        previousHandler = QAccessible::installUpdateHandler(&Handler);
        handlerIn = true;
    }
    const bool fresh = !waiting.contains(widget);
    Waiting& rule = waiting[widget];
    if (fresh)
        QTimer::singleShot(0, QCoreApplication::instance(), [widget] { Release(widget); });
    return rule;
}

// Tab, Backtab and a shortcut make a line edit select its text as the focus arrives, and so does the
// first focus after its window opens, as in desktop fields: typing then replaces the text instead of
// adding to it. A window activated again keeps the caret where the user left it. The focus leaving
// a field takes the selection away.
class TabSelection : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* edit = static_cast<QLineEdit*>(watched);
        if (event->type() == QEvent::Show) {
            // A child is shown with its window, and the first focus after that is the opening one.
            opened_ = true;
        } else if (event->type() == QEvent::Hide) {
            opened_ = false;
        } else if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            const bool opening = opened_ && reason == Qt::ActiveWindowFocusReason;
            opened_ = false;
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason
                || opening)
                QuietUntilFocused(edit);
            if (opening)
                edit->selectAll();
        } else if (event->type() == QEvent::KeyPress) {
            // An undo or redo changes the text in pieces, read as fragments ("unselected", "001
            // selected") or not at all: the field's whole text is told instead.
            auto* key = static_cast<QKeyEvent*>(event);
            const bool undo = key->matches(QKeySequence::Undo);
            if ((undo || key->matches(QKeySequence::Redo)) && !edit->isReadOnly()) {
                QuietUntilFocused(edit);
                if (undo)
                    edit->undo();
                else
                    edit->redo();
                Announce(edit, edit->text().isEmpty() ? QStringLiteral("Пусто") : edit->text());
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // The field left drops its selection: "unselected" would be read before the next
            // control's name. The rule lapses with the focus change.
            QuietUntilFocused(edit);
        }
        return false;
    }

private:
    bool opened_ = false;
};

} // namespace

void ReadOnFocus(QLineEdit* field)
{
    field->installEventFilter(new TabSelection(field));
}

void QuietUntilFocused(QWidget* widget)
{
    if (QAccessible::isActive())
        Wait(widget).quiet = true;
}

void DescribedOnFocus(QWidget* widget)
{
    if (QAccessible::isActive())
        Wait(widget).describedOnFocus = true;
}

void SelectionAfterFocus(QWidget* control, QLineEdit* field)
{
    if (QAccessible::isActive())
        Wait(control).selectionAfter = field;
}

void FocusOnChild(QWidget* view, int child)
{
    if (QAccessible::isActive())
        Wait(view).child = child;
}

} // namespace kit
