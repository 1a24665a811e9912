// The engine phoneme inventory: the 40 phoneme texts that a planned phone's
// `phone` and an engine row's `phoneme` may hold. Matched exactly ("n" and
// "N" are two entries).
#pragma once

#include <array>
#include <string_view>

namespace language_protocol {

inline constexpr std::array<std::string_view, 40> kEnginePhonemes{
    "a",  "b", "br", "by",  "ch", "cl", "d",  "dy", "e",  "f", "g", "gy",  "h",  "hy",
    "i",  "j", "k",  "ky",  "m",  "my", "n",  "N",  "ny", "o", "p", "pau", "py", "r",
    "ry", "s", "sh", "sil", "t",  "ts", "ty", "u",  "v",  "w", "y", "z"};

// True when `phoneme` equals one of the 40 entries.
bool is_engine_phoneme(std::string_view phoneme);

} // namespace language_protocol
