// SPDX-License-Identifier: MIT
// The layer over Qt on its own, without the windows: the snap at the screen's edges, the full-stop
// rule of the messages, the lookup of components by name, and the announcements a control holds.
#include "kit/Accessibility.h"
#include "kit/Components.h"
#include "kit/ErrorGuard.h"
#include "kit/WindowPlacement.h"

#include <QLineEdit>
#include <QObject>
#include <QRect>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

// Qt Test finds the private slots through the meta-object and runs each as a test, except that a
// slot ending in _data first fills a table for the slot of the same name. That slot then runs once
// per row and reads the row with QFETCH, so the column names and types in the two must agree.
// Snapping and the full stop are checked as plain input and result. The name lookup and the
// announcements run as sequences on live objects, where each check depends on the steps before it.
class TestKit : public QObject {
    Q_OBJECT
private slots:
    void snapToScreenEdges_data();
    void snapToScreenEdges();
    void fullStopRule_data();
    void fullStopRule();
    void findByName();
    void ownDescriptionComesBackAfterAnnouncements_data();
    void ownDescriptionComesBackAfterAnnouncements();
};

void TestKit::snapToScreenEdges_data()
{
    QTest::addColumn<QPoint>("moved");
    QTest::addColumn<QPoint>("rests");
    // A 500 x 400 window on a 1024 x 768 screen whose available area starts at (0, 20).
    QTest::newRow("middle") << QPoint(200, 200) << QPoint(200, 200);
    // Together with the next two rows this pins the reach of the snap: offsets of 7 and -10 are
    // pulled to the edge, while 11 is left where it is.
    QTest::newRow("near left") << QPoint(7, 200) << QPoint(0, 200);
    QTest::newRow("past left") << QPoint(-10, 200) << QPoint(0, 200);
    QTest::newRow("just too far") << QPoint(11, 200) << QPoint(11, 200);
    QTest::newRow("near top of the available area") << QPoint(300, 26) << QPoint(300, 20);
    // The right edge counts, not the corner given: 520 + 500 = 1020 is 4 short of 1024, so x
    // becomes 1024 - 500 = 524.
    QTest::newRow("near right") << QPoint(520, 200) << QPoint(524, 200);
    // Both axes snap independently, here from beyond the edges: 530 + 500 = 1030 gives x = 524,
    // and 370 + 400 = 770 against a bottom of 20 + 748 = 768 gives y = 368.
    QTest::newRow("near bottom right corner") << QPoint(530, 370) << QPoint(524, 368);
}

void TestKit::snapToScreenEdges()
{
    QFETCH(QPoint, moved);
    QFETCH(QPoint, rests);
    QCOMPARE(kit::SnapToEdges(QRect(moved, QSize(500, 400)), QRect(0, 20, 1024, 748)), rests);
}

void TestKit::fullStopRule_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "File not found"
                            << "File not found.";
    QTest::newRow("already a full stop") << "Done."
                                         << "Done.";
    QTest::newRow("letter after a quote") << "'abc' is not a valid integer value"
                                          << "'abc' is not a valid integer value.";
    // Only the last character decides. A quote (0x22) comes before the full stop (0x2E) in
    // character order, so nothing is added, whereas the letter ending the row above gains one.
    QTest::newRow("closing quote sorts below") << "Cannot open file \"x\""
                                               << "Cannot open file \"x\"";
    QTest::newRow("exclamation sorts below") << "Нарисуй граф!"
                                             << "Нарисуй граф!";
    QTest::newRow("space sorts below") << "a "
                                       << "a ";
    QTest::newRow("Cyrillic") << "Ошибка"
                              << "Ошибка.";
    QTest::newRow("digit") << "I/O error 112"
                           << "I/O error 112.";
    // The tightest case, since the minus (0x2D) is directly before the full stop (0x2E).
    QTest::newRow("minus sorts below") << "x-"
                                       << "x-";
    QTest::newRow("empty") << ""
                           << "";
}

void TestKit::fullStopRule()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(kit::WithFullStop(message), shown);
}

void TestKit::findByName()
{
    kit::Components owner;
    QObject a;
    QObject b;
    QObject c;
    a.setObjectName(QStringLiteral("Point1"));
    b.setObjectName(QStringLiteral("POINT1"));
    owner.Add(&a);
    owner.Add(&b);
    owner.Add(&c);
    QCOMPARE(owner.FindComponent(QStringLiteral("point1")), &a);
    QCOMPARE(owner.FindComponent(QStringLiteral("Point2")), nullptr);
    // c is owned and still has no name, yet an empty name must not find it.
    QCOMPARE(owner.FindComponent(QString()), nullptr);
    // Renaming after Add must be seen by the lookup, for the new name here and for the dropped one
    // below, where b takes over "Point1" from a.
    c.setObjectName(QStringLiteral("Point2"));
    QCOMPARE(owner.FindComponent(QStringLiteral("POINT2")), &c);
    a.setObjectName(QStringLiteral("Other"));
    QCOMPARE(owner.FindComponent(QStringLiteral("Point1")), &b);
    {
        QObject d;
        d.setObjectName(QStringLiteral("other"));
        owner.Add(&d);
        // The first in ownership order wins.
        QCOMPARE(owner.FindComponent(QStringLiteral("OTHER")), &a);
    }
    // d was destroyed at the end of its block without being taken out by hand, and must no longer
    // be counted.
    QCOMPARE(owner.Count(), 3);
    QList<QObject*> order;
    for (const auto& [seq, component] : owner.InOrder())
        order << component;
    QCOMPARE(order, (QList<QObject*>{&a, &b, &c}));
}

void TestKit::ownDescriptionComesBackAfterAnnouncements_data()
{
    QTest::addColumn<int>("announcements");
    QTest::addColumn<bool>("byFocus");
    // With two or more, the text to bring back must still be the control's own, not the previous
    // announcement.
    for (const int n : {1, 2, 3}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, the focus leaves").arg(n))) << n << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, then one on another control").arg(n))) << n << false;
    }
}

// A control's own description (the keys a window takes) is replaced by each announcement on it,
// and comes back when the last one goes: as the focus leaves the control, or as another control
// takes the next announcement.
void TestKit::ownDescriptionComesBackAfterAnnouncements()
{
    QFETCH(int, announcements);
    QFETCH(bool, byFocus);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    first->setAccessibleDescription(QStringLiteral("its own"));
    window.show();
    window.activateWindow();
    // A widget has the keyboard focus only while its window is active, so the focus checks below
    // depend on this wait.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    QTRY_VERIFY(first->hasFocus());
    for (int i = 1; i <= announcements; ++i) {
        kit::Announce(first, QStringLiteral("announcement %1").arg(i));
        QCOMPARE(first->accessibleDescription(), QStringLiteral("announcement %1").arg(i));
    }
    if (byFocus) {
        second->setFocus();
        QTRY_VERIFY(second->hasFocus());
    } else {
        // The focus stays on first here, so the new announcement alone has to bring its
        // description back.
        kit::Announce(second, QStringLiteral("elsewhere"));
        QCOMPARE(second->accessibleDescription(), QStringLiteral("elsewhere"));
    }
    QCOMPARE(first->accessibleDescription(), QStringLiteral("its own"));
}

// Supplies main() with the application object that the widgets need. The moc output follows
// because Q_OBJECT is used in a source file, and it needs the full class definition above it.
QTEST_MAIN(TestKit)
#include "test_Kit.moc"
