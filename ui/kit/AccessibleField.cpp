#include "AccessibleField.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLineEdit>
#include <QTimer>

namespace kit {

namespace {

const char* const kWholeProperty = "kitReadWhole";

// Qt's own line edit interface, told from the public QLineEdit, with the text as one run.
class WholeFieldAccessible : public QAccessibleWidget,
                             public QAccessibleTextInterface,
                             public QAccessibleEditableTextInterface {
public:
    explicit WholeFieldAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (type == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value && Shown())
            return Edit()->text();
        return QAccessibleWidget::text(t);
    }

    void setText(QAccessible::Text t, const QString& text) override
    {
        if (t == QAccessible::Value)
            Edit()->setText(text);
        else
            QAccessibleWidget::setText(t, text);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (Edit()->isReadOnly())
            state.readOnly = true;
        else
            state.editable = true;
        state.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
        state.selectableText = true;
        return state;
    }

    // A line edit has no attributes: one run over the whole text.
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        const int count = characterCount();
        *startOffset = offset >= 0 && offset < count ? 0 : offset;
        *endOffset = offset >= 0 && offset < count ? count : offset;
        return QString();
    }

    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        if (selectionIndex != 0 || !Edit()->hasSelectedText())
            return;
        *startOffset = Edit()->selectionStart();
        *endOffset = *startOffset + static_cast<int>(Edit()->selectedText().size());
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
        if (startOffset > endOffset || !Shown())
            return QString();
        return Edit()->text().mid(startOffset, endOffset - startOffset);
    }

    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                             int* endOffset) const override
    {
        if (!Shown()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textBeforeOffset(offset == -2 ? cursorPosition() : offset, type,
                                                          startOffset, endOffset);
    }
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                            int* endOffset) const override
    {
        if (!Shown()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textAfterOffset(offset == -2 ? cursorPosition() : offset, type,
                                                         startOffset, endOffset);
    }
    QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* startOffset,
                         int* endOffset) const override
    {
        if (!Shown()) {
            *startOffset = *endOffset = -1;
            return QString();
        }
        return QAccessibleTextInterface::textAtOffset(offset == -2 ? cursorPosition() : offset, type,
                                                      startOffset, endOffset);
    }

    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }

    // Where the character stands, measured from the text's start: the fields are short and never
    // scrolled.
    QRect characterRect(int offset) const override
    {
        const QString text = Edit()->text();
        if (offset < 0 || offset >= text.size())
            return QRect();
        const QFontMetrics metrics(Edit()->font());
        const QRect inside = Edit()->contentsRect().marginsRemoved(Edit()->textMargins());
        const int x = inside.left() + 2 + metrics.horizontalAdvance(text.left(offset));
        const QRect rect(x, inside.top() + (inside.height() - metrics.height()) / 2,
                         metrics.horizontalAdvance(text.at(offset)), metrics.height());
        return QRect(Edit()->mapToGlobal(rect.topLeft()), rect.size());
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

    void deleteText(int startOffset, int endOffset) override
    {
        Edit()->setText(Edit()->text().remove(startOffset, endOffset - startOffset));
    }
    void insertText(int offset, const QString& text) override
    {
        Edit()->setText(Edit()->text().insert(offset, text));
    }
    void replaceText(int startOffset, int endOffset, const QString& text) override
    {
        Edit()->setText(Edit()->text().replace(startOffset, endOffset - startOffset, text));
    }

private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
    bool Shown() const { return Edit()->echoMode() == QLineEdit::Normal; }
};

QAccessibleInterface* WholeFieldFactory(const QString& className, QObject* object)
{
    if (className != QLatin1String("QLineEdit") || !object->property(kWholeProperty).toBool())
        return nullptr;
    return new WholeFieldAccessible(static_cast<QLineEdit*>(object));
}

// The rules in force while a focus arrives; empty, and the handler out, the rest of the time.
struct Waiting {
    bool quiet = false;
    int child = -1;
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
    case QAccessible::Focus:
        if (it->child >= 0 && event->child() < 0) {
            QAccessibleEvent onChild(object, QAccessible::Focus);
            onChild.setChild(it->child);
            Release(object);
            Forward(&onChild);
        } else {
            Release(object);
            Forward(event);
        }
        return;
    case QAccessible::TextCaretMoved:
    case QAccessible::TextSelectionChanged:
    case QAccessible::TextInserted:
    case QAccessible::TextRemoved:
    case QAccessible::TextUpdated:
        if (it->quiet)
            return;
        break;
    default:
        break;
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

// Tab, Backtab and a shortcut make a line edit select its text as the focus arrives, and the focus
// leaving it takes the selection away.
class TabSelection : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::FocusIn) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
                QuietUntilFocused(static_cast<QWidget*>(watched));
        } else if (event->type() == QEvent::FocusOut) {
            // The field left drops its selection: "unselected" would be read before the next
            // control's name. The rule lapses with the focus change.
            QuietUntilFocused(static_cast<QWidget*>(watched));
        }
        return false;
    }
};

} // namespace

void ReadWhole(QLineEdit* field)
{
    static const bool installed = (QAccessible::installFactory(&WholeFieldFactory), true);
    Q_UNUSED(installed);
    field->setProperty(kWholeProperty, true);
    // An interface Qt made before the mark (the constructor's events make one) goes, so the next
    // query makes ours.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(field);
    if (made && !dynamic_cast<WholeFieldAccessible*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    field->installEventFilter(new TabSelection(field));
}

void QuietUntilFocused(QWidget* widget)
{
    if (QAccessible::isActive())
        Wait(widget).quiet = true;
}

void FocusOnChild(QWidget* view, int child)
{
    if (QAccessible::isActive())
        Wait(view).child = child;
}

} // namespace kit
