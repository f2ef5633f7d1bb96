// SPDX-License-Identifier: MIT
#include "StringGrid.h"

#include "Accessibility.h"
#include "AccessibleField.h"

#include <QAbstractButton>
#include <QAbstractTableModel>
#include <QKeyEvent>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <limits>
#include <unordered_map>

namespace kit {

namespace {

// Every cell is 25 x 25 pixels with a 1-pixel grid line to its right and below it.
constexpr int kCellPitch = 26;
// A cell shows a few characters at most; painting a long pasted text whole would be slow.
constexpr int kPaintedChars = 64;
// Text sits 2 pixels in from the cell's left and top edges.
const QMargins kTextInset(2, 2, 0, 0);
const char* const kEditorCol = "kitGridCol";
const char* const kEditorRow = "kitGridRow";
const char* const kEditorEnded = "kitGridEnded";

void DrawCellText(QPainter* painter, const QRect& cell, const QString& text)
{
    painter->drawText(cell.marginsRemoved(kTextInset), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      text.left(kPaintedChars));
}

// Where a data cell stands, as a screen reader tells it.
QString CellPlace(int col, int row)
{
    return QStringLiteral("строка %1, столбец %2").arg(row).arg(col);
}

// A fixed cell: the button face with the grid lines to its right and below it, and its text where a
// data cell has its own.
void DrawFixedCell(QPainter* painter, const QRect& rect, const QPalette& palette, const QString& text)
{
    painter->save();
    painter->fillRect(rect, palette.button());
    painter->setPen(palette.color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->setPen(palette.color(QPalette::ButtonText));
    DrawCellText(painter, rect, text);
    painter->restore();
}

// The fixed row and column: button-face cells with their text in the same place as a data cell's.
class FixedCells : public QHeaderView {
public:
    FixedCells(Qt::Orientation orientation, QWidget* parent)
        : QHeaderView(orientation, parent)
    {
        setSectionResizeMode(QHeaderView::Fixed);
        setMinimumSectionSize(1);
        setDefaultSectionSize(kCellPitch);
        setSectionsClickable(false);
        setSectionsMovable(false);
        setHighlightSections(false);
        if (orientation == Qt::Horizontal)
            setFixedHeight(kCellPitch);
        else
            setFixedWidth(kCellPitch);
    }

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override
    {
        DrawFixedCell(painter, rect, palette(), model()->headerData(logicalIndex, orientation()).toString());
    }
};

// The corner cell (0, 0) is the view's corner button, which the style would draw as a header section
// of its own: painted here as the empty fixed cell it is.
class FixedCorner : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* corner = static_cast<QWidget*>(watched);
        QPainter painter(corner);
        DrawFixedCell(&painter, corner->rect(), corner->palette(), QString());
        return true;
    }
};

std::uint64_t Key(int col, int row)
{
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(col)) << 32) | static_cast<std::uint32_t>(row);
}

} // namespace

// Model row i, column j is data cell (j + 1, i + 1); the fixed cells are the header data.
class StringGridModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int cols = 5;
    int rows = 5;
    int numbered = 0;
    // numbered x numbered values, column by column.
    std::unique_ptr<std::int32_t[]> numbers;
    std::size_t allocated = 0;
    // Texts written since the last fill; they win over the numbers.
    std::unordered_map<std::uint64_t, QString> texts;

    bool Inside(int col, int row) const { return col >= 0 && row >= 0 && col < cols && row < rows; }

    bool Number(int col, int row, std::int32_t& value) const
    {
        if (col < 1 || row < 1 || col > numbered || row > numbered || texts.count(Key(col, row)))
            return false;
        value = numbers[static_cast<std::size_t>(col - 1) * numbered + (row - 1)];
        return true;
    }

    QString Cell(int col, int row) const
    {
        if (!texts.empty()) {
            const auto it = texts.find(Key(col, row));
            if (it != texts.end())
                return it->second;
        }
        std::int32_t value = 0;
        if (Number(col, row, value))
            return QString::number(value);
        const int fixedIndex = col == 0 ? row : row == 0 ? col : 0;
        return fixedIndex >= 1 && fixedIndex <= numbered ? QString::number(fixedIndex) : QString();
    }

    void Set(int col, int row, const QString& text)
    {
        if (!Inside(col, row) || Cell(col, row) == text)
            return;
        texts[Key(col, row)] = text;
        if (col >= 1 && row >= 1)
            emit dataChanged(index(row - 1, col - 1), index(row - 1, col - 1));
        else if (row == 0 && col >= 1)
            emit headerDataChanged(Qt::Horizontal, col - 1, col - 1);
        else if (col == 0 && row >= 1)
            emit headerDataChanged(Qt::Vertical, row - 1, row - 1);
    }

    void Fill(int n, const std::function<void(int col, std::int32_t* column)>& fill)
    {
        beginResetModel();
        texts = {};
        numbered = 0;
        cols = rows = n + 1;
        try {
            const std::size_t side = static_cast<std::size_t>(n);
            // A table of the same size reuses the numbers' memory; another one lets it go first,
            // so the two are never held at once.
            if (side * side != allocated) {
                numbers.reset();
                allocated = 0;
                numbers.reset(new std::int32_t[side * side]);
                allocated = side * side;
            }
            for (int c = 1; c <= n; ++c)
                fill(c, numbers.get() + static_cast<std::size_t>(c - 1) * side);
            numbered = n;
        } catch (...) {
            numbers.reset();
            allocated = 0;
            endResetModel();
            throw;
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows - 1; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : cols - 1; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // What a screen reader reads of a data cell: its text, then where it stands, as a table
        // read cell by cell does not say the row's number.
        if (role == Qt::AccessibleTextRole)
            return CellName(index.column() + 1, index.row() + 1);
        if (role != Qt::DisplayRole && role != Qt::EditRole)
            return {};
        return Cell(index.column() + 1, index.row() + 1);
    }

    QString CellName(int col, int row) const
    {
        const QString place = CellPlace(col, row);
        const QString text = Cell(col, row);
        return text.isEmpty() ? place : text + QStringLiteral(", ") + place;
    }

    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::EditRole)
            return false;
        Set(index.column() + 1, index.row() + 1, value.toString());
        return true;
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        return orientation == Qt::Horizontal ? Cell(section + 1, 0) : Cell(0, section + 1);
    }

    Qt::ItemFlags flags(const QModelIndex&) const override
    {
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }
};

// Paints a data cell as the grid does and edits it in a frameless line edit that reports every
// change of its text.
class StringGridDelegate : public QStyledItemDelegate {
public:
    explicit StringGridDelegate(StringGrid* grid)
        : QStyledItemDelegate(grid)
        , grid_(grid)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        painter->save();
        // The current cell of a focused grid keeps the window colour and gets a focus frame; an
        // unfocused grid shows its selected cell highlighted.
        const bool focused = option.state & QStyle::State_HasFocus;
        const bool highlighted = !focused && (option.state & QStyle::State_Selected);
        painter->fillRect(option.rect, option.palette.brush(highlighted ? QPalette::Highlight : QPalette::Base));
        painter->setPen(option.palette.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
        painter->setFont(option.font);
        painter->setClipRect(option.rect);
        DrawCellText(painter, option.rect, index.data().toString());
        // Drawn here: styles draw their focus frame only after a keyboard focus change.
        if (focused) {
            painter->setPen(QPen(option.palette.color(QPalette::Text), 1, Qt::DotLine));
            painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        }
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        // Before the editor is made: Qt describes a line edit once, at its first change.
        InstallAccessibleFactory();
        auto* edit = new QLineEdit(parent);
        const int col = index.column() + 1;
        const int row = index.row() + 1;
        // Read as the cell's place, then its text, once the editor has the focus: the text
        // and selection Qt puts in before then would be read first, without the place.
        edit->setAccessibleName(CellPlace(col, row));
        ReadOnFocus(edit);
        QuietUntilFocused(edit);
        edit->setFrame(false);
        // The text stays where the cell shows it: 2 pixels in from the left (the edit's own
        // margin) and from the top.
        edit->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        edit->setTextMargins(0, 1, 0, 0);
        // A cell takes text of any length; the conversion judges it.
        edit->setMaxLength(std::numeric_limits<int>::max());
        edit->setProperty(kEditorCol, col);
        edit->setProperty(kEditorRow, row);
        // textEdited comes for the user's changes alone (keys, paste, cut, undo), not for setText.
        QObject::connect(edit, &QLineEdit::textEdited, grid_,
                         [grid = grid_, col, row](const QString& text) { grid->EditorTextChanged(col, row, text); });
        return edit;
    }

    // Shift+Tab in the editor goes back, whether the window system sends it as Backtab or as Tab
    // with Shift: Qt takes the latter for a plain Tab.
    bool eventFilter(QObject* editor, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab && (key->modifiers() & Qt::ShiftModifier)) {
                QKeyEvent back(QEvent::KeyPress, Qt::Key_Backtab, key->modifiers());
                return QStyledItemDelegate::eventFilter(editor, &back);
            }
        }
        return QStyledItemDelegate::eventFilter(editor, event);
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        auto* edit = static_cast<QLineEdit*>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        // Setting the same text again would move the cursor to the end and drop the undo history.
        if (edit->text() != text)
            edit->setText(text);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }

private:
    StringGrid* grid_;
};

StringGrid::StringGrid(QWidget* parent)
    : QTableView(parent)
    , model_(new StringGridModel(this))
{
    setHorizontalHeader(new FixedCells(Qt::Horizontal, this));
    setVerticalHeader(new FixedCells(Qt::Vertical, this));
    setModel(model_);
    setItemDelegate(new StringGridDelegate(this));
    setCornerButtonEnabled(false);
    if (auto* corner = findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
        corner->installEventFilter(new FixedCorner(corner));
    setShowGrid(true);
    setWordWrap(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCurrentIndex(model_->index(0, 0));
}

StringGrid::~StringGrid() = default;

int StringGrid::ColCount() const
{
    return model_->cols;
}

int StringGrid::RowCount() const
{
    return model_->rows;
}

QString StringGrid::Cells(int col, int row) const
{
    return model_->Cell(col, row);
}

void StringGrid::SetCells(int col, int row, const QString& text)
{
    model_->Set(col, row, text);
}

void StringGrid::FillNumbers(int n, const std::function<void(int col, std::int32_t* column)>& fill)
{
    model_->Fill(n, fill);
    // The grid always has a selected data cell, the first one after a fill.
    setCurrentIndex(model_->index(0, 0));
}

int StringGrid::Numbered() const
{
    return model_->numbered;
}

const std::int32_t* StringGrid::NumberColumn(int col) const
{
    if (col < 1 || col > model_->numbered)
        return nullptr;
    return model_->numbers.get() + static_cast<std::size_t>(col - 1) * model_->numbered;
}

bool StringGrid::Number(int col, int row, std::int32_t& value) const
{
    return model_->Number(col, row, value);
}

void StringGrid::ForEachText(const std::function<void(int col, int row, const QString& text)>& visit) const
{
    for (const auto& [key, text] : model_->texts)
        visit(static_cast<int>(key >> 32), static_cast<int>(key & 0xffffffffu), text);
}

void StringGrid::EditorTextChanged(int col, int row, const QString& text)
{
    model_->Set(col, row, text);
    if (OnSetEditText)
        OnSetEditText(col, row, text);
}

bool StringGrid::event(QEvent* event)
{
    // Tab goes on to the next cell, round from the last to the first, and Shift+Tab back. The
    // window's only focusable control keeps the focus: Qt would offer Shift+Tab to the focus chain,
    // where it found nothing to go to and did nothing.
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            const QModelIndex next = moveCursor(back ? MovePrevious : MoveNext, Qt::NoModifier);
            if (next.isValid())
                setCurrentIndex(next);
            event->accept();
            return true;
        }
    }
    return QTableView::event(event);
}

void StringGrid::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // Qt reports the table as focused, which a screen reader reads as "table" alone: the current
    // cell is what the focus is on (the accessible table's child after its header row and column).
    const QModelIndex current = currentIndex();
    if (current.isValid())
        FocusOnChild(this, (current.row() + 1) * (model_->columnCount(QModelIndex()) + 1) + current.column() + 1);
}

void StringGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Qt may ask to close the same editor twice (Enter, then the focus leaving it): the edit ends once.
    if (editor && !editor->property(kEditorEnded).toBool()) {
        editor->setProperty(kEditorEnded, true);
        const int col = editor->property(kEditorCol).toInt();
        const int row = editor->property(kEditorRow).toInt();
        if (OnSetEditText)
            OnSetEditText(col, row, Cells(col, row));
    }
    QTableView::closeEditor(editor, hint);
}

} // namespace kit
