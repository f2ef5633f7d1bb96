// SPDX-License-Identifier: MIT
#pragma once
// Drives the real plexaro in a real X window (under Xvfb) with real input from xdotool, and reads
// the screen back, as a person would use it.
#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPair>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>

class Desktop {
public:
    // Starts plexaro in a fresh working folder holding the vertex picture and the files given (name,
    // contents); without such a folder it starts nothing. `prepare` is given the process and the
    // folder just before the start, to set who runs the program and within which limits.
    using Prepare = std::function<void(QProcess& program, const QString& folder)>;
    explicit Desktop(const QList<QPair<QString, QByteArray>>& files = {}, const Prepare& prepare = {});
    ~Desktop();

    bool Started() const { return !windowId_.isEmpty(); }
    QString WorkDir() const { return dir_.path(); }
    QString WindowId() const { return windowId_; }
    // Top-left of the client area (under the menu bar) on the screen.
    QPoint ClientOrigin() const { return clientOrigin_; }
    QProcess& Program() { return program_; }

    // The environment of what the test starts: its own, with a UTF-8 locale whatever the caller's,
    // so that window names in Cyrillic are written and matched as they are.
    static QProcessEnvironment Environment();
    // xdotool with the given arguments; true when it succeeded.
    static bool Xdotool(const QStringList& args, QString* output = nullptr);
    // The visible window whose name matches (letter case ignored) and which is not `except`,
    // searched for up to a few seconds; empty when none.
    static QString FindWindow(const QString& name, const QString& except = QString());
    // The windows on the screen that are mapped and viewable, whose name matches (case ignored).
    static QStringList VisibleWindows(const QString& name = QStringLiteral(".*"));
    // Mouse actions at a point of the client area.
    void Click(QPoint client);
    void DoubleClick(QPoint client);
    void Drag(QPoint from, QPoint to);
    // A click at a point of another window of the program, from its top-left corner.
    void ClickIn(const QString& window, QPoint at);
    // A key (xdotool's key names) or a text typed, into the main window or the one given, focused first.
    void Key(const QString& key, const QString& window = QString());
    void Type(const QString& text, const QString& window = QString());
    // Presses Return in the message box titled with the application title until it has gone; false
    // when none showed, when it would not go, or when another box came up after it.
    bool DismissMessageBox();
    // Moves the window as a window manager would, and tells where it came to rest.
    QPoint MoveWindow(QPoint to);
    // The client area as it is on the screen.
    QImage Screenshot() const;
    // Lets the program catch up with the input.
    static void Settle(int ms = 300);

    // The place and size on the screen of a window, by default the main one.
    QRect Geometry(const QString& window = QString()) const;

private:
    QTemporaryDir dir_;
    QProcess program_;
    QString windowId_;
    QPoint clientOrigin_;
};
