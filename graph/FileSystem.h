// SPDX-License-Identifier: MIT
#pragma once
// The system calls the file layer makes on a file it has opened, taken through one object so that
// a caller can hand in another (say one whose disk fails). One virtual call per system call, never
// per byte.
#include <cstddef>

#include <sys/types.h>

namespace plexaro {

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // As read(2).
    virtual ssize_t Read(int fd, void* data, std::size_t size) const;
};

// The one that calls the system.
const FileSystem& SystemFiles();

} // namespace plexaro
