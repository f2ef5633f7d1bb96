// SPDX-License-Identifier: MIT
#pragma once
// What a screen reader reads when a text field or a table cell takes the focus, and in what order.
// Orca reads its events late, from the live controls: an event of a field that came before the
// field's focus event is read as the focused field's, before its name.
class QLineEdit;
class QWidget;

namespace kit {

// A field that selects its text when Tab brings the focus or its window opens with the focus in it,
// and drops the selection when the focus leaves, tells the focus first: its name, then its text.
void ReadOnFocus(QLineEdit* field);

// Until Qt reports `widget` as focused, its text events (caret, selection, changes) are dropped:
// the focus event reads its name, text and selection as they stand.
void QuietUntilFocused(QWidget* widget);

// Until Qt reports `widget` as focused, a change of its description is not sent: the focus event
// reads the new description, and a screen reader would speak the change once more.
void DescribedOnFocus(QWidget* widget);

// The next focus event of `control` is followed by the selection of `field`, an edit field inside
// it whose own events wait for a focus event that names the control instead (a combo box's field).
void SelectionAfterFocus(QWidget* control, QLineEdit* field);

// The next focus event that names `view` itself names its child number `child` instead (a table's
// current cell), so a screen reader reads the cell where it would read the bare table.
void FocusOnChild(QWidget* view, int child);

} // namespace kit
