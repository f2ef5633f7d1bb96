#pragma once
// Error types of the graph model. Messages are UTF-8 and are shown to the user as they stand.
#include <stdexcept>
#include <string>

namespace plexaro {

// Base of every failure the program reports to the user.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that is not integer text.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A failed operation on the graph text file; the message depends on the code alone.
class EInOutError : public Exception {
public:
    explicit EInOutError(int code);
    int ErrorCode;
};

// The graph would grow beyond what the program holds.
class ETooManyVertices : public Exception {
public:
    using Exception::Exception;
};

} // namespace plexaro
