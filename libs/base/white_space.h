// Unicode white space handling for lyric text, names and ids.
//
// White space is the Unicode White_Space set (tab, line feed, vertical tab,
// form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). Other characters, punctuation and
// hyphens included, are ordinary. Invalid UTF-8 bytes count as ordinary
// characters and are kept as they are.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace base {

// The text without leading and trailing white space.
std::string_view trim_white_space(std::string_view text);

// The maximal runs of non-white-space characters, in order; never empty ones.
std::vector<std::string_view> split_words(std::string_view text);

// The first of those runs that begins at or after byte `from` (a character
// boundary, such as the end of the word before); none when no run does. A
// reader that wants only the first few words of a long text takes them one
// at a time with this and stops there.
std::optional<std::string_view> next_word(std::string_view text, std::size_t from);

// True when the text is empty or holds only white space.
inline bool is_blank(std::string_view text) {
    return trim_white_space(text).empty();
}

} // namespace base
