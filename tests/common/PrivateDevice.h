// SPDX-License-Identifier: MIT
#pragma once
// Devices of a test's own, for pointing the program at "a device in the file's place". The tests run
// as root: a save whose checks went wrong once followed a link to the machine's /dev/null and renamed
// a plain file over it, which broke every other program on the machine. A node made inside the
// test's folder can be replaced at no cost, and a test can then see that it was.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

enum class DeviceKind { Null, Zero };

// Makes `path` (inside the test's folder) a character device that is /dev/null or /dev/zero by its
// numbers. Where no device node may be made or opened there (no CAP_MKNOD, not root, a folder on a
// nodev mount), a FIFO stands in, which the program must refuse as well; the reason is printed.
// Returns true for a device, false for the FIFO.
inline bool MakePrivateDevice(const std::string& path, DeviceKind kind)
{
    ::unlink(path.c_str());
    const dev_t numbers = kind == DeviceKind::Null ? makedev(1, 3) : makedev(1, 5);
    int why = 0;
    if (::mknod(path.c_str(), S_IFCHR | 0666, numbers) != 0) {
        why = errno;
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
        why = errno;
        ::unlink(path.c_str());
    }
    std::fprintf(stderr, "no device node of our own at %s (%s); a FIFO stands in for it\n", path.c_str(),
                 std::strerror(why));
    ::mkfifo(path.c_str(), 0666);
    return false;
}

// True while `path` is still what MakePrivateDevice made there, not replaced by a file.
inline bool IsPrivateDevice(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}
