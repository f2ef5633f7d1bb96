// SPDX-License-Identifier: MIT
#pragma once
// The editable combo box of the windows, with the model, list view and completer that let it hold
// millions of entries: geometry in pixels, an accessible name, the list opened and read as one.
#include "DecimalTextIndex.h"

#include <QAbstractItemView>
#include <QAbstractListModel>
#include <QComboBox>
#include <QRect>

#include <cstdint>
#include <functional>
#include <vector>

namespace kit {

// The entries of a combo box's list. Entries added as values stay values, and a row's text is made
// only when a view, the completer or a reader asks for that row: a list of twelve million weights
// costs eight bytes an entry, not a string and an item each. Rows inserted as texts (QComboBox's own
// insertion) are kept as texts; values already listed then become texts too, so the order holds.
// Looking a text up (the box's own lookup on Enter) reads the values, not their texts.
class EntryList : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    QModelIndexList match(const QModelIndex& start, int role, const QVariant& value, int hits = 1,
                          Qt::MatchFlags flags = Qt::MatchFlags(Qt::MatchStartsWith | Qt::MatchWrap)) const override;
    void AppendValues(std::vector<std::int32_t> values);
    // The entries, when each was added as a value; null when some entry is a text.
    const plexaro::DecimalTextIndex* Values() const { return asTexts_ ? nullptr : &values_; }

private:
    void MakeTexts();

    plexaro::DecimalTextIndex values_;
    QStringList texts_;
    bool asTexts_ = false;
};

// The list a combo box opens: rows of one height, the delegate's, placed by arithmetic. Qt's list
// view lays out every row each time the list opens and keeps two positions a row, 0.3 s and 100 MB
// for twelve million entries; this one only paints, and asks the texts of, the rows in sight.
class EntryView : public QAbstractItemView {
public:
    explicit EntryView(QComboBox* combo);
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void setModel(QAbstractItemModel* model) override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void initViewItemOption(QStyleOptionViewItem* option) const override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    // A screen reader reads the list as a list of its rows (AccessibleList.h) and follows the
    // current row, as Qt's list view tells it.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void TellCurrent(int row);
    int Rows() const;
    int RowHeight() const;
    QModelIndex Row(int row) const;
    // Where row `row` begins, counted from the first row's top.
    qint64 Top(int row) const { return qint64(row) * RowHeight(); }

    QComboBox* combo_;
    std::vector<QMetaObject::Connection> rowsFollowed_;
    // The row made current as the focus arrives is told with the focus itself.
    bool focusArriving_ = false;
};

// The editable combo box the windows are written against. Its drop-down event runs as the list
// opens, before the list is sized and shown; the list keeps its entries in the order they were
// added and shows at most 8 rows; typing completes from it but never adds to it. The completer
// reads the entries that begin with the typed text, found from the values, instead of every entry.
class ComboBox : public QComboBox {
public:
    explicit ComboBox(QWidget* parent);
    std::function<void()> OnDropDown;
    // Empties the list and the text.
    void Clear();
    // Appends the entries; the text stays as it is.
    void AddItems(const QStringList& entries);
    // Appends entries shown as the decimal texts of the values; the text stays as it is.
    void AddValues(std::vector<std::int32_t> values);
    // The entries as values, when the list holds only entries added by AddValues; null otherwise.
    const plexaro::DecimalTextIndex* Values() const { return entries_->Values(); }
    // The mouse and Alt+Down open the list through here; an empty list shows one empty row.
    void showPopup() override;

    // A row picked from the list is read once, with the box.
    void hidePopup() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    // The box reads as its name, then its text: the edit field tells nothing of its own while the
    // focus comes and goes (AccessibleField.h).
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Qt's showPopup, without the field's end of editing that the list's focus brings.
    void OpenOnFirstRow();
    // Qt makes the first entry of an empty box current, which would replace the text.
    void KeepingText(const std::function<void()>& add);

    EntryList* entries_;
};

// Gives every item of a combo box's list the same height in pixels.
void SetItemHeight(QComboBox* box, int height);

} // namespace kit
