// SPDX-License-Identifier: MIT
#include "Messages.h"

#include "Accessibility.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>

#include <algorithm>

namespace kit {

namespace {

class BoxSink : public MessageSink {
public:
    void Show(BoxKind kind, const QString& title, const QString& text, QWidget* owner) override
    {
        MakeBox(kind, title, text, owner)->exec();
    }
};

BoxSink realBoxes;
// Only a MessageRecorder replaces it, for the length of a test.
MessageSink* currentSink = &realBoxes;

// A box grows to its text, and Qt lays the text out several times over while sizing it: a text
// of 750,000 characters took seconds and made a box taller than any screen. A text this long goes
// into a scrolling view of a bounded size instead, wrapped, anywhere within a word if need be.
constexpr qsizetype kLongText = 2000;
constexpr qsizetype kLongLines = 30;

bool IsLong(const QString& text)
{
    return text.size() > kLongText || text.count(QLatin1Char('\n')) >= kLongLines;
}

constexpr qsizetype kLongWord = 200;

qsizetype LongestWord(const QString& text)
{
    qsizetype longest = 0, run = 0;
    for (const QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        longest = std::max(longest, run);
    }
    return longest;
}

// The box keeps the whole text in its own label, hidden, so that its text() stays the message.
void ShowInScrollingView(QMessageBox& box, const QString& text)
{
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!label || !grid)
        return;
    int row = 0, column = 0, rows = 1, columns = 1;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
    auto* view = new QPlainTextEdit(&box);
    view->setObjectName(QStringLiteral("MessageText"));
    view->setReadOnly(true);
    // Wrapping at word boundaries looks for one along the whole of a word too long for a line,
    // again at every line, so a pasted text of one long word wraps anywhere.
    view->setWordWrapMode(LongestWord(text) > kLongWord ? QTextOption::WrapAnywhere
                                                        : QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setPlainText(text);
    // Within the width below which the box does not wrap its own label, and half the screen high,
    // so the buttons stay on the screen.
    const QRect screen = box.screen()->availableGeometry();
    view->setFixedSize(std::min(screen.width() / 2, 500) * 3 / 4, screen.height() / 2);
    label->hide();
    grid->addWidget(view, row, column, rows, columns);
}

} // namespace

std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const QString& title, const QString& text, QWidget* owner)
{
    QWidget* parent = owner ? owner->window() : QApplication::activeWindow();
    auto box = std::make_unique<QMessageBox>(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                                             title, text, QMessageBox::Ok, parent);
    // Messages carry user text (a field's contents, a path): show it as it is, never as markup.
    box->setTextFormat(Qt::PlainText);
    // A screen reader announces the box as an alert and reads the label inside it. A long text shows
    // in a scrolling view instead, which is not read with the alert: the box's own description
    // carries that text. A description beside the label would be read twice.
    if (IsLong(text)) {
        ShowInScrollingView(*box, text);
        box->setAccessibleDescription(text);
    } else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) {
        // "Where am I" on the OK button reads the message again: the button is labelled by the text
        // (a caption never shown, beside it), and the label shown labels the button, so the alert
        // does not read it as a text of its own besides: read once, with the button.
        auto* caption = CaptionWithoutShowing(ok, QString(text).replace(QLatin1Char('&'), QStringLiteral("&&")));
        // A buddy's name drops single ampersands and keeps one of each pair: the name is the text.
        caption->setTextFormat(Qt::PlainText);
        if (auto* shown = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
            LabelFor(shown, ok);
    }
    return box;
}

QString ApplicationTitle()
{
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QCoreApplication::applicationName() : QFileInfo(path).completeBaseName();
}

void ShowMessage(const QString& text, QWidget* owner)
{
    currentSink->Show(BoxKind::Message, ApplicationTitle(), text, owner);
}

void ShowError(const QString& text, QWidget* owner)
{
    currentSink->Show(BoxKind::Error, ApplicationTitle(), text, owner);
}

MessageRecorder::MessageRecorder()
    : previous_(currentSink)
{
    currentSink = this;
}

MessageRecorder::~MessageRecorder()
{
    currentSink = previous_;
}

void MessageRecorder::Show(BoxKind kind, const QString& title, const QString& text, QWidget* owner)
{
    boxes.append({kind, title, text, owner});
}

QStringList MessageRecorder::Texts() const
{
    QStringList texts;
    for (const Box& box : boxes)
        texts << box.text;
    return texts;
}

} // namespace kit
