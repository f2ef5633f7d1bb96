#pragma once
// What the window benchmarks share: a median timer and the three windows over one graph state.
#include "GraphState.h"
#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>

#include <algorithm>
#include <functional>
#include <vector>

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
    TForm1 form1{state, forms};
    TForm2 form2{state, forms};
    TForm3 form3{state, forms};
    Windows()
    {
        forms.Form1 = &form1;
        forms.Form2 = &form2;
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
