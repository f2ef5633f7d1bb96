// SPDX-License-Identifier: MIT
#include "UiFixture.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QApplication>
#include <QTest>
#include <QWindow>

// Moves the whole process into the scratch folder, then builds the three windows over the shared
// state and forms and waits for the main one. The working directory is process-wide, so the old
// one is kept for the destructor to restore.
UiFixture::UiFixture(bool withPicture)
    : previousDir_(QDir::currentPath())
{
    // Without a folder of its own the test would work in whatever folder it was started in, and a
    // save there would replace the files it finds.
    if (!dir_.isValid() || !QDir::setCurrent(dir_.path()))
        qFatal("no working folder of the test's own: %s", qPrintable(dir_.errorString()));
    if (withPicture)
        QFile::copy(QStringLiteral(PLEXARO_ASSETS "/Вершина.bmp"), dir_.filePath(QStringLiteral("Вершина.bmp")));
    // Each window is entered in forms only once it is built, so a constructor can rely there on no
    // more than the windows made before it.
    form1 = std::make_unique<TForm1>(state, forms);
    forms.Form1 = form1.get();
    form2 = std::make_unique<TForm2>(state, forms);
    forms.Form2 = form2.get();
    form3 = std::make_unique<TForm3>(state, forms);
    forms.Form3 = form3.get();
    form1->show();
    if (!QTest::qWaitForWindowExposed(form1.get()))
        qWarning("main window not exposed");
    form1->activateWindow();
    if (!QTest::qWaitForWindowActive(form1.get()))
        qWarning("main window not active");
}

UiFixture::~UiFixture()
{
    // The windows go while state and forms, which they were built with, still exist. Leaving the
    // folder comes last, and dir_ removes it after this body, when it is no longer the working
    // directory.
    form3.reset();
    form2.reset();
    form1.reset();
    QDir::setCurrent(previousDir_);
}

kit::Image* UiFixture::Marker(int k) const
{
    // Looks up by component name, so 3 asks for "Point3". A marker without a name cannot be
    // reached this way, only through Markers().
    return form1->Components().Find<kit::Image>(QStringLiteral("Point%1").arg(k));
}

QList<kit::Image*> UiFixture::Markers() const
{
    const std::vector<kit::Image*> markers = form1->Markers();
    return QList<kit::Image*>(markers.begin(), markers.end());
}

void UiFixture::CreateAt(int x, int y, int count)
{
    // Nothing here puts these settings back, so they remain in form2 for later creations.
    form2->CheckBox1->setChecked(false);
    form2->Edit1->setText(QString::number(count));
    form2->Edit2->setText(QString::number(x));
    form2->Edit3->setText(QString::number(y));
    Click(form1->SpeedButton1, QPoint(10, 10));
}

void UiFixture::FailOneCreation()
{
    // The relative names resolve in the scratch folder. The click is handled before mouseClick
    // returns, so the picture is missing for just that press.
    QFile::rename(QStringLiteral("Вершина.bmp"), QStringLiteral("away.bmp"));
    form2->Edit1->setText(QStringLiteral("1"));
    Click(form1->SpeedButton1, QPoint(10, 10));
    QFile::rename(QStringLiteral("away.bmp"), QStringLiteral("Вершина.bmp"));
}

QPoint UiFixture::InWindow(QWidget* control, QPoint at) const
{
    // Events are sent to the top-level window, so a control at (100, 40) in it turns (5, 5) into
    // (105, 45).
    return control->mapTo(control->window(), at);
}

void UiFixture::Click(QWidget* control, QPoint at)
{
    // windowHandle() is null until the native window exists, so a window has to be shown before
    // its controls get mouse input.
    QTest::mouseClick(control->window()->windowHandle(), Qt::LeftButton, {}, InWindow(control, at));
}

void UiFixture::DoubleClick(QWidget* control, QPoint at)
{
    // Press, release, second press (a double-click), release, as X11 delivers them.
    QTest::mouseDClick(control->window()->windowHandle(), Qt::LeftButton, {}, InWindow(control, at));
}

void UiFixture::Press(QWidget* control, QPoint at, Qt::KeyboardModifiers modifiers, Qt::MouseButton button)
{
    QTest::mousePress(control->window()->windowHandle(), button, modifiers, InWindow(control, at));
}

void UiFixture::MoveTo(QWidget* control, QPoint at, Qt::KeyboardModifiers modifiers)
{
    QTest::mouseEvent(QTest::MouseMove, control->window()->windowHandle(), Qt::NoButton, modifiers,
                      InWindow(control, at));
}

void UiFixture::Release(QWidget* control, QPoint at, Qt::MouseButton button)
{
    QTest::mouseRelease(control->window()->windowHandle(), button, {}, InWindow(control, at));
}

void UiFixture::Join(int a, int b, const QString& weight)
{
    // Only a null string keeps the weight already in Edit4; an empty one that is not null is typed
    // in.
    if (!weight.isNull())
        form2->Edit4->setText(weight);
    form1->AreaClick(nullptr);
    Click(Marker(a));
    DoubleClick(Marker(b));
}

void UiFixture::Key(QWidget* control, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    // Keys reach the widget that has the focus, as the window system delivers them.
    control->setFocus();
    // The focus may land on another widget, such as a focus proxy. That widget gets the key if it
    // is in the same window; with no focus, or focus in another window, the key goes to the
    // control itself.
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus && focus->window() == control->window() ? focus : control, key, modifiers);
}

QImage UiFixture::AreaPicture() const
{
    return form1->Area->HasPicture() ? form1->Area->Picture() : QImage();
}

Spoken::Spoken(QObject* control)
{
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control);
    // Without an interface the fields keep their defaults: NoRole, empty texts and shown false.
    if (!iface)
        return;
    role = iface->role();
    name = iface->text(QAccessible::Name);
    description = iface->text(QAccessible::Description);
    for (const auto& [label, relation] : iface->relations(QAccessible::Label))
        labels << label->text(QAccessible::Name);
    shown = !iface->state().invisible;
}
