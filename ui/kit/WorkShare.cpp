// SPDX-License-Identifier: MIT
#include "WorkShare.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <limits.h>
#include <pthread.h>

namespace kit {

namespace {

// The late start of a helper after the calling thread has called it off must find this still there.
// The hand-overs go through the standard library's mutex, which ThreadSanitizer sees (it cannot see
// the futexes inside an uninstrumented Qt).
struct Crew {
    explicit Crew(int helpers)
        : state(new std::atomic<int>[static_cast<std::size_t>(helpers)])
    {
        for (int i = 0; i < helpers; ++i)
            state[i].store(kWaiting);
    }
    static constexpr int kWaiting = 0, kRunning = 1, kCalledOff = 2;
    std::unique_ptr<std::atomic<int>[]> state;
    std::mutex mutex;
    std::condition_variable done;
    int finished = 0;
    // The first failure of any worker, thrown again on the calling thread.
    std::exception_ptr failure;
    // Valid while the calling thread waits; a helper reads it only once it is running.
    const std::function<void(int)>* work = nullptr;

    void Finish(std::exception_ptr failed)
    {
        const std::lock_guard lock(mutex);
        if (failed && !failure)
            failure = std::move(failed);
        ++finished;
        done.notify_one();
    }
};

// The stack of each helper: its work keeps no large data on it. std::thread takes the default
// (ulimit -s, 8 MiB on most systems), and every thread's reservation counts against an
// address-space limit (ulimit -v) long before its pages are used.
constexpr std::size_t kHelperStack = std::size_t(1) << 20;

// Starts a detached thread running body with a stack of kHelperStack; throws std::system_error
// when no thread can be made.
void StartDetached(std::function<void()> body)
{
    auto task = std::make_unique<std::function<void()>>(std::move(body));
    pthread_attr_t attributes;
    if (int error = pthread_attr_init(&attributes); error != 0)
        throw std::system_error(error, std::generic_category());
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attributes, std::max<std::size_t>(kHelperStack, PTHREAD_STACK_MIN));
    pthread_t thread;
    const int error = pthread_create(
        &thread, &attributes,
        [](void* argument) -> void* {
            const std::unique_ptr<std::function<void()>> run(static_cast<std::function<void()>*>(argument));
            (*run)();
            return nullptr;
        },
        task.get());
    pthread_attr_destroy(&attributes);
    if (error != 0)
        throw std::system_error(error, std::generic_category());
    task.release();
}

// Helper threads of our own, made on first need and kept for the program's life, helper i always
// on the same thread, so its mask stays in that thread's cache from one batch to the next. Unlike
// any QThreadPool, which its destructor and ~QCoreApplication wait for without bound (and Qt 6.4's
// global one counts a thread it failed to make as busy), nothing waits for these at exit: the
// object is never destroyed, and stays reachable through its static pointer.
class Helpers {
public:
    static Helpers& Instance()
    {
        static Helpers* const helpers = new Helpers;
        return *helpers;
    }
    // Hands helper `index` the task, making its thread first if need be; false when it cannot be made.
    bool Start(std::size_t index, std::function<void()> task)
    {
        const std::lock_guard lock(mutex_);
        // No thread, or no memory for its place: the caller does the work itself.
        try {
            if (index >= slots_.size())
                slots_.resize(index + 1);
            if (!slots_[index]) {
                auto slot = std::make_unique<Slot>();
                StartDetached([this, at = slot.get()] { Serve(*at); });
                slots_[index] = std::move(slot);
            }
            slots_[index]->tasks.push_back(std::move(task));
        } catch (const std::exception&) {
            return false;
        }
        slots_[index]->ready.notify_one();
        return true;
    }

private:
    struct Slot {
        std::condition_variable ready;
        std::deque<std::function<void()>> tasks;
    };
    void Serve(Slot& slot)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            slot.ready.wait(lock, [&] { return !slot.tasks.empty(); });
            std::function<void()> task = std::move(slot.tasks.front());
            slot.tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
        }
    }
    std::mutex mutex_;
    std::vector<std::unique_ptr<Slot>> slots_;
};

} // namespace

std::vector<bool> ShareOut(int helpers, const std::function<void(int worker)>& work)
{
    helpers = std::max(helpers, 0);
    auto crew = std::make_shared<Crew>(helpers);
    crew->work = &work;
    for (int i = 0; i < helpers; ++i) {
        const bool started = Helpers::Instance().Start(static_cast<std::size_t>(i), [crew, i] {
            int waiting = Crew::kWaiting;
            if (!crew->state[i].compare_exchange_strong(waiting, Crew::kRunning))
                return;
            std::exception_ptr failed;
            try {
                (*crew->work)(i + 1);
            } catch (...) {
                failed = std::current_exception();
            }
            crew->Finish(std::move(failed));
        });
        // No more threads to be had: those not made stay waiting and are called off below.
        if (!started)
            break;
    }
    std::exception_ptr failed;
    try {
        work(0);
    } catch (...) {
        failed = std::current_exception();
    }
    // What no helper has begun by now is done: those still waiting are called off, and only those
    // running are waited for, even after a failure here, since they use the caller's data. A helper
    // slow to start or never made thus holds nothing up.
    std::vector<bool> ran(static_cast<std::size_t>(helpers) + 1, false);
    ran[0] = true;
    int running = 0;
    for (int i = 0; i < helpers; ++i) {
        int waiting = Crew::kWaiting;
        if (!crew->state[i].compare_exchange_strong(waiting, Crew::kCalledOff)) {
            ran[static_cast<std::size_t>(i) + 1] = true;
            ++running;
        }
    }
    std::unique_lock lock(crew->mutex);
    crew->done.wait(lock, [&] { return crew->finished == running; });
    if (!failed)
        failed = crew->failure;
    lock.unlock();
    if (failed)
        std::rethrow_exception(failed);
    return ran;
}

void ShareItems(std::size_t count, std::size_t chunk, const std::function<void(int worker, std::size_t i)>& job)
{
    // One share is this thread's alone: waking the helpers for it costs more than it.
    if (count <= std::max<std::size_t>(chunk, 1)) {
        for (std::size_t i = 0; i < count; ++i)
            job(0, i);
        return;
    }
    Shares shares(count, std::max<std::size_t>(chunk, 1));
    ShareOut(WorkerCount() - 1, [&](int worker) {
        for (std::size_t from, to; shares.Take(worker, from, to);)
            for (std::size_t i = from; i < to; ++i)
                job(worker, i);
    });
}

int WorkerCount()
{
    if (WorkerCountForTesting > 0)
        return WorkerCountForTesting;
    return std::max(1, QThread::idealThreadCount());
}

} // namespace kit
