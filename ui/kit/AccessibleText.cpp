// SPDX-License-Identifier: MIT
#include "AccessibleText.h"

#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QValidator>

#include <memory>
#include <vector>

namespace kit {

namespace {

enum class Side { Before, At, After };

struct Span {
    int start = -1;
    int end = -1;
};

// The places where an item (a grapheme, a word, a sentence) starts or ends, in order: the places
// Qt's own search stops at. A run of spaces or signs between two words is no word, yet lies between
// two such places, so Qt gives it as an item of its own, and so do we.
std::vector<int> ItemEdges(QTextBoundaryFinder::BoundaryType type, const QString& text)
{
    std::vector<int> edges;
    QTextBoundaryFinder finder(type, text);
    for (qsizetype place = 0; place >= 0 && place <= text.size();) {
        if (finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem))
            edges.push_back(int(place));
        const qsizetype next = finder.toNextBoundary();
        if (next <= place)
            break;
        place = next;
    }
    return edges;
}

// The last edge inside (0, limit], or 0 when there is none.
int EdgeAtOrBefore(const std::vector<int>& edges, int limit)
{
    int found = 0;
    for (int edge : edges)
        if (edge > 0 && edge <= limit)
            found = edge;
    return found;
}

// The first edge past `place`, or the end of the text when there is none.
int EdgeAfter(const std::vector<int>& edges, int place, int length)
{
    for (int edge : edges)
        if (edge > place && edge < length)
            return edge;
    return length;
}

Span ItemSpan(QTextBoundaryFinder::BoundaryType type, const QString& text, int offset, Side side)
{
    const int length = int(text.size());
    const std::vector<int> edges = ItemEdges(type, text);
    Span span;
    switch (side) {
    case Side::At:
        span.start = EdgeAtOrBefore(edges, offset);
        // The end of the text ends the last word or sentence; Qt searches past it forever.
        if (span.start == length)
            span.start = EdgeAtOrBefore(edges, length - 1);
        span.end = EdgeAfter(edges, span.start, length);
        break;
    case Side::Before:
        span.end = EdgeAtOrBefore(edges, offset);
        // As Qt: no item before the first one is the span from -1 to 0.
        span.start = span.end > 0 ? EdgeAtOrBefore(edges, span.end - 1) : -1;
        break;
    case Side::After:
        span.start = EdgeAfter(edges, offset, length);
        if (span.start == length)
            return Span();
        span.end = EdgeAfter(edges, span.start, length);
        break;
    }
    return span;
}

// A line is the text up to and with its line feed; a line edit's text is one line.
Span LineSpan(const QString& text, int offset, Side side)
{
    const int length = int(text.size());
    if (side == Side::After) {
        offset = int(text.indexOf(QChar::LineFeed, qMin(offset, length - 1)));
        if (offset < 0)
            return Span();
        ++offset;
    } else if (side == Side::Before) {
        offset = int(text.lastIndexOf(QChar::LineFeed, qMax(offset - 1, 0)));
        if (offset < 0)
            return Span();
    }
    Span span;
    span.start = offset > 0 ? int(text.lastIndexOf(QChar::LineFeed, offset - 1)) + 1 : 0;
    span.end = int(text.indexOf(QChar::LineFeed, qMin(offset, length - 1))) + 1;
    if (span.end <= 0 || span.end > length)
        span.end = length;
    return span;
}

// The rules of Qt's QAccessibleTextInterface for a text that is shown as it is: -1 stands for the
// end of the text, and an offset outside it or a text that is empty finds nothing.
Span TextSpan(const QString& text, int offset, QAccessible::TextBoundaryType boundary, Side side)
{
    const int length = int(text.size());
    if (offset == -1)
        offset = length;
    if (length == 0 || offset < 0 || offset > length)
        return Span();
    if ((side == Side::Before && offset == 0) || (side == Side::After && offset == length))
        return Span();
    switch (boundary) {
    case QAccessible::CharBoundary:
        if (side == Side::At && offset == length)
            return Span();
        return ItemSpan(QTextBoundaryFinder::Grapheme, text, offset, side);
    case QAccessible::WordBoundary: return ItemSpan(QTextBoundaryFinder::Word, text, offset, side);
    case QAccessible::SentenceBoundary: return ItemSpan(QTextBoundaryFinder::Sentence, text, offset, side);
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: return LineSpan(text, offset, side);
    case QAccessible::NoBoundary: return side == Side::At ? Span{0, length} : Span();
    }
    return Span();
}

class LineEditAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
    explicit LineEditAccessible(QLineEdit* edit)
        : QAccessibleWidget(edit, QAccessible::EditableText)
    {
        addControllingSignal(QStringLiteral("textChanged(const QString&)"));
        addControllingSignal(QStringLiteral("returnPressed()"));
    }

    QString text(QAccessible::Text t) const override
    {
        QString str;
        if (t == QAccessible::Value) {
            if (Edit()->echoMode() == QLineEdit::Normal)
                str = Edit()->text();
            else if (Edit()->echoMode() != QLineEdit::NoEcho)
                str = QString(Edit()->text().size(), QLatin1Char('*'));
        }
        if (str.isEmpty())
            str = QAccessibleWidget::text(t);
        if (str.isEmpty() && t == QAccessible::Description)
            str = Edit()->placeholderText();
        return str;
    }

    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        QString newText = text;
        if (const QValidator* validator = Edit()->validator()) {
            int pos = 0;
            if (validator->validate(newText, pos) != QValidator::Acceptable)
                return;
        }
        Edit()->setText(newText);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        if (Edit()->isReadOnly())
            state.readOnly = true;
        if (Edit()->echoMode() != QLineEdit::Normal)
            state.passwordEdit = true;
        state.selectableText = true;
        return state;
    }

    // The edit field of a combo box is labelled by the box's caption: once the user types in it,
    // the field has the focus, and the box's own name is its text. Its name stays empty, so a Tab
    // into the box reads the caption once, as the box's.
    QVector<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override
    {
        auto related = QAccessibleWidget::relations(match);
        auto* box = qobject_cast<QComboBox*>(Edit()->parentWidget());
        if (!box || !(match & QAccessible::Label) || !box->parentWidget())
            return related;
        for (QLabel* label : box->parentWidget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (label->buddy() == box)
                if (QAccessibleInterface* caption = QAccessible::queryAccessibleInterface(label))
                    related.append({caption, QAccessible::Label});
        }
        return related;
    }

    void* interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (t == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // QAccessibleTextInterface
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0)
            return;
        *startOffset = Edit()->selectionStart();
        *endOffset = *startOffset + int(Edit()->selectedText().size());
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { setSelection(0, startOffset, endOffset); }
    void removeSelection(int selectionIndex) override
    {
        if (selectionIndex == 0)
            Edit()->deselect();
    }
    void setSelection(int selectionIndex, int startOffset, int endOffset) override
    {
        if (selectionIndex == 0)
            Edit()->setSelection(startOffset, endOffset - startOffset);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }

    QString text(int startOffset, int endOffset) const override
    {
        if (startOffset > endOffset || Edit()->echoMode() != QLineEdit::Normal)
            return QString();
        return Edit()->text().mid(startOffset, endOffset - startOffset);
    }
    int characterCount() const override { return int(Edit()->text().size()); }

    // Where the field draws the character, as Qt reckons it: from the start of the text as laid out,
    // without the scrolling, at the top text margin.
    QRect characterRect(int offset) const override
    {
        const QString ch = text(offset, offset + 1);
        if (ch.isEmpty())
            return QRect();
        const QFontMetrics metrics(Edit()->font());
        QRect rect(int(Layout().lineAt(0).cursorToX(offset)), Edit()->textMargins().top(),
                   metrics.horizontalAdvance(ch), metrics.height());
        rect.moveTo(Edit()->mapToGlobal(rect.topLeft()));
        return rect;
    }
    int offsetAtPoint(const QPoint& point) const override
    {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int startIndex, int endIndex) override
    {
        Edit()->setCursorPosition(endIndex);
        Edit()->setCursorPosition(startIndex);
    }
    // A line edit has no attributes: one run over the whole text. Qt 6.4 gives runs that end where
    // they begin, from which Orca builds one a character short ("x" for "x1", nothing for "1").
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        const int count = characterCount();
        const bool inside = offset >= 0 && offset < count;
        *startOffset = inside ? 0 : offset;
        *endOffset = inside ? count : offset;
        return QString();
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                             int* endOffset) const override
    {
        return Around(offset, boundary, Side::Before, startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                            int* endOffset) const override
    {
        return Around(offset, boundary, Side::After, startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* startOffset,
                         int* endOffset) const override
    {
        return Around(offset, boundary, Side::At, startOffset, endOffset);
    }

    // QAccessibleEditableTextInterface
    void deleteText(int startOffset, int endOffset) override
    {
        Edit()->setText(Edit()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override { Edit()->setText(Edit()->text().insert(offset, text)); }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }

    QString Around(int offset, QAccessible::TextBoundaryType boundary, Side side, int* startOffset,
                   int* endOffset) const
    {
        *startOffset = *endOffset = -1;
        // A hidden text has no words to tell.
        if (Edit()->echoMode() != QLineEdit::Normal)
            return QString();
        // -2 stands for the caret.
        if (offset == -2)
            offset = cursorPosition();
        const QString all = Edit()->text();
        const Span span = TextSpan(all, offset, boundary, side);
        *startOffset = span.start;
        *endOffset = span.end;
        return span.start < 0 ? QString() : all.mid(span.start, span.end - span.start);
    }

    // The shown text laid out in one line as the field lays it out, kept while text and font stay:
    // a screen reader asks for every character's place in turn.
    const QTextLayout& Layout() const
    {
        const QString shown = Edit()->displayText();
        if (!layout_ || layout_->text() != shown || layout_->font() != Edit()->font()
            || layout_->textOption().textDirection() != Edit()->layoutDirection()) {
            layout_ = std::make_unique<QTextLayout>(shown, Edit()->font());
            QTextOption option;
            option.setTextDirection(Edit()->layoutDirection());
            option.setFlags(QTextOption::IncludeTrailingSpaces);
            layout_->setTextOption(option);
            layout_->beginLayout();
            layout_->createLine();
            layout_->endLayout();
        }
        return *layout_;
    }

    mutable std::unique_ptr<QTextLayout> layout_;
};

} // namespace

QAccessibleInterface* NewLineEditAccessible(QLineEdit* edit)
{
    return new LineEditAccessible(edit);
}

} // namespace kit
