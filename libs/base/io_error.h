// An operating-system error as a value, with the text users see.
#pragma once

#include <string>
#include <system_error>

namespace base {

struct IoError {
    int code = 0;        // errno, or 0 when the error has no OS code
    std::string message; // "No such file or directory (os error 2)"

    friend bool operator==(const IoError&, const IoError&) = default;
};

// The system's description of errno `code` followed by " (os error N)".
std::string os_error_text(int code);
inline std::string os_error_text(const std::error_code& error) {
    return os_error_text(error.value());
}
IoError io_error_from_errno(int code);
// An error with no OS code: the message stands alone.
IoError io_error(std::string message);

} // namespace base
