// SPDX-License-Identifier: MIT
#pragma once
// An item view of one column as a screen reader reads it.
class QAbstractItemView;
class QAccessibleInterface;

namespace kit {

// The view is a list and each row an item named by its text, as Qt tells of its own list view, with
// one difference: an item's description is made when a screen reader first asks for that row, and
// only that row's text is read for it, so a list of millions of rows costs what the rows asked for
// cost. A view inside a combo box's pop-up is a child of the box, as Qt's own list is.
QAccessibleInterface* NewListAccessible(QAbstractItemView* view);

} // namespace kit
