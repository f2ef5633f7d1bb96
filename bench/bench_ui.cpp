// SPDX-License-Identifier: MIT
// Timings of the main window's hot paths, each against a plain baseline measured in the same run.
// Run: build/bench/bench_ui   (uses the offscreen platform unless QT_QPA_PLATFORM says otherwise);
// scripts/bench.sh runs it offscreen and in a real X window under Xvfb, with the Python baseline.
#include "Bench.h"
#include "GraphQueries.h"
#include "GraphState.h"
#include "GraphTextFile.h"
#include "Limits.h"
#include "CellsOfWeight.h"
#include "LargePictures.h"
#include "PeakMemory.h"
#include "Undo.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "kit/ComboBox.h"
#include "kit/SpeedButton.h"
#include "kit/Messages.h"
#include "kit/WorkShare.h"

#include <QCursor>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include <malloc.h>

namespace {

// The textbook integer Bresenham loop; a marker at the area's bottom edge has its centre below the
// picture, so each pixel is checked against the picture's bounds.
void PlainBresenham(QImage& image, QPoint p, QPoint q)
{
    auto* bits = reinterpret_cast<std::uint32_t*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / 4;
    const unsigned width = static_cast<unsigned>(image.width()), height = static_cast<unsigned>(image.height());
    int x = p.x(), y = p.y();
    const int dx = std::abs(q.x() - x), dy = -std::abs(q.y() - y);
    const int sx = x < q.x() ? 1 : -1, sy = y < q.y() ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        if (static_cast<unsigned>(x) < width && static_cast<unsigned>(y) < height)
            bits[y * stride + x] = 0xFF000000;
        if (x == q.x() && y == q.y())
            break;
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y += sy;
        }
    }
}

double CpuMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The kernel's high-water mark of this process's resident memory.
double PeakMb()
{
    return static_cast<double>(StatusKiB("VmHWM")) / 1024;
}

// Counts the main window's repaints, so a step can wait for its frame.
class FrameCounter : public QObject {
public:
    explicit FrameCounter(QWidget* window) { window->installEventFilter(this); }
    int frames = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest)
            ++frames;
        return false;
    }
};

// Runs the event loop until the window has painted a frame after `before`, then waits for the
// window system to have it (a round trip to the X server on xcb).
void AwaitFrame(const FrameCounter& counter, int before)
{
    QElapsedTimer limit;
    limit.start();
    while (counter.frames == before && limit.elapsed() < 5000)
        QCoreApplication::processEvents();
    QGuiApplication::sync();
}

} // namespace

int main(int argc, char** argv)
{
    BenchApp app(argc, argv);

    // Sections named on the command line run alone: redraw, drag, create, f3, dense, undo, search, weightlist,
    // picture, texts, held, presses.
    const QStringList only = QCoreApplication::arguments().mid(1);
    auto wanted = [&](const char* name) { return only.isEmpty() || only.contains(QLatin1String(name)); };
    auto median = [](std::vector<double>& times) {
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };

    Windows w;
    w.form1.show();

    // Redraw while dragging: 1000 vertices, 5000 edges (10,000 segments, each edge both ways).
    w.Create(1000);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> vertex(0, 999);
    std::vector<std::pair<QPoint, QPoint>> segments;
    int edges = 0;
    while (edges < 5000) {
        const int a = vertex(random);
        const int b = vertex(random);
        if (a == b || w.state.WeightMatrix[a][b] != 0)
            continue;
        w.state.WeightMatrix[a][b] = w.state.WeightMatrix[b][a] = 1 + edges % 9;
        ++edges;
    }
    auto centre = [&](int k) {
        const QWidget* m = w.form1.Components().Find<QWidget>(QStringLiteral("Point%1").arg(k));
        return QPoint(m->x() + 5, m->y() + 5 - 28);
    };
    for (std::size_t b = 0; b < 1000; ++b)
        for (std::size_t a = 0; a < 1000; ++a)
            if (w.state.WeightMatrix[a][b] != 0)
                segments.emplace_back(centre(static_cast<int>(a) + 1), centre(static_cast<int>(b) + 1));

    const int runs = 15;
    auto redraw = [&] {
        w.form1.DrawGraph();
        (void)w.form1.Area->Picture(); // ends the painter: the drawing is complete
    };
    auto writeGraph = [&](int n, int oneIn) {
        plexaro::WeightMatrixT m;
        m.GrowTo(static_cast<std::size_t>(n));
        std::uniform_int_distribution<int> weight(-1000, 1000);
        std::uniform_int_distribution<int> sparse(0, oneIn - 1);
        for (std::size_t a = 0; a < m.size(); ++a)
            for (std::size_t b = a + 1; b < m.size(); ++b)
                if (sparse(random) == 0)
                    m[a][b] = m[b][a] = weight(random);
        plexaro::SaveGraph(m);
    };
    // F3 as a user presses it, with the pointer resting on the drawing area: from the key press to
    // "Граф загружен" with the window's frame painted.
    const QString platform = QGuiApplication::platformName();
    auto keyF3 = [&] {
        kit::MessageRecorder boxes;
        QWindow* window = w.form1.windowHandle();
        FrameCounter counter(&w.form1);
        const QPoint rest = w.form1.Area->mapTo(&w.form1, QPoint(300, 200));
        QCursor::setPos(w.form1.mapToGlobal(rest));
        QTest::mouseMove(window, rest);
        QCoreApplication::processEvents();
        const int before = counter.frames;
        QElapsedTimer timer;
        timer.start();
        QTest::keyClick(window, Qt::Key_F3);
        AwaitFrame(counter, before);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (boxes.Texts() != QStringList{QStringLiteral("Граф загружен")})
            std::printf("F3: unexpected boxes %s\n", qPrintable(boxes.Texts().join(QStringLiteral(" | "))));
        return ms;
    };
    auto medianOf = [&](int count, const std::function<double()>& once) {
        std::vector<double> times;
        for (int i = 0; i < count; ++i)
            times.push_back(once());
        return median(times);
    };

    if (wanted("redraw")) {
        auto painter = [&] {
            QImage image(495, 298, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setPen(QPen(Qt::black, 1));
            for (const auto& [p, q] : segments)
                painter.drawLine(p, q);
        };
        auto bresenham = [&] {
            QImage image(495, 298, QImage::Format_RGB32);
            image.fill(Qt::white);
            for (const auto& [p, q] : segments)
                PlainBresenham(image, p, q);
        };
        // The sides take turns, so a busy moment of the machine falls on all alike.
        std::vector<double> ourTimes, plainTimes, painterTimes;
        for (int i = 0; i < runs; ++i) {
            ourTimes.push_back(MedianMs(1, redraw));
            plainTimes.push_back(MedianMs(1, bresenham));
            painterTimes.push_back(MedianMs(1, painter));
        }
        const double ours = median(ourTimes);
        const double plain = median(plainTimes);
        const double viaPainter = median(painterTimes);
        // At another scale each line is drawn a second time, for the screen: the goal is one to one's.
        const bool oneToOne = w.form1.Area->devicePixelRatioF() == 1;
        std::printf(
            "redraw, 1000 vertices, 5000 edges (%zu segments): DrawGraph %.2f ms, plain Bresenham loop %.2f ms, "
            "ratio %.2f (%s); QPainter::drawLine on a QImage %.2f ms, ratio %.2f\n",
            segments.size(), ours, plain, ours / plain, oneToOne ? "goal <= 0.85" : "drawn twice, the goal at 1.0",
            viaPainter, ours / viaPainter);
    }

    // A drag step in the window: the mouse moves the topmost marker (the 1000th), and the step ends
    // when the window has painted the frame and the window system has it. The median, in ms.
    auto dragStep = [&] {
        kit::MessageRecorder boxes;
        QWindow* window = w.form1.windowHandle();
        if (!QTest::qWaitForWindowExposed(&w.form1))
            std::printf("the main window was not exposed\n");
        FrameCounter counter(&w.form1);
        kit::Image* marker = w.form1.Components().Find<kit::Image>(QStringLiteral("Point1000"));
        marker->move(240, 150);
        QCoreApplication::processEvents();
        auto at = [&](QPoint client) { return w.form1.Client()->mapTo(&w.form1, client); };
        QCursor::setPos(w.form1.mapToGlobal(at(QPoint(245, 155))));
        QTest::mouseMove(window, at(QPoint(245, 155)));
        QTest::mousePress(window, Qt::LeftButton, {}, at(QPoint(245, 155)));
        AwaitFrame(counter, counter.frames);
        std::vector<double> steps;
        for (int i = 0; i < 60; ++i) {
            // Round and round a small square, one pixel at a time, as a hand moves.
            const int phase = i % 40;
            const QPoint offset = phase < 10 ? QPoint(phase, 0)
                : phase < 20                 ? QPoint(10, phase - 10)
                : phase < 30                 ? QPoint(30 - phase, 10)
                                             : QPoint(0, 40 - phase);
            const QPoint client = QPoint(245, 155) + offset;
            const int before = counter.frames;
            QElapsedTimer timer;
            timer.start();
            QTest::mouseMove(window, at(client));
            AwaitFrame(counter, before);
            steps.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (marker->pos() != client - QPoint(5, 5))
                std::printf("drag step: the marker did not follow the mouse\n");
        }
        QTest::mouseRelease(window, Qt::LeftButton, {}, at(QPoint(245, 155)));
        QCoreApplication::processEvents();
        return median(steps);
    };
    if (wanted("drag"))
        std::printf("drag step, 1000 vertices, 5000 edges, %s: mouse move to painted frame %.2f ms (median of 60; "
                    "goal < 16)\n",
                    qPrintable(platform), dragStep());

    if (wanted("create")) {
        // One press creating 5000 vertices, and the growth of n = 1000 against n = 2000 creations.
        auto fresh = [&] { w.form1.NewGraph(); };
        const double create5000 = MedianMs(
            3, [&] { w.Create(5000); }, fresh);
        std::printf("one press creating 5000 vertices: %.1f ms (goal <= 50 ms)\n", create5000);
        // The same press to its painted frame; and a press of one vertex onto 4999, whose frame
        // repaints what changed among all the markers.
        auto pressToFrame = [&](int existing, int n) {
            std::vector<double> times;
            for (int i = 0; i < 3; ++i) {
                fresh();
                if (existing > 0)
                    w.Create(existing);
                QCoreApplication::processEvents();
                FrameCounter counter(&w.form1);
                const int before = counter.frames;
                QElapsedTimer timer;
                timer.start();
                w.Create(n);
                AwaitFrame(counter, before);
                times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
            }
            std::sort(times.begin(), times.end());
            return times[1];
        };
        const double framed5000 = pressToFrame(0, 5000);
        const double framedOne = pressToFrame(4999, 1);
        std::printf("press creating 5000 vertices to its painted frame, %s: %.1f ms; one vertex onto 4999: %.1f ms\n",
                    qPrintable(platform), framed5000, framedOne);
        // A drag step at the vertex bound: the whole 5000 x 5000 matrix is scanned for edges.
        const double redraw5000 = MedianMs(runs, [&] {
            w.form1.DrawGraph();
            (void)w.form1.Area->Picture();
        });
        std::printf("redraw, 5000 vertices, no edges (25,000,000 cells scanned): %.1f ms\n", redraw5000);
        const double create1000 = MedianMs(
            5, [&] { w.Create(1000); }, fresh);
        const double create2000 = MedianMs(
            5, [&] { w.Create(2000); }, fresh);
        std::printf("creations one at a time: n = 1000 %.1f ms, n = 2000 %.1f ms, growth %.2fx (goal <= 4.5)\n",
                    create1000, create2000, create2000 / create1000);

        // A whole F3 of 2000 vertices: the reader, 2000 markers and the redraw.
        writeGraph(2000, 400);
        const double load2000 = MedianMs(5, [&] {
            w.form1.N10Click(nullptr);
            (void)w.form1.Area->Picture();
        });
        std::printf("F3 of 2000 vertices (new graph, read 4,000,001 numbers, 2000 markers, redraw): %.1f ms\n",
                    load2000);
    }

    if (wanted("f3")) {
        writeGraph(2000, 400);
        std::printf("F3 of 2000 vertices, %s: key press to message and painted frame %.1f ms\n", qPrintable(platform),
                    medianOf(5, keyF3));

        // F3 of 1000 vertices and ~5000 edges against numpy + networkx + matplotlib on the same file.
        writeGraph(1000, 100);
        const double load1000 = medianOf(7, keyF3);
        std::size_t edges1000 = 0;
        for (std::size_t a = 0; a < w.state.WeightMatrix.size(); ++a)
            for (std::size_t b = a + 1; b < w.state.WeightMatrix.size(); ++b)
                edges1000 += w.state.WeightMatrix[a][b] != 0;
        std::printf("F3 of 1000 vertices, %zu edges, %s: key press to message and painted frame %.1f ms\n", edges1000,
                    qPrintable(platform), load1000);
        {
            QProcess python;
            const QString interpreter = qEnvironmentVariable("PLEXARO_PYTHON", QStringLiteral("python3"));
            python.start(
                interpreter,
                {QStringLiteral(PLEXARO_BENCH "/pipeline.py"), QStringLiteral("Graph.txt"), QStringLiteral("7")});
            python.waitForFinished(300000);
            const QString out = QString::fromUtf8(python.readAllStandardOutput()).trimmed();
            bool ok = false;
            const double pipeline = out.toDouble(&ok) * 1000;
            if (ok && python.exitCode() == 0)
                std::printf(
                    "F3 of 1000 vertices against numpy.loadtxt + networkx.from_numpy_array + nx.draw + savefig: "
                    "%.1f ms against %.1f ms, ratio %.2f (goal <= 0.4)\n",
                    load1000, pipeline, load1000 / pipeline);
            else
                std::printf("numpy + networkx + matplotlib pipeline did not run (%s): %s\n", qPrintable(interpreter),
                            qPrintable(QString::fromUtf8(python.readAllStandardError()).right(300)));
        }
    }

    if (wanted("dense")) {
        // Dense graphs: every cell nonzero, of weight 1; a weight search for 1 matches every cell.
        auto searchAll = [&](int count) {
            w.form1.ComboBox3->setEditText(QStringLiteral("1"));
            return MedianMs(count, [&] {
                w.form1.SpeedButton4Click(w.form1.SpeedButton4);
                (void)w.form1.Area->Picture();
            });
        };
        {
            w.form1.NewGraph();
            w.Create(1000);
            for (std::size_t a = 0; a < 1000; ++a)
                for (std::size_t b = 0; b < 1000; ++b)
                    w.state.WeightMatrix[a][b] = 1;
            // The lines DrawGraph draws: one for each pair of mirror cells, the diagonal's points included.
            std::vector<std::pair<QPoint, QPoint>> lines;
            for (int a = 1; a <= 1000; ++a)
                for (int b = a; b <= 1000; ++b)
                    lines.emplace_back(centre(a), centre(b));
            // CPU time of all threads per redraw, against the plain loop's on one thread, taking turns.
            std::vector<double> wall, cpu, plain;
            for (int i = 0; i < 7; ++i) {
                const double cpuBefore = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
                wall.push_back(MedianMs(1, redraw));
                cpu.push_back(CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore);
                QImage image(495, 298, QImage::Format_RGB32);
                image.fill(Qt::white);
                const double plainBefore = CpuMs(CLOCK_THREAD_CPUTIME_ID);
                for (const auto& [p, q] : lines)
                    PlainBresenham(image, p, q);
                plain.push_back(CpuMs(CLOCK_THREAD_CPUTIME_ID) - plainBefore);
            }
            const double perLine = median(cpu) * 1e6 / static_cast<double>(lines.size());
            const double plainPerLine = median(plain) * 1e6 / static_cast<double>(lines.size());
            std::printf(
                "redraw, 1000 vertices, every cell nonzero (%zu lines): DrawGraph %.1f ms (goal < 30); CPU time "
                "per line %.0f ns on %d threads against the plain Bresenham loop's %.0f ns on one, ratio %.2f "
                "(goal <= 1.5); peak resident %.0f MB\n",
                lines.size(), median(wall), perLine, kit::WorkerCount(), plainPerLine, perLine / plainPerLine,
                PeakMb());
            std::printf("drag step, 1000 vertices, every cell nonzero, %s: mouse move to painted frame %.1f ms "
                        "(goal < 40)\n",
                        qPrintable(platform), dragStep());
            std::printf("weight search matching every edge of that graph: %.1f ms\n", searchAll(5));
            w.form1.NewGraph();
        }
        {
            plexaro::WeightMatrixT m;
            m.GrowTo(5000);
            for (std::size_t a = 0; a < m.size(); ++a)
                std::fill(m[a], m[a] + m.size(), 1);
            plexaro::SaveGraph(m);
        }
        // Three loads: the history then holds the graphs the second and third replaced.
        const double cpuBefore = CpuMs(CLOCK_PROCESS_CPUTIME_ID);
        const double f3 = medianOf(3, keyF3);
        // Beside their limits: the file read at about 0.86 GB/s in some 58 ms; the matrix shown, 100 MB,
        // and the one undo keeps.
        std::printf("F3 of 5000 vertices, every cell nonzero (a 50 MB Graph.txt), %s: %.0f ms (goal <= 300, the file "
                    "read alone about 58 ms), CPU %.1f s for the three; peak resident of the run %.0f MB (goal <= 300, "
                    "two 100 MB matrices), the history holding %.0f MB\n",
                    qPrintable(platform), f3, (CpuMs(CLOCK_PROCESS_CPUTIME_ID) - cpuBefore) / 1000, PeakMb(),
                    static_cast<double>(w.form1.History().Bytes()) / 1e6);
        std::printf("redraw of that graph (12,502,500 lines): DrawGraph %.0f ms\n", MedianMs(3, redraw));
        std::printf("weight search matching every edge of that graph (25,000,000 cells, blue 2-pixel lines): "
                    "%.0f ms (goal < 2000); peak resident %.0f MB\n",
                    searchAll(3), PeakMb());
    }

    if (wanted("undo")) {
        // Undo of F1 at the vertex bound: 5000 markers and the matrix brought back, then the full redraw,
        // which is the same DrawGraph as after a load and is timed on its own too; redo empties it again.
        {
            constexpr int kEdges = 25000;
            w.form1.NewGraph();
            w.Create(plexaro::kMaxVertices);
            std::uniform_int_distribution<int> anyVertex(0, plexaro::kMaxVertices - 1);
            std::uniform_int_distribution<int> weight(1, 1000);
            for (int made = 0; made < kEdges;) {
                const int a = anyVertex(random);
                const int b = anyVertex(random);
                if (a == b || w.state.WeightMatrix[a][b] != 0)
                    continue;
                w.state.WeightMatrix[a][b] = w.state.WeightMatrix[b][a] = weight(random);
                ++made;
            }
            GraphHistory& history = w.form1.History();
            const std::size_t bytes = history.Bytes();
            const std::size_t cells = history.MatrixBytes();
            w.form1.N2Click(nullptr);
            std::printf("F1 at 5000 vertices, 25,000 edges: the step holds %.2f MB, of which matrix cells %.2f MB "
                        "(goal < 2 MB)\n",
                        static_cast<double>(history.Bytes() - bytes) / 1e6,
                        static_cast<double>(history.MatrixBytes() - cells) / 1e6);
            std::vector<double> undo, draw, paint;
            for (int i = 0; i < 7; ++i) {
                undo.push_back(MedianMs(1, [&] {
                    history.Undo();
                    (void)w.form1.Area->Picture();
                }));
                paint.push_back(MedianMs(1, [] { QApplication::processEvents(); }));
                draw.push_back(MedianMs(1, redraw));
                history.Redo();
                QApplication::processEvents();
            }
            std::sort(undo.begin(), undo.end());
            std::sort(draw.begin(), draw.end());
            std::sort(paint.begin(), paint.end());
            const double undoMs = undo[undo.size() / 2];
            const double drawMs = draw[draw.size() / 2];
            std::printf(
                "undo of that F1: %.1f ms (goal < 500 ms), of which the redraw (DrawGraph, %d segments) %.1f ms "
                "and bringing the graph back %.1f ms; the offscreen repaint then %.1f ms\n",
                undoMs, 2 * kEdges, drawMs, undoMs - drawMs, paint[paint.size() / 2]);
        }
    }

    if (wanted("search")) {
        // The search toolbar at the vertex bound: 5000 vertices and 25,000 edges, 5000 of them of
        // weight 7 and the rest of random weights from 1 to 1,000,000.
        w.form1.NewGraph();
        w.Create(5000);
        {
            std::uniform_int_distribution<int> any(0, 4999);
            std::uniform_int_distribution<int> weight(8, 1000000);
            for (int made = 0; made < 25000;) {
                const int a = any(random);
                const int b = any(random);
                if (a == b || w.state.WeightMatrix[a][b] != 0)
                    continue;
                w.state.WeightMatrix[a][b] = w.state.WeightMatrix[b][a] = made < 5000 ? 7 : weight(random);
                ++made;
            }
        }
        kit::ComboBox* weights = w.form1.ComboBox3;
        const double dropDown = MedianMs(runs, [&] { w.form1.ComboBox3DropDown(weights); });
        const double opening = MedianMs(
            runs, [&] { weights->showPopup(); }, [&] { weights->hidePopup(); });
        weights->hidePopup();
        std::printf("opening ComboBox3's list, 5000 vertices, 25,000 edges (%d entries): %.1f ms, of which the "
                    "handler filling the box %.1f ms (goal < 100 ms)\n",
                    weights->count(), opening, dropDown);
        weights->setEditText(QStringLiteral("7"));
        const double search = MedianMs(runs, [&] {
            w.form1.SpeedButton4Click(w.form1.SpeedButton4);
            (void)w.form1.Area->Picture();
        });
        const double redrawAll = MedianMs(runs, [&] {
            w.form1.DrawGraph();
            (void)w.form1.Area->Picture();
        });
        const std::vector<plexaro::VertexPair> matches = CellsOfWeight(7, w.state.WeightMatrix);
        const double highlights = MedianMs(runs, [&] {
            for (const auto& [p, q] : matches)
                w.form1.ShowRebro(p, q);
            (void)w.form1.Area->Picture();
        });
        std::printf("weight search highlighting 5000 edges on that graph: %.1f ms (goal < 100 ms); the redraw of the "
                    "25,000 edges alone %.1f ms, the %zu blue lines alone %.1f ms\n",
                    search, redrawAll, matches.size(), highlights);
    }

    if (wanted("weightlist")) {
        // The weight list at its longest: 5000 vertices, every cell an edge, every edge of a weight of
        // its own (12,497,500 entries), opened with the freed memory handed back first.
        w.form1.NewGraph();
        w.Create(5000);
        std::uint32_t edge = 0;
        for (std::size_t a = 0; a < 5000; ++a)
            for (std::size_t b = a + 1; b < 5000; ++b)
                w.state.WeightMatrix[a][b] = w.state.WeightMatrix[b][a] =
                    static_cast<std::int32_t>((++edge * 2654435761u) & 0x7FFFFFFF); // distinct, positive
        kit::ComboBox* weights = w.form1.ComboBox3;
        weights->Clear();
        QApplication::processEvents();
        ::malloc_trim(0);
        const long before = StatusKiB("VmRSS");
        double first = 0;
        const long peakKb = PeakRiseKiB([&] {
            first = MedianMs(1, [&] {
                weights->showPopup();
                QApplication::processEvents();
            });
            weights->hidePopup();
            QApplication::processEvents();
        });
        ::malloc_trim(0);
        const long keptKb = StatusKiB("VmRSS") - before;
        const double again = MedianMs(
            3,
            [&] {
                weights->showPopup();
                QApplication::processEvents();
            },
            [&] { weights->hidePopup(); });
        weights->hidePopup();
        const double values = MedianMs(3, [&] { (void)plexaro::WeightList(w.state.WeightMatrix); });
        const double handler = MedianMs(3, [&] { w.form1.ComboBox3DropDown(weights); });
        // A key that some entry begins with completes at the first such entry; a text that none
        // begins with is looked for in every entry. Each on a list opened anew, so nothing the
        // completer remembers from the last try counts.
        w.form1.activateWindow();
        (void)QTest::qWaitForWindowActive(&w.form1);
        weights->setFocus();
        auto typing = [&](const QString& text) {
            return MedianMs(
                3, [&] { QTest::keyClicks(weights->lineEdit(), text); },
                [&] {
                    weights->showPopup();
                    weights->hidePopup();
                    QApplication::processEvents();
                    weights->lineEdit()->clear();
                });
        };
        const double completes = typing(QStringLiteral("1"));
        const QString completed = weights->currentText();
        const double noEntry = typing(QStringLiteral("-"));
        std::printf("opening ComboBox3's list, 5000 vertices with every cell an edge of a weight of its own (%d "
                    "entries): %.0f ms the first time, %.0f ms again (goal < 1000 ms), of which the handler %.0f ms, "
                    "its weights' values %.0f ms; "
                    "resident memory the open "
                    "list keeps %.1f MB, the peak while opening %.1f MB above it before (goal < 300 MB); typing "
                    "\"1\" completes to \"%s\" in %.1f ms, typing \"-\" (no entry) %.1f ms\n",
                    weights->count(), first, again, handler, values, keptKb / 1024.0, peakKb / 1024.0,
                    qPrintable(completed), completes, noEntry);
        // The last entry typed key by key on a list opened anew: every key completes from the far end
        // of the list, or finds no entry that begins with the text so far. The slowest key counts.
        const QString lastEntry = weights->itemText(weights->count() - 1);
        double slowestKey = 0;
        for (int round = 0; round < 3; ++round) {
            weights->showPopup();
            weights->hidePopup();
            QApplication::processEvents();
            weights->lineEdit()->clear();
            for (const QChar key : lastEntry) {
                QElapsedTimer timer;
                timer.start();
                QTest::keyClick(weights->lineEdit(), key.toLatin1());
                slowestKey = std::max(slowestKey, static_cast<double>(timer.nsecsElapsed()) / 1e6);
            }
        }
        const QString typedLast = weights->currentText();
        // Enter looks the text up among the entries: a text that no entry has, and the last entry.
        auto enter = [&](const QString& text) {
            return MedianMs(
                3, [&] { QTest::keyClick(weights->lineEdit(), Qt::Key_Return); },
                [&] {
                    // No entry current, so that Enter looks again.
                    weights->setCurrentIndex(-1);
                    weights->lineEdit()->setText(text);
                });
        };
        const double enterNoEntry = enter(QStringLiteral("-1"));
        const double enterLast = enter(lastEntry);
        const int enteredRow = weights->currentIndex();
        const double doubleNum = MedianMs(3, [&] { (void)w.form1.DoubleNum(weights, -1); });
        std::printf("on that list: typing the last entry \"%s\" key by key gives \"%s\", the slowest key %.2f ms "
                    "(goal < 16); Enter on \"-1\" (no entry) %.2f ms, on the last entry %.2f ms (row %d of %d); "
                    "DoubleNum of -1 (no entry) %.2f ms\n",
                    qPrintable(lastEntry), qPrintable(typedLast), slowestKey, enterNoEntry, enterLast, enteredRow,
                    weights->count(), doubleNum);
        weights->Clear();
    }

    if (wanted("picture")) {
        // A 1,084-byte RLE8 vertex picture of 4096 x 4096 pixels: 5000 markers of it, painted and
        // stamped by a save, against 5000 of the shipped picture, each from an emptied graph with
        // the freed memory handed back; then F3 with it.
        const QByteArray rle = large_pictures::Rle4096();
        QFile shipped(QStringLiteral("Вершина.bmp"));
        shipped.open(QIODevice::ReadOnly);
        const QByteArray shippedBytes = shipped.readAll();
        shipped.close();
        auto usePicture = [](const QByteArray& bytes) {
            QFile file(QStringLiteral("Вершина.bmp"));
            file.open(QIODevice::WriteOnly | QIODevice::Truncate);
            file.write(bytes);
        };
        auto markersKb = [&](const QByteArray& bytes) {
            w.form1.NewGraph();
            QApplication::processEvents();
            ::malloc_trim(0);
            usePicture(bytes);
            const long before = StatusKiB("VmRSS");
            w.Create(5000);
            QApplication::processEvents();
            (void)w.form1.grab();
            w.form1.N3Click(nullptr);
            QApplication::processEvents();
            return StatusKiB("VmRSS") - before;
        };
        const long shippedKb = markersKb(shippedBytes);
        const long plainKb = markersKb(large_pictures::Plain24(150, 150));
        const long rleKb = markersKb(rle);
        std::printf("5000 markers painted and saved, resident memory added: shipped picture %.1f MB; 150 x 150 24-bit "
                    "picture %.1f MB; 4096 x 4096 RLE8 picture of %lld bytes %.1f MB, %.1f MB more than the shipped "
                    "one (goal < 200)\n",
                    shippedKb / 1024.0, plainKb / 1024.0, static_cast<long long>(rle.size()), rleKb / 1024.0,
                    (rleKb - shippedKb) / 1024.0);
        for (const int n : {60, 5000}) {
            writeGraph(n, 50);
            std::printf("F3 of %d vertices with the 4096 x 4096 RLE8 picture, %s: key press to message and painted "
                        "frame %.0f ms (goal < 2000)\n",
                        n, qPrintable(platform), medianOf(3, keyF3));
        }
        usePicture(shippedBytes);
    }

    if (wanted("texts")) {
        // A paste of 750,000 characters into "Создать вершин:": the error box repeating it, from the
        // box's making to its first painted frame.
        // Once as one word, once as words of six characters.
        const QRect screen = w.form1.screen()->availableGeometry();
        for (const QString& pasted : {QString(750000, QLatin1Char('7')) + QLatin1Char('x'),
                                      QStringLiteral("12345 ").repeated(125000) + QLatin1Char('x')}) {
            const QString message = QStringLiteral("'%1' is not a valid integer value.").arg(pasted);
            QRect shown;
            const double box = MedianMs(3, [&] {
                const auto b = kit::MakeBox(kit::BoxKind::Error, kit::ApplicationTitle(), message);
                FrameCounter counter(b.get());
                b->show();
                AwaitFrame(counter, 0);
                shown = b->frameGeometry();
            });
            std::printf("error box of a %lld-character field (%s), %s: made, shown and painted in %.0f ms (goal < "
                        "500), %dx%d at (%d, %d) on a screen of %dx%d\n",
                        static_cast<long long>(pasted.size()), pasted.contains(QLatin1Char(' ')) ? "words" : "one word",
                        qPrintable(platform), box, shown.width(), shown.height(), shown.x(), shown.y(), screen.width(),
                        screen.height());
        }
        // One press creating 5000 vertices with a million leading zeros in the count, X and Y.
        const QString zeros(1000000, QLatin1Char('0'));
        w.form2.CheckBox1->setChecked(false);
        w.form2.Edit1->setText(zeros + QStringLiteral("5000"));
        w.form2.Edit2->setText(zeros + QStringLiteral("50"));
        w.form2.Edit3->setText(zeros + QStringLiteral("50"));
        const double press = MedianMs(
            3, [&] { w.form1.SpeedButton1Click(nullptr); }, [&] { w.form1.NewGraph(); });
        w.form2.Edit1->setText(QStringLiteral("5000"));
        w.form2.Edit2->setText(QStringLiteral("50"));
        w.form2.Edit3->setText(QStringLiteral("50"));
        const double plain = MedianMs(
            3, [&] { w.form1.SpeedButton1Click(nullptr); }, [&] { w.form1.NewGraph(); });
        std::printf("one press creating 5000 vertices at a fixed place: a million leading zeros in the count, X and Y "
                    "%.0f ms, the plain texts %.0f ms\n",
                    press, plain);
        w.form2.CheckBox1->setChecked(true);
        w.form2.Edit1->setText(QStringLiteral("1"));
    }

    // The dense 5000-vertex graph, loaded by F3 once, with vertex 1 focused: the arrows' sections.
    bool denseLoaded = false;
    auto focusDenseVertex = [&] {
        if (!denseLoaded) {
            plexaro::WeightMatrixT m;
            m.GrowTo(5000);
            for (std::size_t a = 0; a < m.size(); ++a)
                std::fill(m[a], m[a] + m.size(), 1);
            plexaro::SaveGraph(m);
            keyF3();
            denseLoaded = true;
        }
        QWidget* marker = w.form1.Components().Find<QWidget>(QStringLiteral("Point1"));
        w.form1.activateWindow();
        marker->setFocus();
        QCoreApplication::processEvents();
        return marker;
    };

    if (wanted("held")) {
        // An arrow held down for 3 s on a vertex of the dense 5000-vertex graph, each redraw far slower
        // than the key repeats: how long the window stays busy after the key is let go, and how many
        // frames and history steps the hold made. Offscreen, a thread posts the presses and releases
        // X sends, 25 repeats a second; on xcb the X server repeats a key xdotool holds down.
        QWidget* marker = focusDenseVertex();
        // On the application, ahead of the window's own key preview, which takes the presses.
        struct Watch : QObject {
            QObject* marker = nullptr;
            int repeats = 0;
            qint64 releasedAt = -1;
            QElapsedTimer clock;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (watched != marker)
                    return false;
                if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->isAutoRepeat())
                    ++repeats;
                if (event->type() == QEvent::KeyRelease && !static_cast<QKeyEvent*>(event)->isAutoRepeat())
                    releasedAt = clock.nsecsElapsed();
                return false;
            }
        } watch;
        watch.marker = marker;
        qApp->installEventFilter(&watch);
        FrameCounter counter(&w.form1);
        const int stepsBefore = w.form1.History().Stack().index();
        watch.clock.start();
        qint64 letGo = 0;
        std::thread poster;
        if (platform == QLatin1String("xcb")) {
            // Let go on time, however busy the window is.
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("Right")});
            poster = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(3000));
                letGo = watch.clock.nsecsElapsed();
                if (std::system("xdotool keyup Right") != 0)
                    std::printf("xdotool keyup failed\n");
            });
        } else {
            poster = std::thread([&] {
                const auto post = [&](QEvent::Type type, bool repeat) {
                    QCoreApplication::postEvent(marker,
                                                new QKeyEvent(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat));
                };
                // X repeats after 660 ms, then 25 times a second.
                post(QEvent::KeyPress, false);
                std::this_thread::sleep_for(std::chrono::milliseconds(660));
                for (auto next = std::chrono::steady_clock::now(); watch.clock.elapsed() < 3000;) {
                    post(QEvent::KeyRelease, true);
                    post(QEvent::KeyPress, true);
                    next += std::chrono::milliseconds(40);
                    std::this_thread::sleep_until(next);
                }
                letGo = watch.clock.nsecsElapsed();
                post(QEvent::KeyRelease, false);
            });
        }
        QElapsedTimer limit;
        limit.start();
        while (watch.releasedAt < 0 && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (poster.joinable())
            poster.join();
        QCoreApplication::processEvents();
        std::printf("an arrow held 3 s on a vertex of 5000, every cell nonzero, %s: busy %.0f ms after its release "
                    "(goal: one frame); %d repeats, %d frames, %d history steps (goal 1)\n",
                    qPrintable(platform), static_cast<double>(watch.releasedAt - letGo) / 1e6, watch.repeats,
                    counter.frames, w.form1.History().Stack().index() - stepsBefore);
        qApp->removeEventFilter(&watch);
    }

    if (wanted("presses")) {
        // 200 separate presses of an arrow, 5 ms apart, on a vertex of the dense 5000-vertex graph,
        // then Shift: how long after the last press the window takes that next key, and how many
        // frames and history steps the presses made. Offscreen a thread posts the keys; on xcb
        // xdotool types them, and the last press counts as sent when xdotool ends.
        constexpr int kPresses = 200;
        QWidget* marker = focusDenseVertex();
        struct Watch : QObject {
            QObject* marker = nullptr;
            std::atomic<qint64> nextAt{-1};
            QElapsedTimer clock;
            bool eventFilter(QObject* watched, QEvent* event) override
            {
                if (watched == marker && event->type() == QEvent::KeyPress
                    && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Shift && nextAt < 0)
                    nextAt = clock.nsecsElapsed();
                return false;
            }
        } watch;
        watch.marker = marker;
        qApp->installEventFilter(&watch);
        FrameCounter counter(&w.form1);
        const int stepsBefore = w.form1.History().Stack().index();
        const std::int32_t leftBefore = w.form1.Components().Find<kit::Image>(QStringLiteral("Point1"))->Left();
        std::atomic<qint64> lastAt{-1};
        watch.clock.start();
        std::thread poster;
        if (platform == QLatin1String("xcb")) {
            poster = std::thread([&] {
                std::string keys = "xdotool key --delay 5";
                for (int i = 0; i < kPresses; ++i)
                    keys += " Right";
                if (std::system(keys.c_str()) != 0)
                    std::printf("xdotool key failed\n");
                lastAt = watch.clock.nsecsElapsed();
                if (std::system("xdotool key shift") != 0)
                    std::printf("xdotool key failed\n");
            });
        } else {
            poster = std::thread([&] {
                const auto post = [&](QEvent::Type type, int key) {
                    QCoreApplication::postEvent(marker, new QKeyEvent(type, key, Qt::NoModifier));
                };
                auto next = std::chrono::steady_clock::now();
                for (int i = 0; i < kPresses; ++i) {
                    post(QEvent::KeyPress, Qt::Key_Right);
                    post(QEvent::KeyRelease, Qt::Key_Right);
                    next += std::chrono::milliseconds(5);
                    std::this_thread::sleep_until(next);
                }
                lastAt = watch.clock.nsecsElapsed();
                post(QEvent::KeyPress, Qt::Key_Shift);
                post(QEvent::KeyRelease, Qt::Key_Shift);
            });
        }
        QElapsedTimer limit;
        limit.start();
        while (watch.nextAt < 0 && limit.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        poster.join();
        QCoreApplication::processEvents();
        const std::int32_t moved = w.form1.Components().Find<kit::Image>(QStringLiteral("Point1"))->Left() - leftBefore;
        std::printf(
            "%d separate presses of an arrow, 5 ms apart, on a vertex of 5000, every cell nonzero, %s: the next "
            "key served %.0f ms after the last press (goal: a frame or two); %d frames painted, moved %d, %d history "
            "steps (the last 100 kept)\n",
            kPresses, qPrintable(platform), static_cast<double>(watch.nextAt - lastAt) / 1e6, counter.frames, moved,
            w.form1.History().Stack().index() - stepsBefore);
        qApp->removeEventFilter(&watch);
    }

    w.form1.NewGraph();
    return 0;
}
