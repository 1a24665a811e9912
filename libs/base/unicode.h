// UTF-8 decoding and the Unicode properties the text formats rely on (ICU).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step of UTF-8 decoding at `pos`. An invalid sequence yields
// U+FFFD with `valid` false and `length` covering its maximal subpart
// (at least one byte), so that lossy decoding replaces each maximal subpart
// with one U+FFFD.
struct Utf8Step {
    char32_t code_point;
    std::size_t length;
    bool valid;
};
Utf8Step decode_utf8(std::string_view text, std::size_t pos);

bool is_valid_utf8(std::string_view text);
std::string utf8_lossy(std::string_view text);
// The first `max_bytes` bytes of `text` (all of it when shorter), moved back
// to the start of a character when the cut would fall inside one: the bytes
// of a UTF-8 sequence are kept all together or not at all.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);
// Cuts `text` to utf8_prefix(text, max_bytes), giving back the memory a
// longer text held; whether it was longer.
bool cut_utf8(std::string& text, std::size_t max_bytes);
void append_utf8(std::string& out, char32_t code_point);

bool is_white_space(char32_t c);         // White_Space
bool is_pattern_white_space(char32_t c); // Pattern_White_Space
bool is_xid_start(char32_t c);
bool is_xid_continue(char32_t c);
bool is_alphabetic(char32_t c);   // Alphabetic
bool is_alphanumeric(char32_t c); // Alphabetic, or general category Nd, Nl or No
bool is_grapheme_extend(char32_t c);
bool is_default_ignorable(char32_t c); // Default_Ignorable_Code_Point
bool is_format(char32_t c);            // general category Cf
bool is_unassigned(char32_t c);        // general category Cn
bool is_private_use(char32_t c);       // general category Co

// Full Unicode lower-casing in the root locale (final sigma included); an
// invalid UTF-8 sequence becomes U+FFFD.
std::string unicode_lowercase(std::string_view text);

// ASCII-only case mapping: other bytes pass through unchanged.
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}
constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}
std::string ascii_lowercase(std::string_view text);
std::string ascii_uppercase(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

} // namespace base
