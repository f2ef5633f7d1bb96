// SPDX-License-Identifier: MIT
// The three windows on Qt's wayland platform, under a real compositor that test_Wayland.py starts:
// what the compositor decides (sizes, states, which window a dialog belongs to) and the program's
// answers to it. Run alone it fails: it needs WAYLAND_DISPLAY and QT_QPA_PLATFORM=wayland.
#include "UiFixture.h"

#include "GraphState.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "kit/ErrorGuard.h"
#include "kit/Messages.h"
#include "kit/StringGrid.h"

#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <functional>

namespace {

// Waits until the compositor has acknowledged the last frame of each shown window of the fixture.
// Qt 6.4's wayland platform takes that acknowledgement on a thread of its own and frees it there
// without the lock that hiding the window takes: a window hidden or destroyed at that instant frees
// it twice, and libwayland aborts. A person closes a window after its frame has been shown; the
// tests wait for the same. The probe is an update of each window, which Qt delivers once no frame
// of that window is in flight; it is held back so that it draws no new frame, and the round is
// repeated until one passes in which no window painted.
bool LastFramesTaken(UiFixture& ui)
{
    struct Probe : QObject {
        QSet<QObject*> waiting;
        int paints = 0;
        bool eventFilter(QObject* object, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++paints;
            return event->type() == QEvent::UpdateRequest && waiting.remove(object);
        }
    } probe;
    const QWidget* windows[] = {ui.form1.get(), ui.form2.get(), ui.form3.get()};
    qApp->installEventFilter(&probe);
    bool settled = false;
    for (int round = 0; round < 20 && !settled; ++round) {
        probe.paints = 0;
        bool exposed = true;
        for (const QWidget* window : windows) {
            if (!window->isVisible())
                continue;
            // A window shown but not yet configured draws its first frame when it is.
            exposed = exposed && QTest::qWaitForWindowExposed(window->windowHandle());
            probe.waiting.insert(window->windowHandle());
            window->windowHandle()->requestUpdate();
        }
        if (!exposed || !QTest::qWaitFor([&] { return probe.waiting.isEmpty(); }))
            break;
        settled = probe.paints == 0;
    }
    qApp->removeEventFilter(&probe);
    return settled;
}

// The fixture, whose windows are destroyed only once the compositor has their last frames.
struct WaylandUi : UiFixture {
    ~WaylandUi()
    {
        if (!LastFramesTaken(*this))
            qFatal("the windows never came to rest with their last frames acknowledged");
    }
};

QWidget* Window(UiFixture& ui, const QString& name)
{
    if (name == QLatin1String("Form1"))
        return ui.form1.get();
    if (name == QLatin1String("Form2"))
        return ui.form2.get();
    return ui.form3.get();
}

} // namespace

class TestWaylandWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QGuiApplication::platformName().startsWith(QLatin1String("wayland")),
                 qPrintable(QGuiApplication::platformName()));
    }

    // Qt's own title bar on Wayland offers maximize on every window and asks the compositor through
    // the window's state, as this does. The compositor answers with the size to fill; a window that
    // kept its fixed size then would be a protocol error, and Qt ends the program on it.
    void fillingRequestIsUndone_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<int>("state");
        for (const char* window : {"Form1", "Form2", "Form3"}) {
            QTest::addRow("%s maximized", window) << QString::fromLatin1(window) << int(Qt::WindowMaximized);
            QTest::addRow("%s full screen", window) << QString::fromLatin1(window) << int(Qt::WindowFullScreen);
        }
    }
    void fillingRequestIsUndone()
    {
        QFETCH(QString, window);
        QFETCH(int, state);
        WaylandUi ui;
        QWidget* w = Window(ui, window);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        const QSize fixed = w->size();
        QCOMPARE(w->minimumSize(), fixed);
        QCOMPARE(w->maximumSize(), fixed);

        QSignalSpy widths(w->windowHandle(), &QWindow::widthChanged);
        w->windowHandle()->setWindowState(Qt::WindowState(state));
        // The compositor's size to fill comes, then its normal size once the state is undone.
        QTRY_VERIFY2(widths.count() >= 2, qPrintable(QStringLiteral("%1 width changes").arg(widths.count())));
        QTRY_COMPARE(w->size(), fixed);
        QCOMPARE(w->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen), Qt::WindowStates());
        QCOMPARE(w->windowHandle()->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen), Qt::WindowStates());
        QTRY_COMPARE(w->minimumSize(), fixed);
        QCOMPARE(w->maximumSize(), fixed);
        QVERIFY(w->isVisible());
    }

    // The compositor keeps a dialog above the window it belongs to, and learns which that is from
    // the transient parent at each showing.
    void dialogsBelongToTheMainWindow()
    {
        WaylandUi ui;
        ui.CreateAt(50, 50, 2);
        ui.Key(ui.form1.get(), Qt::Key_F4);
        QTRY_VERIFY(ui.form2->isVisible());
        QCOMPARE(ui.form2->windowHandle()->transientParent(), ui.form1->windowHandle());
        ui.Click(ui.form2->SpeedButton2);
        QTRY_VERIFY(ui.form3->isVisible());
        QCOMPARE(ui.form3->windowHandle()->transientParent(), ui.form1->windowHandle());
        // Hidden and shown again, a Wayland window is a new one to the compositor: it is told again.
        QVERIFY(LastFramesTaken(ui));
        ui.form2->close();
        ui.Key(ui.form1.get(), Qt::Key_F4);
        QTRY_VERIFY(ui.form2->isVisible());
        QCOMPARE(ui.form2->windowHandle()->transientParent(), ui.form1->windowHandle());
    }

    // A box goes over the window whose command shows it, also where no window is active: on Wayland
    // only the compositor activates a window, and this one has no seat to activate anything.
    void boxesBelongToTheirWindow()
    {
        WaylandUi ui;
        const kit::MessageRecorder& boxes = ui.boxes;
        // Each command that shows a box, in this order (F3 loads what F2 saved), and the box's window.
        const struct {
            const char* command;
            std::function<void()> run;
            QWidget* owner;
        } commands[] = {
            {"F2 save", [&] { ui.Key(ui.form1.get(), Qt::Key_F2); }, ui.form1.get()},
            {"F3 load", [&] { ui.Key(ui.form1.get(), Qt::Key_F3); }, ui.form1.get()},
            {"help", [&] { ui.form1->N6->trigger(); }, ui.form1.get()},
            {"about", [&] { ui.form1->N8->trigger(); }, ui.form1.get()},
            {"weights of no graph",
             [&] {
                 ui.Key(ui.form1.get(), Qt::Key_F4);
                 QTRY_VERIFY(ui.form2->isVisible());
                 ui.Click(ui.form2->SpeedButton2);
             },
             ui.form2.get()},
            // Errors, shown by the guard round every event handler.
            {"a count that is no number",
             [&] {
                 ui.form2->Edit1->setText(QStringLiteral("x"));
                 ui.Click(ui.form1->SpeedButton1);
             },
             ui.form1.get()},
            {"a cell that is no number",
             [&] {
                 ui.form2->Edit1->setText(QStringLiteral("2"));
                 ui.Click(ui.form1->SpeedButton1);
                 ui.Click(ui.form2->SpeedButton2);
                 QTRY_VERIFY(ui.form3->isVisible());
                 ui.form3->StringGrid1->SetCells(1, 2, QStringLiteral("x"));
                 ui.Click(ui.form3->SpeedButton1);
             },
             ui.form3.get()},
            // Chosen in the menu, a popup that closes: the box goes over the window the menu is in.
            {"a load from the menu that fails",
             [&] {
                 QFile bad(QStringLiteral("Graph.txt"));
                 QVERIFY(bad.open(QIODevice::WriteOnly));
                 bad.write("x\r\n");
                 bad.close();
                 ui.form1->N1->popup(ui.form1->mapToGlobal(QPoint(5, 20)));
                 QVERIFY(QTest::qWaitForWindowExposed(ui.form1->N1));
                 ui.form1->N1->setActiveAction(ui.form1->N10);
                 QTest::keyClick(ui.form1->N1, Qt::Key_Return);
             },
             ui.form1.get()},
        };
        for (const auto& command : commands) {
            const qsizetype before = boxes.boxes.size();
            command.run();
            QVERIFY2(boxes.boxes.size() == before + 1, command.command);
            QVERIFY2(boxes.boxes.back().owner == command.owner,
                     qPrintable(QStringLiteral("%1: the box of \"%2\" belongs to %3")
                                    .arg(QLatin1String(command.command), boxes.boxes.back().text.left(20),
                                         boxes.boxes.back().owner ? boxes.boxes.back().owner->objectName()
                                                                  : QStringLiteral("no window"))));
        }
        QCOMPARE(boxes.Texts()[0], QStringLiteral("Граф сохранен"));
        QCOMPARE(boxes.Texts()[1], QStringLiteral("Граф загружен"));
        // The real box is a child of its owner's window, which makes that window its transient parent.
        const auto box =
            kit::MakeBox(kit::BoxKind::Message, kit::ApplicationTitle(), QStringLiteral("x"), ui.form2->Edit1);
        QCOMPARE(box->parentWidget(), ui.form2.get());
    }
};

// The program's own application object, whose notify() is the guard that shows the error boxes.
int main(int argc, char** argv)
{
    kit::Application app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestWaylandWindows test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_WaylandWindows.moc"
