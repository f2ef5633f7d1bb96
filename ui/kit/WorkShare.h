// SPDX-License-Identifier: MIT
#pragma once
// The program's own helper threads, sharing out a large job among them and the calling thread: the
// drawing of lines, the picture reader's rows and the windows' pictures all go through here.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace kit {

// How many threads a large job is shared out among (ShareOut, ShareItems), the calling one included.
int WorkerCount();
// For tests: when above 0, the count WorkerCount gives.
inline int WorkerCountForTesting = 0;

// Runs work(0) on the calling thread and work(1) to work(helpers) on helper threads of our own,
// kept for the program's life and never waited for at its exit, and returns which of them ran.
// Each must take its share from a common store (Shares) until none is left: a helper that has not
// started by the time the calling thread has finished never runs, and one whose thread cannot be
// made is not waited for, so the whole job is done even when no thread can be started (a process
// limit). The first exception of any worker is thrown again here, once every helper that ran is done.
std::vector<bool> ShareOut(int helpers, const std::function<void(int worker)>& work);

// The items 0 to count - 1 of a job, taken a chunk at a time by whichever worker asks first.
class Shares {
public:
    Shares(std::size_t count, std::size_t chunk)
        : count_(count)
        , chunk_(chunk)
    {
    }
    // The next chunk, [from, to); false when none is left.
    bool Take(int worker, std::size_t& from, std::size_t& to)
    {
        from = next_.fetch_add(chunk_, std::memory_order_relaxed);
        const bool taken = from < count_;
        to = taken ? std::min(count_, from + chunk_) : from;
        if (onTake)
            onTake(worker, taken);
        return taken;
    }
    // For tests: called on the worker's thread after each Take, to order the workers' takes.
    using TakeHook = void (*)(int worker, bool taken);
    static inline TakeHook onTake = nullptr;

private:
    const std::size_t count_;
    const std::size_t chunk_;
    std::atomic<std::size_t> next_{0};
};

// Runs job(worker, i) for every i from 0 to count - 1, taken `chunk` at a time by the calling thread
// (worker 0) and the helpers of ShareOut (workers 1 to WorkerCount() - 1), in no set order, and
// returns when all are done.
void ShareItems(std::size_t count, std::size_t chunk, const std::function<void(int worker, std::size_t i)>& job);

} // namespace kit
