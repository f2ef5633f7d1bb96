// SPDX-License-Identifier: MIT
#pragma once
// Qt's global thread pool held busy, as it is when no thread can be made: any task handed to it
// waits. The pool frees itself after a minute, so a call that waits for it still returns, and
// Free() then tells that something did.
#include "Sanitizers.h"

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

// Under ThreadSanitizer the pool's own hand-overs, inside the uninstrumented Qt, show as races: tests
// that hold the pool busy are for the other builds.
constexpr bool kPoolBlockable = !kUnderThreadSanitizer;

class BlockedPool {
public:
    BlockedPool()
        : pool_(*QThreadPool::globalInstance())
        , saved_(pool_.maxThreadCount())
    {
        pool_.setMaxThreadCount(1);
        pool_.start([state = state_] {
            std::unique_lock lock(state->mutex);
            state->waitedFor = !state->changed.wait_for(lock, std::chrono::seconds(60), [&] { return state->free; });
        });
    }
    BlockedPool(const BlockedPool&) = delete;
    BlockedPool& operator=(const BlockedPool&) = delete;
    ~BlockedPool() { Free(); }

    // Frees the pool; false when it had to free itself because a call waited for it.
    bool Free()
    {
        {
            const std::lock_guard lock(state_->mutex);
            state_->free = true;
        }
        state_->changed.notify_all();
        pool_.waitForDone();
        pool_.setMaxThreadCount(saved_);
        const std::lock_guard lock(state_->mutex);
        return !state_->waitedFor;
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool free = false;
        bool waitedFor = false;
    };
    QThreadPool& pool_;
    const int saved_;
    const std::shared_ptr<State> state_ = std::make_shared<State>();
};
