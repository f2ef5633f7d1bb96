// SPDX-License-Identifier: MIT
// The weight table at size: showing it against a QTableWidget holding one item per cell, "OK" and
// the memory the open table adds, on the offscreen platform.
// Run: build/bench/bench_table
#include "Bench.h"
#include "kit/StringGrid.h"

#include <QTableWidget>

#include <cstdio>
#include <exception>
#include <fstream>
#include <random>
#include <string>

namespace {

// A field of /proc/self/status in kilobytes (VmRSS, VmHWM).
long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Starts a new peak: from here VmHWM counts from the present size.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// `edges` random symmetric edges of weights -1000 to 1000 (0 excepted) among the first n vertices.
void RandomEdges(plexaro::WeightMatrixT& m, int n, int edges, std::mt19937& random)
{
    std::uniform_int_distribution<int> vertex(0, n - 1);
    std::uniform_int_distribution<int> weight(-1000, 999);
    for (int made = 0; made < edges;) {
        const int a = vertex(random);
        const int b = vertex(random);
        if (a == b || m[a][b] != 0)
            continue;
        const int w = weight(random);
        m[a][b] = m[b][a] = w >= 0 ? w + 1 : w;
        ++made;
    }
}

// The plain way: a QTableWidget with one item per cell, filled from the same matrix.
void FillTableWidget(QTableWidget& table, const plexaro::WeightMatrixT& m)
{
    const int n = static_cast<int>(m.size());
    table.clear();
    table.setColumnCount(n);
    table.setRowCount(n);
    QStringList headers;
    for (int k = 1; k <= n; ++k)
        headers << QString::number(k);
    table.setHorizontalHeaderLabels(headers);
    table.setVerticalHeaderLabels(headers);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            table.setItem(r, c, new QTableWidgetItem(QString::number(m[c][r])));
}

} // namespace

int main(int argc, char** argv)
{
    BenchApp app(argc, argv);
    std::mt19937 random(42);

    Windows w;
    w.form1.show();
    TForm3& table = w.form3;

    // 5000 vertices and 25,000 edges, first: the open table's memory, before anything else was
    // allocated and freed at that size.
    w.Create(5000);
    RandomEdges(w.state.WeightMatrix, 5000, 25000, random);
    const long rssBefore = StatusKb("VmRSS");
    ResetPeak();
    const long peakBefore = StatusKb("VmHWM");
    table.show();
    (void)table.grab();
    const long peakAfter = StatusKb("VmHWM");
    const long rssAfter = StatusKb("VmRSS");
    std::printf("open table of 5000 vertices: peak memory +%.1f MB, resident +%.1f MB (goal < 150 MB)\n",
                (peakAfter - peakBefore) / 1024.0, (rssAfter - rssBefore) / 1024.0);

    const int runs = 7;
    // Fresh: the table held before was small, so its memory is new; again: the same size reuses it.
    auto shrink = [&] { table.StringGrid1->FillNumbers(0, {}); };
    const double show5000 = MedianMs(
        runs, [&] { table.FormShow(nullptr); }, shrink);
    const double again5000 = MedianMs(runs, [&] { table.FormShow(nullptr); });
    const double open5000 = MedianMs(
        runs,
        [&] {
            table.show();
            (void)table.grab();
        },
        [&] { table.close(); });
    // Scrolled to the far corner and painted there.
    const double scroll5000 = MedianMs(
        runs,
        [&] {
            table.StringGrid1->scrollToBottom();
            table.StringGrid1->scrollTo(table.StringGrid1->model()->index(4999, 4999));
            (void)table.grab();
        },
        [&] { table.StringGrid1->scrollToTop(); });
    std::printf("5000 vertices: FormShow %.1f ms (goal < 200 ms), again at the same size %.1f ms; hidden to "
                "shown and painted %.1f ms; scrolled to the far corner and painted %.1f ms\n",
                show5000, again5000, open5000, scroll5000);

    // "OK" with 100 typed cells: the walk's store, then the window hidden and the full redraw.
    std::uniform_int_distribution<int> cell(1, 5000);
    auto typeCells = [&] {
        table.show();
        for (int i = 0; i < 100; ++i)
            table.StringGrid1->SetCells(cell(random), cell(random), QString::number(i % 7));
    };
    const double store5000 = MedianMs(
        runs, [&] { table.StoreTable(); }, typeCells);
    const double ok5000 = MedianMs(
        runs,
        [&] {
            table.SpeedButton1Click(nullptr);
            (void)w.form1.Area->Picture();
        },
        typeCells);
    const double redraw5000 = MedianMs(runs, [&] {
        w.form1.DrawGraph();
        (void)w.form1.Area->Picture();
    });
    std::printf("5000 vertices, 25,000 edges, 100 typed cells: OK %.1f ms in all; the table's store %.1f ms "
                "(goal < 200 ms), the closing DrawGraph alone %.1f ms\n",
                ok5000, store5000, redraw5000);
    // A bad text in the last cell: the walk stores every cell before it and draws their lines.
    auto failingOk = [&] {
        try {
            table.SpeedButton1Click(nullptr);
        } catch (const std::exception&) {
        }
    };
    const double failing5000 = MedianMs(runs, failingOk, [&] {
        typeCells();
        table.StringGrid1->SetCells(5000, 5000, QStringLiteral("x"));
    });
    std::printf("5000 vertices, 25,000 edges, a bad text in the last cell: OK stopping there %.1f ms "
                "(goal < 200 ms)\n",
                failing5000);
    table.close();

    // 2000 vertices with every cell nonzero: the failing walk draws four million lines.
    w.form1.NewGraph();
    w.Create(2000);
    std::uniform_int_distribution<int> weight(1, 1000);
    for (int a = 0; a < 2000; ++a)
        for (int b = 0; b <= a; ++b)
            w.state.WeightMatrix[a][b] = w.state.WeightMatrix[b][a] = weight(random);
    const double failingDense = MedianMs(runs, failingOk, [&] {
        table.show();
        table.StringGrid1->SetCells(2000, 2000, QStringLiteral("x"));
    });
    std::printf("2000 vertices, every cell nonzero, a bad text in the last cell: OK stopping there %.1f ms "
                "(goal < 500 ms)\n",
                failingDense);
    table.close();

    // 1000 vertices, 5000 edges: FormShow against one QTableWidgetItem per cell.
    w.form1.NewGraph();
    w.Create(1000);
    RandomEdges(w.state.WeightMatrix, 1000, 5000, random);
    QTableWidget widget;
    std::vector<double> ours, plain;
    for (int i = 0; i < 5; ++i) {
        ours.push_back(MedianMs(
            1, [&] { table.FormShow(nullptr); }, shrink));
        plain.push_back(MedianMs(1, [&] { FillTableWidget(widget, w.state.WeightMatrix); }));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(plain.begin(), plain.end());
    std::printf("1000 vertices: FormShow %.2f ms, QTableWidget with one item per cell %.1f ms, %.0fx faster "
                "(goal >= 20x)\n",
                ours[2], plain[2], plain[2] / ours[2]);
    return 0;
}
