// SPDX-License-Identifier: MIT
#include "ComboBox.h"

#include "AccessibleField.h"
#include "Accessibility.h"
#include "ErrorGuard.h"

#include <QAccessible>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyledItemDelegate>

#include <algorithm>
#include <climits>

namespace kit {

int EntryList::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return static_cast<int>(asTexts_ ? texts_.size() : static_cast<qsizetype>(values_.Size()));
}

QVariant EntryList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const auto row = static_cast<std::size_t>(index.row());
    return asTexts_ ? texts_[index.row()] : QString::number(values_.Values()[row]);
}

bool EntryList::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() >= rowCount() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return false;
    MakeTexts();
    texts_[index.row()] = value.toString();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
}

bool EntryList::insertRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || row > rowCount() || count <= 0)
        return false;
    MakeTexts();
    beginInsertRows(QModelIndex(), row, row + count - 1);
    texts_.insert(row, count, QString());
    endInsertRows();
    return true;
}

bool EntryList::removeRows(int row, int count, const QModelIndex& parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    if (asTexts_) {
        texts_.remove(row, count);
    } else if (count == rowCount()) {
        values_ = {};
    } else {
        std::vector<std::int32_t> values = values_.Values();
        values.erase(values.begin() + row, values.begin() + row + count);
        values_ = plexaro::DecimalTextIndex(std::move(values));
    }
    // An emptied list takes values again without turning them into texts.
    if (texts_.isEmpty())
        asTexts_ = false;
    endRemoveRows();
    return true;
}

QModelIndexList EntryList::match(const QModelIndex& start, int role, const QVariant& value, int hits,
                                 Qt::MatchFlags flags) const
{
    // The texts compared are decimal texts, which letter case leaves as they are, so the case flag
    // changes nothing. Other kinds of match read the texts, as Qt's own walk does.
    const Qt::MatchFlags kind = flags & Qt::MatchTypeMask;
    const bool byText = kind == Qt::MatchFixedString || kind == Qt::MatchStartsWith
        || (kind == Qt::MatchExactly && value.metaType() == QMetaType::fromType<QString>());
    if (asTexts_ || !byText || (role != Qt::DisplayRole && role != Qt::EditRole) || start.model() != this
        || start.column() != 0 || !start.isValid() || hits == 0)
        return QAbstractListModel::match(start, role, value, hits, flags);
    const QByteArray text = value.toString().toUtf8();
    const std::string_view typed(text.constData(), static_cast<std::size_t>(text.size()));
    plexaro::DecimalTextIndex::Walk walk;
    if (kind == Qt::MatchStartsWith) {
        walk = values_.Matches(typed);
    } else {
        std::int32_t v = 0;
        if (!plexaro::IsDecimalText(typed, v))
            return {};
        walk = values_.Equal(v);
    }
    // From the start row to the end, then, with MatchWrap, from the first row up to it.
    const bool wrap = flags.testFlag(Qt::MatchWrap);
    const auto from = static_cast<std::size_t>(start.row());
    const auto enough = [hits](const QModelIndexList& rows) { return hits >= 0 && rows.size() >= hits; };
    QModelIndexList found;
    QModelIndexList before;
    for (std::size_t row = walk.Next(); row != plexaro::DecimalTextIndex::npos; row = walk.Next()) {
        if (row >= from) {
            found << index(static_cast<int>(row));
            if (enough(found))
                break;
        } else if (wrap && !enough(before)) {
            before << index(static_cast<int>(row));
        }
    }
    found += before;
    if (hits >= 0 && found.size() > hits)
        found.resize(hits);
    return found;
}

void EntryList::AppendValues(std::vector<std::int32_t> values)
{
    if (values.empty())
        return;
    const int row = rowCount();
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(values.size()) - 1);
    if (asTexts_) {
        for (const std::int32_t v : values)
            texts_.append(QString::number(v));
    } else if (values_.Size() == 0) {
        values_ = plexaro::DecimalTextIndex(std::move(values));
    } else {
        std::vector<std::int32_t> all = values_.Values();
        all.insert(all.end(), values.begin(), values.end());
        values_ = plexaro::DecimalTextIndex(std::move(all));
    }
    endInsertRows();
}

void EntryList::MakeTexts()
{
    if (asTexts_)
        return;
    for (const std::int32_t v : values_.Values())
        texts_.append(QString::number(v));
    values_ = {};
    asTexts_ = true;
}

namespace {

// What the box's completer reads: for a list of values, only the entries whose texts begin with the
// text being completed, in list order, found from the values as they are asked for; for a list of
// texts, every entry, which the completer then walks as it would the list itself. The completer
// asks for the first entry as a key is typed, the next ones only as Ctrl+Up and Ctrl+Down go
// through them.
class Completions : public QAbstractListModel {
public:
    Completions(EntryList* entries, QObject* parent)
        : QAbstractListModel(parent)
        , entries_(entries)
    {
        for (auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
            connect(entries, changed, this, [this] { Refresh(); });
        connect(entries, &QAbstractItemModel::modelReset, this, [this] { Refresh(); });
        connect(entries, &QAbstractItemModel::layoutChanged, this, [this] { Refresh(); });
        connect(entries, &QAbstractItemModel::dataChanged, this, [this] { Refresh(); });
    }

    // Changes the rows without telling anyone: the completer sets its text just before it reads
    // them, and has cached only what the rows of each text were, which stay so.
    void SetText(const QString& text)
    {
        text_ = text.toUtf8();
        Recount();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        if (parent.isValid())
            return 0;
        return entries_->Values() ? static_cast<int>(count_) : entries_->rowCount();
    }

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const plexaro::DecimalTextIndex* values = entries_->Values();
        if (!values)
            return entries_->data(entries_->index(index.row()), role);
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        return QString::number(values->Values()[Entry(static_cast<std::size_t>(index.row()))]);
    }

private:
    void Refresh()
    {
        beginResetModel();
        Recount();
        endResetModel();
    }

    void Recount()
    {
        found_.clear();
        walking_ = false;
        const plexaro::DecimalTextIndex* values = entries_->Values();
        count_ = values ? values->Count(Typed()) : 0;
    }

    std::string_view Typed() const { return {text_.constData(), static_cast<std::size_t>(text_.size())}; }

    // The entry that is the k-th match; k < count_.
    std::size_t Entry(std::size_t k) const
    {
        const plexaro::DecimalTextIndex* values = entries_->Values();
        if (found_.empty())
            found_.push_back(values->First(Typed()));
        if (k >= found_.size() && !walking_) {
            walk_ = values->Matches(Typed());
            for (std::size_t skipped = 0; skipped < found_.size(); ++skipped)
                walk_.Next();
            walking_ = true;
        }
        while (k >= found_.size())
            found_.push_back(walk_.Next());
        return found_[k];
    }

    EntryList* entries_;
    QByteArray text_;
    std::size_t count_ = 0;
    mutable std::vector<std::size_t> found_;
    mutable plexaro::DecimalTextIndex::Walk walk_;
    mutable bool walking_ = false;
};

class EntryCompleter : public QCompleter {
public:
    EntryCompleter(Completions* rows, QObject* parent)
        : QCompleter(rows, parent)
        , rows_(rows)
    {
    }

    // Called with each new text to complete, before the completer reads the rows.
    QStringList splitPath(const QString& path) const override
    {
        rows_->SetText(path);
        return QCompleter::splitPath(path);
    }

private:
    Completions* rows_;
};

} // namespace

EntryView::EntryView(QComboBox* combo)
    : combo_(combo)
{
    ReadAsList(this);
}

void EntryView::TellCurrent(int row)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(row);
    QAccessible::updateAccessibility(&event);
}

void EntryView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemView::currentChanged(current, previous);
    if (!focusArriving_ && current.isValid() && hasFocus())
        TellCurrent(current.row());
}

void EntryView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    QAbstractItemView::selectionChanged(selected, deselected);
    if (!QAccessible::isActive())
        return;
    // The first row of each change, as Qt's list view: a range may span every row.
    const std::pair<const QItemSelection*, QAccessible::Event> changes[] = {
        {&selected, QAccessible::SelectionAdd}, {&deselected, QAccessible::SelectionRemove}};
    for (const auto& [ranges, type] : changes) {
        if (ranges->isEmpty() || !ranges->first().isValid())
            continue;
        QAccessibleEvent event(this, type);
        event.setChild(ranges->first().top());
        QAccessible::updateAccessibility(&event);
    }
}

void EntryView::focusInEvent(QFocusEvent* event)
{
    focusArriving_ = true;
    QAbstractItemView::focusInEvent(event);
    focusArriving_ = false;
    // Qt tells the focus of the view itself after this; a screen reader is to read the current row
    // there, where the list opens.
    if (currentIndex().isValid())
        FocusOnChild(this, currentIndex().row());
}

void EntryView::setModel(QAbstractItemModel* model)
{
    if (model == this->model())
        return;
    for (const QMetaObject::Connection& connection : rowsFollowed_)
        disconnect(connection);
    rowsFollowed_.clear();
    QAbstractItemView::setModel(model);
    if (!model)
        return;
    // The scroll range follows the number of rows.
    auto changed = [this] {
        updateGeometries();
        viewport()->update();
    };
    rowsFollowed_ = {connect(model, &QAbstractItemModel::rowsInserted, this, changed),
                     connect(model, &QAbstractItemModel::rowsRemoved, this, changed),
                     connect(model, &QAbstractItemModel::modelReset, this, changed),
                     connect(model, &QAbstractItemModel::layoutChanged, this, changed)};
}

int EntryView::Rows() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

QModelIndex EntryView::Row(int row) const
{
    return model() ? model()->index(row, combo_->modelColumn(), rootIndex()) : QModelIndex();
}

int EntryView::RowHeight() const
{
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QSize size = itemDelegate() ? itemDelegate()->sizeHint(option, Row(0)) : QSize();
    return std::max(1, size.height());
}

int EntryView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QRect EntryView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model())
        return {};
    const qint64 top = Top(index.row()) - verticalOffset();
    // Far rows lie off the viewport either way; keep their rectangles within Qt's coordinates.
    const int y = static_cast<int>(std::clamp<qint64>(top, -(1 << 30), 1 << 30));
    return QRect(0, y, viewport()->width(), RowHeight());
}

QModelIndex EntryView::indexAt(const QPoint& point) const
{
    const qint64 row = (qint64(point.y()) + verticalOffset()) / RowHeight();
    if (point.y() + verticalOffset() < 0 || row >= Rows() || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    return Row(static_cast<int>(row));
}

void EntryView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    updateGeometries();
    const qint64 top = Top(index.row());
    const qint64 height = viewport()->height();
    const qint64 row = RowHeight();
    qint64 value = verticalOffset();
    switch (hint) {
    case PositionAtTop: value = top; break;
    case PositionAtBottom: value = top + row - height; break;
    case PositionAtCenter: value = top - (height - row) / 2; break;
    case EnsureVisible:
        if (top < value)
            value = top;
        else if (top + row > value + height)
            value = top + row - height;
        break;
    }
    verticalScrollBar()->setValue(static_cast<int>(std::clamp<qint64>(value, 0, verticalScrollBar()->maximum())));
}

QModelIndex EntryView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = Rows();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!current.isValid())
        return Row(0);
    const int page = std::max(1, viewport()->height() / RowHeight());
    int row = current.row();
    switch (action) {
    case MoveUp:
    case MovePrevious: row -= 1; break;
    case MoveDown:
    case MoveNext: row += 1; break;
    case MovePageUp: row -= page; break;
    case MovePageDown: row += page; break;
    case MoveHome: row = 0; break;
    case MoveEnd: row = rows - 1; break;
    default: break;
    }
    return Row(std::clamp(row, 0, rows - 1));
}

void EntryView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags)
{
    const int rows = Rows();
    if (rows == 0 || !selectionModel())
        return;
    const QRect area = rect.normalized();
    auto rowAt = [&](int y) {
        return static_cast<int>(std::clamp<qint64>((qint64(y) + verticalOffset()) / RowHeight(), 0, rows - 1));
    };
    selectionModel()->select(QItemSelection(Row(rowAt(area.top())), Row(rowAt(area.bottom()))), flags);
}

QRegion EntryView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex())
            continue;
        const QRect first = visualRect(Row(range.top()));
        const QRect last = visualRect(Row(range.bottom()));
        region += QRect(first.topLeft(), last.bottomRight()).intersected(viewport()->rect());
    }
    return region;
}

void EntryView::initViewItemOption(QStyleOptionViewItem* option) const
{
    QAbstractItemView::initViewItemOption(option);
    // As Qt's own combo box list: the whole row is highlighted, in the box's font.
    option->showDecorationSelected = true;
    option->decorationPosition = QStyleOptionViewItem::Left;
    if (combo_)
        option->font = combo_->font();
}

void EntryView::paintEvent(QPaintEvent* event)
{
    const int rows = Rows();
    if (rows == 0)
        return;
    QPainter painter(viewport());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const qint64 height = RowHeight();
    const QRect area = event->rect();
    const qint64 first = std::max<qint64>(0, (area.top() + qint64(verticalOffset())) / height);
    const qint64 last = std::min<qint64>(rows - 1, (area.bottom() + qint64(verticalOffset())) / height);
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    for (qint64 row = first; row <= last; ++row) {
        const QModelIndex index = Row(static_cast<int>(row));
        option.rect = visualRect(index);
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if ((model()->flags(index) & Qt::ItemIsEnabled) == 0) {
            option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(QPalette::Disabled);
        } else if (state & QStyle::State_Enabled) {
            option.palette.setCurrentColorGroup(QPalette::Normal);
        }
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        itemDelegate()->paint(&painter, option, index);
    }
}

void EntryView::updateGeometries()
{
    const qint64 height = viewport()->height();
    const qint64 all = Top(Rows());
    verticalScrollBar()->setSingleStep(RowHeight());
    verticalScrollBar()->setPageStep(static_cast<int>(height));
    verticalScrollBar()->setRange(0, static_cast<int>(std::clamp<qint64>(all - height, 0, INT_MAX)));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

ComboBox::ComboBox(QWidget* parent)
    : QComboBox(parent)
    , entries_(new EntryList(this))
{
    // Before the edit field is made (setEditable): its description is made once.
    InstallAccessibleFactory();
    setModel(entries_);
    setView(new EntryView(this));
    setEditable(true);
    // Return would otherwise append the typed text to the list, which changes only when it opens.
    setInsertPolicy(QComboBox::NoInsert);
    setMaxVisibleItems(8);
    const QPointer<QCompleter> qtOwn = completer();
    auto* completer = new EntryCompleter(new Completions(entries_, this), this);
    // Qt's inline completion ignores letter case and keeps the typed letters; matching case makes
    // what is filled in exactly an entry that begins with the typed text.
    completer->setCaseSensitivity(Qt::CaseSensitive);
    completer->setCompletionMode(qtOwn->completionMode());
    completer->setCompletionColumn(qtOwn->completionColumn());
    setCompleter(completer);
    // Qt may already have let its own completer go.
    delete qtOwn.data();
}

void ComboBox::Clear()
{
    clear();
    // clear() keeps a typed text when the list was empty already.
    clearEditText();
}

void ComboBox::AddItems(const QStringList& entries)
{
    KeepingText([&] { addItems(entries); });
}

void ComboBox::AddValues(std::vector<std::int32_t> values)
{
    KeepingText([&] { entries_->AppendValues(std::move(values)); });
}

void ComboBox::KeepingText(const std::function<void()>& add)
{
    const QString text = currentText();
    add();
    setCurrentIndex(-1);
    setEditText(text);
}

void ComboBox::showPopup()
{
    if (OnDropDown)
        Guard(OnDropDown);
    if (count() > 0) {
        OpenOnFirstRow();
        return;
    }
    // Qt opens no list on an empty box; this one opens on a single empty row, so that opening an
    // empty list visibly shows it empty.
    const QString text = currentText();
    addItem(QString());
    OpenOnFirstRow();
    removeItem(0);
    setEditText(text);
}

void ComboBox::OpenOnFirstRow()
{
    // The field ends its editing as the list takes the focus, and Qt then makes the entry that
    // matches the text current; from Qt 6.8 on that is the list's current row too, scrolled to and
    // read first. The list opens on its first row, at the top, whatever the text.
    const QSignalBlocker quiet(lineEdit());
    QComboBox::showPopup();
}

void ComboBox::hidePopup()
{
    QComboBox::hidePopup();
    // Qt puts a picked row's text into the field after the list has closed, and the box reads it
    // with its name as the list closes: the field's own events would say the value again.
    QuietUntilFocused(lineEdit());
}

void ComboBox::keyPressEvent(QKeyEvent* event)
{
    // F4 is the window's command key (the settings), seen by the window before the box: here it
    // opens no list, which would take the first click meant for the settings.
    if (event->key() == Qt::Key_F4) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void ComboBox::focusInEvent(QFocusEvent* event)
{
    // Tab selects the field's text as the focus arrives, which a screen reader would read before the
    // box's name. The focus event reads the text anyway.
    const Qt::FocusReason reason = event->reason();
    if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) {
        QuietUntilFocused(lineEdit());
        // Told after the box's focus, so that typing over it is heard to replace it.
        SelectionAfterFocus(this, lineEdit());
    }
    QComboBox::focusInEvent(event);
}

void ComboBox::focusOutEvent(QFocusEvent* event)
{
    // The selection dropped as the focus leaves would be read before the next control's name.
    QuietUntilFocused(lineEdit());
    QComboBox::focusOutEvent(event);
}

namespace {

class FixedHeightItems : public QStyledItemDelegate {
public:
    FixedHeightItems(int height, QObject* parent)
        : QStyledItemDelegate(parent)
        , height_(height)
    {
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(height_);
        return size;
    }

private:
    int height_;
};

} // namespace

void SetItemHeight(QComboBox* box, int height)
{
    box->setItemDelegate(new FixedHeightItems(height, box));
}

} // namespace kit
