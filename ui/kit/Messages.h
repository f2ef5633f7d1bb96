// SPDX-License-Identifier: MIT
#pragma once
// Every message and error box goes through here, so tests can record texts instead of blocking.
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

class QMessageBox;

namespace kit {

enum class BoxKind { Message, Error };

// Receives the boxes the program shows. The real one runs modal QMessageBoxes.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    // owner: the window the box belongs to and stays above; none for the active window.
    virtual void Show(BoxKind kind, const QString& title, const QString& text, QWidget* owner) = 0;
};

// The box the real sink runs: plain text, an OK button, a stop icon for errors, over its owner's window.
std::unique_ptr<QMessageBox> MakeBox(BoxKind kind, const QString& title, const QString& text, QWidget* owner = nullptr);

// The application title: the program file's name without its extension.
QString ApplicationTitle();

// A modal box with the text and an OK button, titled with the application title.
// It belongs to the owner's window; without one, to the active window. On Wayland a window becomes
// active only when the compositor says so, so a window that shows a message names itself.
void ShowMessage(const QString& text, QWidget* owner = nullptr);
// The same with a stop icon; the caller has already applied the full-stop rule.
void ShowError(const QString& text, QWidget* owner = nullptr);

// Installs itself in place of the real boxes for its lifetime and keeps what would have been shown.
class MessageRecorder : public MessageSink {
public:
    struct Box {
        BoxKind kind;
        QString title;
        QString text;
        QPointer<QWidget> owner;
    };
    MessageRecorder();
    ~MessageRecorder() override;
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    void Show(BoxKind kind, const QString& title, const QString& text, QWidget* owner) override;
    // Texts of all boxes so far, in order.
    QStringList Texts() const;
    QList<Box> boxes;

private:
    MessageSink* previous_;
};

} // namespace kit
