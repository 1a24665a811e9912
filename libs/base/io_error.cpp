#include "base/io_error.h"

#include <fmt/format.h>

#include <cstring>

namespace base {

std::string os_error_text(int code) {
    char buffer[256];
    // GNU strerror_r: returns the message, which may or may not be in buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, code);
}

IoError io_error_from_errno(int code) {
    return IoError{code, os_error_text(code)};
}

IoError io_error(std::string message) {
    return IoError{0, std::move(message)};
}

} // namespace base
