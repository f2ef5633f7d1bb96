// SPDX-License-Identifier: MIT
#pragma once
// What a screen reader is told about controls that Qt cannot describe by itself.
#include <QAccessible>
#include <QString>
#include <QStringList>

class QAbstractItemView;
class QLabel;
class QWidget;

namespace kit {

// Puts in what the program tells a screen reader of its controls beyond what Qt tells: the roles set
// below, and line edits (AccessibleText.h). Needs the application object; runs before any line edit
// is made: Qt keeps the description it first made of a control, and makes one at a control's first
// change (a text set, a name given) whether or not a screen reader listens. Later calls do nothing.
void InstallAccessibleFactory();

// The role of a plain widget (a picture control, the drawing area): Qt reads every plain QWidget as
// a filler. Widgets of Qt's own classes keep the role Qt gives them. A window built on a plain
// QWidget reads as a dialog or a window, by its window type, without being told.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

// Reads an item view of one column as a list of its rows (AccessibleList.h). Runs before the view is
// first described: in its constructor.
void ReadAsList(QAbstractItemView* view);

// Names a control that shows no caption of its own after the caption a sighted user reads beside
// it: a label that is never shown, the control's buddy. Qt takes a control's accessible name and its
// labelled-by relation from its buddy label, and on Linux names a combo box by its text, so the
// relation is what tells a screen reader which box it is in once the box holds a value.
QLabel* CaptionWithoutShowing(QWidget* control, const QString& caption);

// Tells a screen reader that a label shown in a window labels `control` (a message box's text, its
// OK button), without making it the control's buddy, which would take an '&' in the text for a
// mnemonic. A reader then reads the label with the control, and not as a text of the window besides.
void LabelFor(QLabel* label, QWidget* control);

// A plain control that offers a screen reader actions of its own (AT-SPI actions, such as a click
// on a picture control), and may take the keyboard focus from the program's keys while the mouse
// and Tab never give it the focus.
class AccessibleActions {
public:
    virtual ~AccessibleActions() = default;
    // Names in the order offered; empty when the control offers none.
    virtual QStringList ActionNames() const = 0;
    virtual QString LocalizedActionName(const QString& name) const = 0;
    // Runs after the screen reader's call has returned, so a box the action opens does not hold it.
    virtual void TriggerAction(const QString& name) = 0;
    virtual bool TakesKeyFocus() const = 0;
    // What the control tells of itself beyond its name, unless an announcement is held on it.
    virtual QString Description() const { return QString(); }
    // The role of every control of the class, where SetAccessibleRole gives none (a dynamic property
    // of each, costly on thousands of markers).
    virtual QAccessible::Role AccessibleRole() const { return QAccessible::NoRole; }
};

// Tells a screen reader what a command did. The text becomes the accessible description of
// `control`, which has the keyboard focus or is given it next: read with the control when the focus
// arrives and when the user asks where they are, and dropped when the control loses the focus, so
// never read again as stale. Unless the focus is about to arrive, the text also appears in a
// notification of the control's window, which screen readers speak as it shows, reading the text
// from it: Qt 6.4 sends a changed description as an event that names the object alone, which a
// screen reader speaking the event's text cannot speak. The notification has no size, nothing to
// see and takes no mouse.
void Announce(QWidget* control, const QString& text, bool focusArrives = false);

} // namespace kit
