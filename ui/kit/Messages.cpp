#include "Messages.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

namespace kit {

namespace {

class BoxSink : public MessageSink {
public:
    void Show(BoxKind kind, const QString& title, const QString& text) override { MakeBox(kind, title, text)->exec(); }
};

BoxSink realBoxes;
// Only a MessageRecorder replaces it, for the length of a test.
MessageSink* currentSink = &realBoxes;

} // namespace

std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const QString& title, const QString& text)
{
    auto box = std::make_unique<QMessageBox>(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                                             title, text, QMessageBox::Ok, QApplication::activeWindow());
    // Messages carry user text (a field's contents, a path): show it as it is, never as markup.
    box->setTextFormat(Qt::PlainText);
    // A screen reader announces the box as an alert: its own description carries the whole message,
    // so the text is read with the box and not only from the label inside it.
    box->setAccessibleDescription(text);
    return box;
}

QString ApplicationTitle()
{
    const QString path = QCoreApplication::applicationFilePath();
    return path.isEmpty() ? QCoreApplication::applicationName() : QFileInfo(path).completeBaseName();
}

void ShowMessage(const QString& text)
{
    currentSink->Show(BoxKind::Message, ApplicationTitle(), text);
}

void ShowError(const QString& text)
{
    currentSink->Show(BoxKind::Error, ApplicationTitle(), text);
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

void MessageRecorder::Show(BoxKind kind, const QString& title, const QString& text)
{
    boxes.append({kind, title, text});
}

QStringList MessageRecorder::Texts() const
{
    QStringList texts;
    for (const Box& box : boxes)
        texts << box.text;
    return texts;
}

} // namespace kit
