// SPDX-License-Identifier: MIT
#pragma once
// The vertex picture read anew for each of many markers, on other threads while they are made.
#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

namespace kit {

// The pictures of the next `count` markers, each read anew from the file as LoadPictureFile reads
// it. After the first, which is read in turn, the reads are made on other threads while the markers
// are made, each only far enough to see whether the file still begins with the bytes that picture
// came from, which is all it takes to give that picture again; a read no thread has begun when its
// picture is taken is made then, and any read that finds something else is made again in turn by
// LoadPictureFile, which decodes it or throws its failure.
class PictureReads {
public:
    // Fewer reads left than this are made in turn.
    static constexpr std::size_t kTogether = 32;

    PictureReads(const QString& name, std::size_t count);
    // Waits for the reads under way; those not begun are called off.
    ~PictureReads();
    PictureReads(const PictureReads&) = delete;
    PictureReads& operator=(const PictureReads&) = delete;
    // The next picture; past `count`, LoadPictureFile's.
    QImage Next();

private:
    enum : char { kPending, kReading, kSame, kOther };
    void ReadTogether();
    // Reads for the picture at from_ + k unless some thread has begun to.
    void Claim(std::size_t k, std::vector<char>& buffer);

    QString name_;
    std::size_t count_;
    std::size_t taken_ = 0;
    // The reads made together: for the pictures from from_ on, `together_` of them.
    std::size_t from_ = 0;
    std::size_t together_ = 0;
    std::unique_ptr<std::atomic<char>[]> same_;
    QByteArray utf8_;
    QByteArray cp1251_;
    QByteArray start_;
    QImage picture_;
    std::vector<std::vector<char>> buffers_; // one for each worker, the last for this thread
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

} // namespace kit
