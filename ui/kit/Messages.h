#pragma once
// Every message and error box goes through here, so tests can record texts instead of blocking.
#include <QList>
#include <QString>

#include <memory>

class QMessageBox;

namespace kit {

enum class BoxKind { Message, Error };

// Receives the boxes the program shows. The real one runs modal QMessageBoxes.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void Show(BoxKind kind, const QString& title, const QString& text) = 0;
};

// The box the real sink runs: plain text, an OK button, a stop icon for errors, over the active window.
std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const QString& title, const QString& text);

// The application title: the program file's name without its extension.
QString ApplicationTitle();

// A modal box with the text and an OK button, titled with the application title.
void ShowMessage(const QString& text);
// The same with a stop icon; the caller has already applied the full-stop rule.
void ShowError(const QString& text);

// Installs itself in place of the real boxes for its lifetime and keeps what would have been shown.
class MessageRecorder : public MessageSink {
public:
    struct Box {
        BoxKind kind;
        QString title;
        QString text;
    };
    MessageRecorder();
    ~MessageRecorder() override;
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void Show(BoxKind kind, const QString& title, const QString& text) override;
    // Texts of all boxes so far, in order.
    QStringList Texts() const;
    QList<Box> boxes;

private:
    MessageSink* previous_;
};

} // namespace kit
