// SPDX-License-Identifier: MIT
#pragma once
// A file system whose calls are stand-ins where a test gives one, so that it can make the disk fail.
#include "FileSystem.h"

#include <cstddef>

#include <sys/types.h>

struct StandInFiles : plexaro::FileSystem {
    using ReadFn = ssize_t (*)(int fd, void* data, std::size_t size);

    explicit StandInFiles(ReadFn r = nullptr)
        : read(r)
    {
    }

    ssize_t Read(int fd, void* data, std::size_t size) const override
    {
        return read ? read(fd, data, size) : FileSystem::Read(fd, data, size);
    }

    ReadFn read;
};
