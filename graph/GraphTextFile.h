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

// Writes the matrix as graph text. The old file stays as it was until the new one is complete on
// disk, unless its folder takes no new file: then the file is rewritten in place. A symbolic link
// is written through and stays a link; the file keeps its owner, group and mode where it can.
// A file with no write bit is read-only and is not replaced. Failure: EInOutError.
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
    bool eof_ = false;   // read(2) said end of file, or the file is closed
    bool done_ = false;  // the data has ended: every further number is 0
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// The Windows error code by which a POSIX errno value is reported to the user.
int WindowsCodeFromErrno(int err);

namespace detail {
// Stand-ins for system calls so tests can make the disk fail; nullptr restores the system call.
using WriteFn = ssize_t (*)(int fd, const void* data, size_t size);
using ReadFn = ssize_t (*)(int fd, void* data, size_t size);
using CloseFn = int (*)(int fd);
// The open(2) that makes the new file beside the target on save.
using CreateFn = int (*)(const char* path, int flags, mode_t mode);
void SetWriteForTesting(WriteFn fn);
void SetReadForTesting(ReadFn fn);
void SetCloseForTesting(CloseFn fn);
void SetCreateTempForTesting(CreateFn fn);
} // namespace detail

} // namespace plexaro
