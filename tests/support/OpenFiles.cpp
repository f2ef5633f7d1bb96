// SPDX-License-Identifier: MIT
#include "OpenFiles.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

// Calls `each` with the target of every open descriptor; a descriptor closed meanwhile is skipped.
template <typename Each>
void ForEachDescriptor(Each each)
{
    std::error_code ec;
    for (const fs::directory_entry& fd : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(fd.path(), linkError);
        if (!linkError)
            each(target);
    }
}

} // namespace

int OpenDescriptors()
{
    int count = 0;
    ForEachDescriptor([&](const fs::path&) { ++count; });
    return count;
}

int OpenDescriptorsOn(const fs::path& file)
{
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(fs::absolute(file), ec);
    int count = 0;
    ForEachDescriptor([&](const fs::path& target) { count += target == wanted ? 1 : 0; });
    return count;
}
