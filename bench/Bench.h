// SPDX-License-Identifier: MIT
#pragma once
// What the window benchmarks share: a median timer and the three windows over one graph state.
#include "GraphState.h"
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
#include <functional>
#include <vector>

inline int& OffscreenUnlessSet(int& argc)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return argc;
}

// The application, on the offscreen platform unless QT_QPA_PLATFORM says otherwise, working in a
// scratch folder that holds the vertex picture.
struct BenchApp {
    BenchApp(int& argc, char** argv)
        : app(OffscreenUnlessSet(argc), argv)
    {
        // The benchmarks save and load graphs of up to 50 MB: never in a folder not their own.
        if (!dir.isValid() || !QDir::setCurrent(dir.path()))
            qFatal("no working folder of the benchmark's own: %s", qPrintable(dir.errorString()));
        QFile::copy(QStringLiteral(PLEXARO_ASSETS "/Вершина.bmp"), QStringLiteral("Вершина.bmp"));
    }
    QApplication app;
    QTemporaryDir dir;
};

// Median of `runs` timings of body, in milliseconds; `before` runs untimed ahead of each.
inline double MedianMs(int runs, const std::function<void()>& body, const std::function<void()>& before = {})
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        if (before)
            before();
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Windows {
    plexaro::GraphState state;
    Forms forms;
    // Wired in the program's order: each window reaches those made before it from its constructor on.
    TForm1 form1{state, forms};
    bool mainWired = (forms.Form1 = &form1, true);
    TForm2 form2{state, forms};
    bool settingsWired = (forms.Form2 = &form2, true);
    TForm3 form3{state, forms};
    Windows()
    {
        forms.Form3 = &form3;
        form2.CheckBox1->setChecked(true);
    }
    // One press of "Создать вершину" making n vertices at random places.
    void Create(int n)
    {
        form2.Edit1->setText(QString::number(n));
        form1.SpeedButton1Click(nullptr);
    }
};
