// Timings of the main window's hot paths, each against a plain Qt baseline measured in the same run.
// Run: build/bench/bench_ui   (uses the offscreen platform unless QT_QPA_PLATFORM says otherwise)
#include "Bench.h"
#include "GraphQueries.h"
#include "GraphState.h"
#include "GraphTextFile.h"
#include "Limits.h"
#include "Undo.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "kit/Controls.h"

#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

int main(int argc, char** argv)
{
    BenchApp app(argc, argv);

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
        (void)w.form1.Area->Picture();   // ends the painter: the drawing is complete
    };
    auto straight = [&] {
        QImage image(495, 298, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 1));
        for (const auto& [p, q] : segments)
            painter.drawLine(p, q);
    };
    // The two sides take turns, so a busy moment of the machine falls on both alike.
    std::vector<double> ourTimes, plainTimes;
    for (int i = 0; i < runs; ++i) {
        ourTimes.push_back(MedianMs(1, redraw));
        plainTimes.push_back(MedianMs(1, straight));
    }
    std::sort(ourTimes.begin(), ourTimes.end());
    std::sort(plainTimes.begin(), plainTimes.end());
    const double ours = ourTimes[runs / 2];
    const double plain = plainTimes[runs / 2];
    std::printf("redraw, 1000 vertices, 5000 edges (%zu segments): DrawGraph %.2f ms, QPainter on QImage %.2f ms, "
                "ratio %.2f (goal <= 1.5)\n",
                segments.size(), ours, plain, ours / plain);

    // One press creating 5000 vertices, and the growth of n = 1000 against n = 2000 creations.
    auto fresh = [&] { w.form1.NewGraph(); };
    const double create5000 = MedianMs(3, [&] { w.Create(5000); }, fresh);
    std::printf("one press creating 5000 vertices: %.1f ms\n", create5000);
    // A drag step at the vertex bound: the whole 5000 x 5000 matrix is scanned for edges.
    const double redraw5000 = MedianMs(runs, [&] {
        w.form1.DrawGraph();
        (void)w.form1.Area->Picture();
    });
    std::printf("redraw, 5000 vertices, no edges (25,000,000 cells scanned): %.1f ms\n", redraw5000);
    const double create1000 = MedianMs(5, [&] { w.Create(1000); }, fresh);
    const double create2000 = MedianMs(5, [&] { w.Create(2000); }, fresh);
    std::printf("creations one at a time: n = 1000 %.1f ms, n = 2000 %.1f ms, growth %.2fx (goal <= 4.5)\n",
                create1000, create2000, create2000 / create1000);

    // A whole F3 of 2000 vertices: the reader, 2000 markers and the redraw.
    {
        plexaro::WeightMatrixT m;
        m.GrowTo(2000);
        std::uniform_int_distribution<int> weight(-1000, 1000);
        std::uniform_int_distribution<int> sparse(0, 399);
        for (std::size_t a = 0; a < 2000; ++a)
            for (std::size_t b = a + 1; b < 2000; ++b)
                if (sparse(random) == 0)
                    m[a][b] = m[b][a] = weight(random);
        plexaro::SaveGraph(m);
    }
    const double load2000 = MedianMs(5, [&] {
        w.form1.N10Click(nullptr);
        (void)w.form1.Area->Picture();
    });
    std::printf("F3 of 2000 vertices (new graph, read 4,000,001 numbers, 2000 markers, redraw): %.1f ms\n", load2000);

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
        std::printf("undo of that F1: %.1f ms (goal < 500 ms), of which the redraw (DrawGraph, %d segments) %.1f ms "
                    "and bringing the graph back %.1f ms; the offscreen repaint then %.1f ms\n",
                    undoMs, 2 * kEdges, drawMs, undoMs - drawMs, paint[paint.size() / 2]);
    }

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
    const double opening = MedianMs(runs, [&] { weights->showPopup(); }, [&] { weights->hidePopup(); });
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
    const std::vector<plexaro::VertexPair> matches = plexaro::MatchWeight(7, w.state.WeightMatrix);
    const double highlights = MedianMs(runs, [&] {
        for (const auto& [p, q] : matches)
            w.form1.ShowRebro(p, q);
        (void)w.form1.Area->Picture();
    });
    std::printf("weight search highlighting 5000 edges on that graph: %.1f ms (goal < 100 ms); the redraw of the "
                "25,000 edges alone %.1f ms, the %zu blue lines alone %.1f ms\n",
                search, redrawAll, matches.size(), highlights);
    w.form1.NewGraph();
    return 0;
}
