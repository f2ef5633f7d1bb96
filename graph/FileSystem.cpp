// SPDX-License-Identifier: MIT
#include "FileSystem.h"

#include <unistd.h>

namespace plexaro {

ssize_t FileSystem::Read(int fd, void* data, std::size_t size) const
{
    // A short count, or -1 with errno set, reaches the caller without a retry.
    return ::read(fd, data, size);
}

const FileSystem& SystemFiles()
{
    // Built once, on the first call, even when threads race.
    static const FileSystem files;
    return files;
}

} // namespace plexaro
