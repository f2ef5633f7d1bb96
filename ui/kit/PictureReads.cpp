// SPDX-License-Identifier: MIT
#include "PictureReads.h"

#include "BitmapFile.h"
#include "WorkShare.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kit {

PictureReads::PictureReads(const QString& name, std::size_t count)
    : name_(name)
    , count_(count)
{
}

PictureReads::~PictureReads()
{
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
}

QImage PictureReads::Next()
{
    const std::size_t i = taken_++;
    if (same_ && i >= from_ && i - from_ < together_) {
        const std::size_t k = i - from_;
        Claim(k, buffers_.back());
        char answer;
        while ((answer = same_[k].load(std::memory_order_acquire)) == kReading)
            std::this_thread::yield();
        if (answer == kSame)
            return picture_;
    }
    QImage picture = LoadPictureFile(name_);
    // The first read made in turn gives the bytes the rest are weighed against.
    if (!same_ && count_ - std::min(count_, taken_) >= kTogether)
        ReadTogether();
    return picture;
}

void PictureReads::Claim(std::size_t k, std::vector<char>& buffer)
{
    char pending = kPending;
    if (!same_[k].compare_exchange_strong(pending, kReading, std::memory_order_acq_rel))
        return;
    // Whatever fails here (memory for the buffer) is left to the read in turn, which reports it.
    bool same = false;
    try {
        same = FileBeginsWith(utf8_, cp1251_, start_, buffer);
    } catch (...) {
    }
    same_[k].store(same ? kSame : kOther, std::memory_order_release);
}

void PictureReads::ReadTogether()
{
    const LastPicture& last = LastLoaded();
    if (last.picture.isNull())
        return;
    picture_ = last.picture;
    start_ = last.bytes;
    utf8_ = name_.toUtf8();
    cp1251_ = Cp1251Spelling(name_);
    // Everything it needs is made before same_ is set, which makes Next use it.
    buffers_.resize(static_cast<std::size_t>(WorkerCount()) + 1);
    auto same = std::make_unique<std::atomic<char>[]>(count_ - taken_);
    from_ = taken_;
    together_ = count_ - taken_;
    same_ = std::move(same);
    for (std::size_t k = 0; k < together_; ++k)
        same_[k].store(kPending, std::memory_order_relaxed);
    // Without a thread of its own, each read is made as its picture is taken.
    try {
        reader_ = std::thread([this] {
            // A failure to share the reads out leaves those not begun to be made in turn.
            try {
                ShareItems(together_, 16, [this](int worker, std::size_t k) {
                    if (!stop_.load(std::memory_order_relaxed))
                        Claim(k, buffers_[static_cast<std::size_t>(worker)]);
                });
            } catch (...) {
            }
        });
    } catch (const std::system_error&) {
    }
}

} // namespace kit
