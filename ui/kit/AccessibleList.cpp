// SPDX-License-Identifier: MIT
#include "AccessibleList.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QHash>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>

namespace kit {

namespace {

// The combo box whose pop-up shows `view`: Qt puts the view in a container that the box owns.
QComboBox* ComboOf(const QAbstractItemView* view)
{
    QWidget* container = view->parentWidget();
    // The box is the view's grandparent, as the container sits between them. A view without a
    // parent, or whose grandparent is no combo box, gives null.
    auto* combo = container ? qobject_cast<QComboBox*>(container->parentWidget()) : nullptr;
    // Being nested this deep in a box is not enough: the box must also name this very view as its
    // list.
    return combo && combo->view() == view ? combo : nullptr;
}

// `row` counts from the view's root index, not from the top of the model. The column is the one a
// combo box shows, or 0 for a plain view. Without a model the result is an invalid index, so
// callers check it before use.
QModelIndex IndexOf(const QAbstractItemView* view, int row)
{
    const QAbstractItemModel* model = view->model();
    if (!model)
        return {};
    const QComboBox* combo = ComboOf(view);
    return model->index(row, combo ? combo->modelColumn() : 0, view->rootIndex());
}

// One row. The persistent index follows the row as rows before it come and go, and goes invalid
// with the row.
class RowAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    RowAccessible(QAbstractItemView* view, const QModelIndex& index)
        : view_(view)
        , index_(index)
    {
    }

    // -1 once the row is gone.
    int Row() const { return view_ && index_.isValid() ? index_.row() : -1; }
    const QAbstractItemView* View() const { return view_; }

    // Follows the live row, so an item turns invalid by itself when its row is removed or its view
    // is destroyed.
    bool isValid() const override { return Row() >= 0; }
    // A row has no QObject behind it, so Qt can't look its item up by object. The list finds it
    // again by the id it got on registration.
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override
    {
        return view_ ? QAccessible::queryAccessibleInterface(view_) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override
    {
        if (t != QAccessible::Name || !isValid())
            return {};
        // The model's text meant for screen readers wins over the shown text. Both are read at
        // each call, so a row whose text changes needs no new item.
        const QString own = index_.data(Qt::AccessibleTextRole).toString();
        return own.isEmpty() ? index_.data(Qt::DisplayRole).toString() : own;
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override
    {
        if (!isValid() || !view_->isVisible())
            return {};
        // visualRect() answers in viewport coordinates, while a screen reader expects screen ones.
        // The mapping goes through the viewport, not the view, whose frame and headers would shift
        // it.
        const QRect area = view_->visualRect(index_);
        return QRect(view_->viewport()->mapToGlobal(area.topLeft()), area.size());
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        // The lines below use view_ unchecked: this test passes only while the view exists and the
        // row is in the model.
        if (!isValid())
            return state;
        const QRect shown(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        // A row scrolled out of sight counts as invisible, one shown in part does not. In a
        // viewport 200 pixels high with rows of 20, row 15 spans 300 to 319 and misses 0 to 199,
        // so it is invisible.
        if (!view_->isVisible() || !shown.intersects(rect()))
            state.invisible = true;
        const QItemSelectionModel* selection = view_->selectionModel();
        if (selection && selection->isSelected(index_))
            state.selected = true;
        // The keyboard focus belongs to the view, so a row has it only as the current row of a
        // focused view. focusChild() of the list goes by the same two conditions.
        if (view_->hasFocus() && view_->currentIndex() == index_)
            state.focused = true;
        if (index_.flags() & Qt::ItemIsSelectable) {
            state.selectable = true;
            state.focusable = true;
            state.multiSelectable = view_->selectionMode() == QAbstractItemView::MultiSelection;
            state.extSelectable = view_->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        return state;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: the result travels as void*, and the cell base lies at another address
        // than the object's start. A plain `this` would be read as the wrong type.
        return type == QAccessible::TableCellInterface ? static_cast<QAccessibleTableCellInterface*>(this) : nullptr;
    }

    // A cell of the one column, as the bridge reads a list's rows.
    bool isSelected() const override
    {
        return isValid() && view_->selectionModel() && view_->selectionModel()->isSelected(index_);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override { return {}; }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return 0; }
    int rowIndex() const override { return Row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

private:
    QPointer<QAbstractItemView> view_;
    QPersistentModelIndex index_;
};

// The list itself, with rows made on demand. child() makes a row's item once, registers it with Qt
// and keeps its id in rows_ under the row number. Those numbers go stale when rows move, so
// modelChange() and Made() both lead to Rekey(), which asks the items where they stand now.
class ListAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit ListAccessible(QAbstractItemView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }

    ~ListAccessible() override
    {
        // The registered items live in Qt's cache, not in this object, so they must be deleted by
        // id here. An id whose interface is already gone is skipped.
        for (const QAccessible::Id id : std::as_const(rows_))
            if (QAccessible::accessibleInterface(id))
                QAccessible::deleteAccessibleInterface(id);
    }

    // As Qt's own combo box list: a child of the box, not of the pop-up that holds it.
    QAccessibleInterface* parent() const override
    {
        if (QComboBox* combo = ComboOf(View()))
            return QAccessible::queryAccessibleInterface(combo);
        return QAccessibleWidget::parent();
    }

    int childCount() const override { return rowCount(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= rowCount())
            return nullptr;
        // Must come before the insert below. When Made() returns null, rows_ holds nothing under
        // `index`, so the insert can't overwrite an id, which would put that item out of the
        // destructor's reach.
        if (RowAccessible* made = Made(index))
            return made;
        const QModelIndex row = IndexOf(View(), index);
        if (!row.isValid())
            return nullptr;
        auto* item = new RowAccessible(View(), row);
        // Registering gives the id through which later calls return this same item instead of
        // making another.
        rows_.insert(index, QAccessible::registerAccessibleInterface(item));
        return item;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* row = dynamic_cast<const RowAccessible*>(child);
        // An item of another list is no child here. The number comes from the item, not from
        // rows_, so it is right even when the keys are stale.
        return row && row->View() == View() ? row->Row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QModelIndex index = View()->indexAt(View()->viewport()->mapFromGlobal(QPoint(x, y)));
        return index.isValid() ? child(index.row()) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = View()->currentIndex();
        // Null without the focus, even if a row is current.
        return View()->hasFocus() && current.isValid() ? child(current.row()) : nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    // The table of one column the bridge reads a list as. Rows are counted from the selection's
    // ranges, never listed one by one: a range may span every row.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override { return column == 0 ? child(row) : nullptr; }
    int selectedCellCount() const override { return selectedRowCount(); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> cells;
        for (const int row : selectedRows())
            cells << child(row);
        return cells;
    }
    QString columnDescription(int) const override { return {}; }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override
    {
        int count = 0;
        // height() counts both ends: ranges 0 to 4 and 10 to 11 give 5 + 2 = 7.
        for (const QItemSelectionRange& range : Selection())
            count += range.height();
        return count;
    }
    int columnCount() const override { return View()->model() ? 1 : 0; }
    int rowCount() const override
    {
        const QAbstractItemModel* model = View()->model();
        // With no model the count is 0, so child() turns down every index before it touches the
        // model.
        return model ? model->rowCount(View()->rootIndex()) : 0;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        // Never more than a view of rows: a screen reader reads the selection, it does not walk it.
        constexpr int kMost = 1000;
        QList<int> rows;
        // The limit holds across all ranges together. One range of rows 0 to 1999 gives rows 0 to
        // 999, while selectedRowCount() still answers 2000.
        for (const QItemSelectionRange& range : Selection())
            for (int row = range.top(); row <= range.bottom() && rows.size() < kMost; ++row)
                rows << row;
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return View()->selectionModel() && View()->selectionModel()->isRowSelected(row, View()->rootIndex());
    }
    bool selectRow(int row) override
    {
        const QModelIndex index = IndexOf(View(), row);
        if (!index.isValid() || !View()->selectionModel() || View()->selectionMode() == QAbstractItemView::NoSelection)
            return false;
        const bool single = View()->selectionMode() == QAbstractItemView::SingleSelection;
        // Written straight to the selection model, which doesn't know the view's mode, so single
        // selection has to clear the old row here. With row 2 selected, selecting row 5 leaves
        // only 5 in single mode, and both 2 and 5 in multi mode.
        View()->selectionModel()->select(index,
                                         single ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override
    {
        const QModelIndex index = IndexOf(View(), row);
        if (!index.isValid() || !View()->selectionModel())
            return false;
        View()->selectionModel()->select(index, QItemSelectionModel::Deselect);
        return true;
    }
    bool unselectColumn(int) override { return false; }

    // Rows inserted, removed or reset: the items made follow their rows, and those of rows gone go.
    void modelChange(QAccessibleTableModelChangeEvent*) override { Rekey(); }

private:
    QAbstractItemView* View() const { return static_cast<QAbstractItemView*>(widget()); }

    QItemSelection Selection() const
    {
        return View()->selectionModel() ? View()->selectionModel()->selection() : QItemSelection();
    }

    // The item made for `row`, if it still stands for that row. The model may have changed while no
    // screen reader listened, and so while no change was told here.
    RowAccessible* Made(int row) const
    {
        auto found = rows_.constFind(row);
        if (found == rows_.cend())
            return nullptr;
        auto* item = dynamic_cast<RowAccessible*>(QAccessible::accessibleInterface(*found));
        // A key may be out of date. Say the item under 5 was made for row 5 and a row was then
        // inserted above it: it now reports row 6. Rekey() moves it to key 6, the second search
        // finds nothing under 5, and child() makes a new item for that row.
        if (item && item->Row() == row)
            return item;
        Rekey();
        found = rows_.constFind(row);
        return found == rows_.cend() ? nullptr : dynamic_cast<RowAccessible*>(QAccessible::accessibleInterface(*found));
    }

    void Rekey() const
    {
        // Built as a new table, since moving ids in place could overwrite ones not yet moved: with
        // items at 3 and 4 and a row inserted above, 3 would land on 4 before 4 had gone to 5.
        QHash<int, QAccessible::Id> rows;
        for (const QAccessible::Id id : std::as_const(rows_)) {
            auto* item = dynamic_cast<RowAccessible*>(QAccessible::accessibleInterface(id));
            if (!item)
                continue;
            const int row = item->Row();
            // Two items can stand for one row: if the item under 5 moved to row 3 unnoticed and 3
            // had no key, asking for 3 made a second. One of them is kept and the other deleted,
            // as a key holds one id.
            if (row < 0 || rows.contains(row))
                QAccessible::deleteAccessibleInterface(id);
            else
                rows.insert(row, id);
        }
        rows_ = std::move(rows);
    }

    // Only the rows a screen reader asked for.
    mutable QHash<int, QAccessible::Id> rows_;
};

} // namespace

QAccessibleInterface* NewListAccessible(QAbstractItemView* view)
{
    // Each call makes a new interface with an empty row table, and does not register it.
    return new ListAccessible(view);
}

} // namespace kit
