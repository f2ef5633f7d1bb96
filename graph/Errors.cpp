// SPDX-License-Identifier: MIT
#include "Errors.h"

#include <cerrno>

namespace plexaro {

namespace {

std::string InOutMessage(int code)
{
    switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

} // namespace

Exception::Exception(const std::string& message)
    : std::runtime_error(message)
    , message_(std::make_shared<const std::string>(message))
{
}

EInOutError::EInOutError(int code, int systemError)
    : Exception(InOutMessage(code))
    , ErrorCode(code)
    , SystemError(systemError)
{
}

int WindowsCodeFromErrno(int err)
{
    switch (err) {
    case ENOENT: return 2;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case EBADF: return 6; // invalid handle
    case ENOMEM: return 8; // not enough memory
    case EXDEV: return 17; // not the same device
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM: return 21; // device not ready
    case ETXTBSY:
    case EBUSY: return 32; // sharing violation
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EDEADLK: return 33; // lock violation
    case ENOSYS:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
        return 50; // not supported
    case EEXIST: return 80; // file exists
    case EINVAL: return 87; // invalid parameter
    case EPIPE: return 109; // broken pipe
    case ENOSPC:
    case EDQUOT: return 112; // disk full
    case EILSEQ: return 123; // invalid name: the file system refuses a byte of it
    case ENOTEMPTY: return 145; // folder not empty
    case EFBIG:
    case EOVERFLOW: return 223; // file too large: to write, or for the offsets of the call
    case EINTR:
    case ECANCELED: return 995; // operation aborted
    case EIO:
        // A device error: its own number, so it never reads as "File access denied".
        return 1117;
    case ENETDOWN:
    case ENETUNREACH: return 1231; // network unreachable
    case EHOSTDOWN:
    case EHOSTUNREACH: return 1232; // host unreachable
    case ETIMEDOUT: return 1460; // timeout
    default:
        // Linux numbers mean other things in the Windows numbering, and some reach the rows of
        // their own (3, 4, 100, 101, 106): report a general failure instead.
        return 31;
    }
}

void ThrowErrno(int err)
{
    throw EInOutError(WindowsCodeFromErrno(err), err);
}

} // namespace plexaro
