// SPDX-License-Identifier: MIT
#pragma once
// How many of this process's descriptors are open on a file. A save renames a new file over the old
// one, which works even while the old one is held open, so "saving works afterwards" proves nothing
// about whether a reader let go of its file: ask the process's descriptor table instead.
#include <filesystem>
#include <system_error>

inline int OpenDescriptorsOn(const std::filesystem::path& file)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(fs::absolute(file), ec);
    int count = 0;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(fd.path(), linkError);
        if (!linkError && target == wanted)
            ++count;
    }
    return count;
}
