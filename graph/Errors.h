// SPDX-License-Identifier: MIT
#pragma once
// Error types of the graph model. Messages are UTF-8 and are shown to the user as they stand.
#include <memory>
#include <stdexcept>
#include <string>

namespace plexaro {

// Base of every failure the program reports to the user. The message keeps its length, so a NUL
// character taken from a field does not cut it short; what() gives it only up to the first NUL.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message);
    const std::string& Message() const noexcept { return *message_; }

private:
    // Shared, so that copying an exception cannot throw.
    std::shared_ptr<const std::string> message_;
};

// A text that is not integer text.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A failed operation on a file; the message depends on the code alone.
class EInOutError : public Exception {
public:
    // systemError: the errno value behind the code, 0 when the file layer itself failed.
    explicit EInOutError(int code, int systemError = 0);
    int ErrorCode;
    int SystemError;
};

// The Windows error code by which a POSIX errno value is reported to the user.
int WindowsCodeFromErrno(int err);

// Throws the EInOutError of the errno value err.
[[noreturn]] void ThrowErrno(int err);

// The graph would grow beyond what the program holds.
class ETooManyVertices : public Exception {
public:
    using Exception::Exception;
};

} // namespace plexaro
