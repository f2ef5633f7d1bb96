// SPDX-License-Identifier: MIT
#pragma once
// How far this process's resident memory rose while some work ran, from the kernel's high-water
// mark, which is reset first (Linux 4.0 on) so that earlier work does not hide the figure. A check
// of what a piece of work allocates, not of how long it takes.
#include <algorithm>
#include <fstream>
#include <string>

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
inline long StatusKiB(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Runs work and gives the rise of the resident peak over what was resident before, in KiB; -1
// where the kernel keeps no resettable peak.
template <class Work>
long PeakRiseKiB(Work&& work)
{
    {
        std::ofstream reset("/proc/self/clear_refs");
        reset << "5";
        reset.flush();
        if (!reset.good())
            return -1;
    }
    const long before = StatusKiB("VmRSS");
    work();
    const long peak = StatusKiB("VmHWM");
    // The kernel's counts lag a little, so a rise of nothing can read as a few KiB below zero,
    // which must not pass for "no peak kept".
    return before < 0 || peak < 0 ? -1 : std::max(0L, peak - before);
}
