// Texts in the debug form that log lines and error messages show.
#pragma once

#include <string>
#include <string_view>

namespace base {

// A text in the debug form of a string: in double quotes, with quotes,
// backslashes and control characters escaped ("\n", "\u{7f}"); invalid UTF-8
// becomes U+FFFD.
std::string quote_debug(std::string_view text);

} // namespace base
