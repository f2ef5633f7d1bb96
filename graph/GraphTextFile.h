// SPDX-License-Identifier: MIT
#pragma once
// The graph text file: the vertex count, then one line per matrix column, every number followed by
// one space, every line ended by CR LF.
#include "FileSystem.h"
#include "GraphState.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace plexaro {

// Writes the matrix as graph text through SafeFile, with its rules for the place and the old file.
// Failure: EInOutError.
void SaveGraph(const WeightMatrixT& m, const std::string& path = "Graph.txt");

// Runs job(i) for every i from 0 to count - 1, possibly several at once on other threads, in any
// order, and returns when all are done. A job does not throw.
using JobRunner = std::function<void(std::size_t count, const std::function<void(std::size_t i)>& job)>;

// Reads the numbers of a graph text file, one at a time or many at once.
class GraphTextReader {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // The longest number text; a longer run of non-separator bytes is cut into several texts.
    static constexpr std::size_t kMaxToken = 32;

    // Opens the file for reading; failure: EInOutError (2 when it does not exist, 3 when its folder
    // does not, 5 for a folder).
    // The reads go through files, which must outlive the reader.
    explicit GraphTextReader(const std::string& path = "Graph.txt", const FileSystem& files = SystemFiles());
    ~GraphTextReader();
    GraphTextReader(const GraphTextReader&) = delete;
    GraphTextReader& operator=(const GraphTextReader&) = delete;

    // The next number. Past the end of the data (end of file or byte 26) always 0.
    // Failure: EInOutError 106 for a text that is not integer text, or the code of a read error.
    std::int32_t NextNumber();
    // The next `count` numbers into out, exactly as `count` calls of NextNumber would give them, and
    // reading no more of the file than they would. `delivered` tells how many are in out, also when
    // it throws the failure NextNumber would have thrown for the number after them; out beyond
    // them is left as it was. A large stretch of text is parsed in parts through `run` (none: on this
    // thread).
    void ReadNumbers(std::int32_t* out, std::size_t count, std::size_t& delivered, const JobRunner& run = {});
    // Closes the file; failure: EInOutError.
    void Finish();

private:
    bool Refill();
    std::int32_t SlowToken(std::size_t have);
    void CloseQuietly() noexcept;
    void TakeBuffered(std::int32_t* out, std::size_t count, std::size_t& delivered, const JobRunner& run, bool plain);
    bool ReadOn(std::int32_t* out, std::size_t count, std::size_t& delivered, const JobRunner& run);
    bool Append();
    void Grow();

    const FileSystem* files_;
    int fd_ = -1;
    bool eof_ = false; // read(2) said end of file, or the file is closed
    bool done_ = false; // the data has ended: every further number is 0
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::unique_ptr<std::int32_t[]> parts_; // the numbers of a stretch parsed in parts, before they go out
    std::size_t partsSize_ = 0;
    // When the buffer from pos_ on is plain decimal: the texts before each of its parts, and all
    // those complete in it.
    std::vector<std::size_t> plainRuns_;
    std::size_t plainTexts_ = 0;
};

} // namespace plexaro
