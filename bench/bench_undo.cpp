// Undo of a new graph at the vertex bound: its time, and what the step holds.
// Run: build/bench/bench_undo   (uses the offscreen platform unless QT_QPA_PLATFORM says otherwise)
#include "GraphState.h"
#include "Undo.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    QFile::copy(QStringLiteral(PLEXARO_ASSETS "/Вершина.bmp"), QStringLiteral("Вершина.bmp"));

    plexaro::GraphState state;
    Forms forms;
    TForm1 form1(state, forms);
    TForm2 form2(state, forms);
    TForm3 form3(state, forms);
    forms = {&form1, &form2, &form3};
    form1.show();

    constexpr int kVertices = 5000;
    constexpr int kEdges = 25000;
    form2.CheckBox1->setChecked(true);
    form2.Edit1->setText(QString::number(kVertices));
    form1.SpeedButton1Click(nullptr);
    std::mt19937 random(42);
    std::uniform_int_distribution<int> vertex(0, kVertices - 1);
    std::uniform_int_distribution<int> weight(-1000, 1000);
    for (int edges = 0; edges < kEdges;) {
        const int a = vertex(random);
        const int b = vertex(random);
        const int w = weight(random);
        if (a == b || w == 0 || state.WeightMatrix[a][b] != 0)
            continue;
        state.WeightMatrix[a][b] = state.WeightMatrix[b][a] = w;
        ++edges;
    }
    form1.DrawGraph();

    GraphHistory& history = form1.History();
    const std::size_t bytesBefore = history.Bytes();
    const std::size_t matrixBefore = history.MatrixBytes();
    QElapsedTimer timer;
    timer.start();
    form1.N2Click(nullptr);
    const double newGraphMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    std::printf("F1 at %d vertices, %d edges, recorded: %.1f ms\n", kVertices, kEdges, newGraphMs);
    std::printf("the step holds %.2f MB, of which matrix cells %.2f MB (goal < 2 MB)\n",
                static_cast<double>(history.Bytes() - bytesBefore) / 1e6,
                static_cast<double>(history.MatrixBytes() - matrixBefore) / 1e6);

    // Undo brings back 5000 markers and the matrix, then redraws; redo empties the graph again.
    // The redraw, the same DrawGraph as after a load or a drag, and the repaint of 5000 markers are
    // timed on their own as well.
    auto ms = [&] { return static_cast<double>(timer.nsecsElapsed()) / 1e6; };
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> undo, draw, paint, redo;
    for (int run = 0; run < 7; ++run) {
        timer.restart();
        history.Undo();
        (void)form1.Area->Picture();   // ends the painter: the drawing is complete
        undo.push_back(ms());
        timer.restart();
        QApplication::processEvents();
        paint.push_back(ms());
        timer.restart();
        form1.DrawGraph();
        (void)form1.Area->Picture();
        draw.push_back(ms());
        timer.restart();
        history.Redo();
        QApplication::processEvents();
        redo.push_back(ms());
    }
    const double undoMs = median(undo);
    const double drawMs = median(draw);
    std::printf("undo of that F1: %.1f ms (goal < 500 ms), of which the full redraw (DrawGraph, %d segments) "
                "%.1f ms and bringing the graph back %.1f ms; then the window's repaint %.1f ms; redo %.1f ms\n",
                undoMs, 2 * kEdges, drawMs, undoMs - drawMs, median(paint), median(redo));
    return 0;
}
