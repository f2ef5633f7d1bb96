// SPDX-License-Identifier: MIT
#pragma once
// The graph text file: the vertex count, then one line per matrix column, every number followed by
// one space, every line ended by CR LF.
#include "GraphState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <sys/types.h>

namespace plexaro {

// Writes the matrix as graph text through SafeFile, with its rules for the place and the old file.
// Failure: EInOutError.
void SaveGraph(const WeightMatrixT& m, const std::string& path = "Graph.txt");

// Reads the numbers of a graph text file one at a time.
class GraphTextReader {
public:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    // The longest number text; a longer run of non-separator bytes is cut into several texts.
    static constexpr std::size_t kMaxToken = 32;

    // Opens the file for reading; failure: EInOutError (2 when it does not exist, 3 when its folder
    // does not, 5 for a folder).
    explicit GraphTextReader(const std::string& path = "Graph.txt");
    ~GraphTextReader();
    GraphTextReader(const GraphTextReader&) = delete;
    GraphTextReader& operator=(const GraphTextReader&) = delete;

    // The next number. Past the end of the data (end of file or byte 26) always 0.
    // Failure: EInOutError 106 for a text that is not integer text, or the code of a read error.
    std::int32_t NextNumber();
    // Closes the file; failure: EInOutError.
    void Finish();

private:
    bool Refill();
    std::int32_t SlowToken(std::size_t have);
    void CloseQuietly() noexcept;

    int fd_ = -1;
    bool eof_ = false; // read(2) said end of file, or the file is closed
    bool done_ = false; // the data has ended: every further number is 0
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

namespace detail {
// A stand-in for read(2) so tests can make the disk fail; nullptr restores the system call. The
// writer's stand-ins are in SafeFile.h.
using ReadFn = ssize_t (*)(int fd, void* data, size_t size);
void SetReadForTesting(ReadFn fn);
} // namespace detail

} // namespace plexaro
