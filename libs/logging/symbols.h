// Decorative symbol characters (arrows, check marks, box drawing, emoji, ...)
// that log lines leave out, and the filters that remove them.
#pragma once

#include <string>
#include <string_view>

namespace logging {

// Whether `c` is a decorative symbol: U+00A2..U+00A9, U+00AB..U+00BB, U+00D7,
// U+00F7, U+2022, U+2026, U+20A0..U+20CF, U+2100..U+214F, U+2190..U+243F,
// U+2500..U+27FF, U+2900..U+2BFF or U+1F000..U+1FAFF.
bool is_symbol(char32_t c);

// `text` (UTF-8) without its decorative symbols.
std::string filter_symbols(std::string_view text);

// A log line as written: valid UTF-8 loses its decorative symbols (line
// breaks and everything else kept); otherwise each invalid sequence becomes
// U+FFFD and nothing is removed.
std::string filter_log_symbols(std::string_view bytes);

} // namespace logging
