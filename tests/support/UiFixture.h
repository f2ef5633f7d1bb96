// SPDX-License-Identifier: MIT
#pragma once
// The three windows over one graph state, started in a scratch working folder that holds the vertex
// picture, with message boxes recorded instead of shown. Mouse input goes through the window system
// (QWindow events), so Qt itself turns a quick second press into a double-click as on a real display.
#include "GraphState.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "kit/Messages.h"

#include <QAccessible>
#include <QTemporaryDir>

#include <memory>

class UiFixture {
public:
    // withPicture: copy the vertex picture into the working folder.
    explicit UiFixture(bool withPicture = true);
    ~UiFixture();

    QString WorkDir() const { return dir_.path(); }
    kit::Image* Marker(int k) const;
    // Every image control of the main window but Area and Empty, in ownership order.
    QList<kit::Image*> Markers() const;
    // Creates vertices through the button with the given settings.
    void CreateAt(int x, int y, int count = 1);
    // One press that fails on a missing vertex picture: the next vertex number gets a marker
    // without a name, and the matrix grows only with the next creation.
    void FailOneCreation();

    // Real input on a point of a control, in that control's coordinates.
    void Click(QWidget* control, QPoint at = QPoint(5, 5));
    void DoubleClick(QWidget* control, QPoint at = QPoint(5, 5));
    void Press(QWidget* control, QPoint at, Qt::KeyboardModifiers modifiers = {},
               Qt::MouseButton button = Qt::LeftButton);
    // The buttons pressed before stay held, as on a real mouse.
    void MoveTo(QWidget* control, QPoint at, Qt::KeyboardModifiers modifiers = {});
    void Release(QWidget* control, QPoint at, Qt::MouseButton button = Qt::LeftButton);
    // An edge from vertex a to vertex b as the mouse makes one: a begun edge forgotten, a click on a,
    // a double-click on b; with `weight` as the fixed weight when it is given.
    void Join(int a, int b, const QString& weight = QString());
    // Gives the control the focus (where it takes it) and presses the key there.
    void Key(QWidget* control, Qt::Key key, Qt::KeyboardModifiers modifiers = {});
    // Picture of the drawing area as shown, or a null image when it has none.
    QImage AreaPicture() const;

    plexaro::GraphState state;
    Forms forms;
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<TForm3> form3;
    kit::MessageRecorder boxes;

private:
    QPoint InWindow(QWidget* control, QPoint at) const;
    QTemporaryDir dir_;
    QString previousDir_;
};

// What a screen reader gets from a control through Qt's accessibility interface.
struct Spoken {
    explicit Spoken(QObject* control);
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QString description;
    // The names of the controls that label it (its labelled-by relation).
    QStringList labels;
    bool shown = false;
};
