// The real program in a real X window, used with the mouse and keyboard.
#include "Desktop.h"

#include <QFile>
#include <QTest>

namespace {

bool Black(const QImage& image, QPoint p)
{
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
            if (image.pixelColor(p + QPoint(dx, dy)) == QColor(Qt::black))
                return true;
    return false;
}

} // namespace

class TestEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void startsWithItsWindow();
    void drawsAnEdgeWithTheMouse();
};

void TestEndToEnd::startsWithItsWindow()
{
    Desktop desktop;
    QVERIFY2(desktop.Started(), "no window named Plexaro appeared");
    QString name;
    QVERIFY(Desktop::Xdotool({QStringLiteral("getwindowname"), desktop.WindowId()}, &name));
    QCOMPARE(name.trimmed(), QStringLiteral("Plexaro"));
    const QImage shot = desktop.Screenshot();
    // The status row and the empty drawing area in the window's colour, not white.
    QVERIFY(shot.pixelColor(250, 150) != QColor(Qt::white));
}

void TestEndToEnd::drawsAnEdgeWithTheMouse()
{
    Desktop desktop;
    QVERIFY(desktop.Started());
    const QPoint button(430, 342);
    // Vertex 1 at (50, 50), dragged so its centre lands at (300, 220); vertex 2 at (50, 50).
    desktop.Click(button);
    desktop.Drag(QPoint(55, 55), QPoint(300, 220));
    desktop.Click(button);
    // Forget the edge that the drag's release began, then click vertex 1 and double-click vertex 2.
    desktop.Click(QPoint(450, 100));
    desktop.Click(QPoint(300, 220));
    desktop.DoubleClick(QPoint(55, 55));
    const QImage shot = desktop.Screenshot();
    shot.save(desktop.WorkDir() + QStringLiteral("/edge.png"));
    // The line runs between the centres: look along it, away from the markers.
    for (double t : {0.25, 0.5, 0.75}) {
        const QPoint p(qRound(55 + t * (300 - 55)), qRound(55 + t * (220 - 55)));
        QVERIFY2(Black(shot, p), qPrintable(QStringLiteral("no line at %1,%2").arg(p.x()).arg(p.y())));
    }
    QCOMPARE(shot.pixelColor(450, 300), QColor(Qt::white));
}

QTEST_MAIN(TestEndToEnd)
#include "test_EndToEnd.moc"
