/*
 * Decodes, checks, cuts and writes UTF-8 and classifies characters. One decoder reports a code
 * point, a length and a validity flag for each step; the validity check and the lossy copy both
 * advance by that length, so they agree on where ill-formed bytes end. Character properties come
 * from ICU except where a short range test gives the answer, and the ASCII case functions work
 * byte by byte.
 */
#include "base/unicode.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace base {

// Needs pos < text.size(), since the first byte is read unchecked. A failed step still covers at
// least one byte, so a caller that adds the length moves on, and it ends before the byte that did
// not fit, which may begin a character: E2 82 41 gives length 2 and leaves 41 for the next step.
Utf8Step decode_utf8(std::string_view text, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        return {b0, 1, true};
    }
    // Sequence length and the range allowed for the second byte, which is
    // where overlong forms, surrogates and values past U+10FFFF are excluded.
    std::size_t need;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp;
    // C0 and C1 could only spell values below U+0080, so they fail in the last branch, together
    // with stray continuation bytes and F5 to FF.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) {
            lo = 0xA0;
        } else if (b0 == 0xED) {
            // ED A0 would begin the surrogates, at U+D800.
            hi = 0x9F;
        }
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) {
            lo = 0x90;
        } else if (b0 == 0xF4) {
            // F4 90 would already be U+110000.
            hi = 0x8F;
        }
    } else {
        return {kReplacementCharacter, 1, false};
    }
    std::size_t i = pos + 1;
    for (std::size_t k = 0; k < need; ++k, ++i) {
        if (i >= text.size()) {
            return {kReplacementCharacter, i - pos, false};
        }
        unsigned char b = byte(i);
        unsigned char low = k == 0 ? lo : 0x80;
        unsigned char high = k == 0 ? hi : 0xBF;
        if (b < low || b > high) {
            return {kReplacementCharacter, i - pos, false};
        }
        // Six more bits for each continuation byte: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, need + 1, true};
}

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        // Thirty-two ASCII bytes at a time: most text is ASCII.
        if (pos + 32 <= text.size()) {
            std::uint64_t words[4];
            // Copied because the text need not be aligned for 64-bit reads. The mask tests the top
            // bit of each byte, so byte order does not matter.
            std::memcpy(words, text.data() + pos, 32);
            if (((words[0] | words[1] | words[2] | words[3]) & 0x8080808080808080u) == 0) {
                pos += 32;
                continue;
            }
        }
        if (static_cast<unsigned char>(text[pos]) < 0x80) {
            ++pos;
            continue;
        }
        Utf8Step step = decode_utf8(text, pos);
        if (!step.valid) {
            return false;
        }
        pos += step.length;
    }
    return true;
}

std::string utf8_lossy(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        Utf8Step step = decode_utf8(text, pos);
        if (step.valid) {
            out.append(text.substr(pos, step.length));
        } else {
            // One replacement for each failed step, not for each byte: E2 82 41 becomes one
            // replacement and an A.
            append_utf8(out, kReplacementCharacter);
        }
        pos += step.length;
    }
    return out;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes) {
    std::size_t end = std::min(max_bytes, text.size());
    // Steps back while the first byte left out is a continuation byte, so that no character is
    // split: 61 C3 A9 cut to 2 bytes keeps only 61. When the whole text fits, text[end] is not
    // read.
    while (end > 0 && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

bool cut_utf8(std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return false;
    }
    // A copy of the prefix swapped in, so that the long text's memory goes
    // with the copy (an assignment of a short text would keep it).
    std::string prefix(utf8_prefix(text, max_bytes));
    text.swap(prefix);
    return true;
}

// The caller must pass a Unicode scalar value; surrogates and values past U+10FFFF are not checked
// for here. U+00E9 takes the two-byte branch: 0xC0 | 0x03 and 0x80 | 0x29 give C3 A9.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

namespace {

bool has(char32_t c, UProperty property) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), property) != 0;
}
int8_t category(char32_t c) {
    return u_charType(static_cast<UChar32>(c));
}

} // namespace

bool is_white_space(char32_t c) {
    // The whole White_Space set, which has stayed as it is since Unicode 6.3:
    // a lyric text asks for every character of it, most of them letters.
    if (c < 0x80) { // tab to carriage return, and space
        return (c >= 0x09 && c <= 0x0D) || c == 0x20;
    }
    // No white space lies between U+00A0 and U+1680, so Latin, Greek and Cyrillic letters are
    // settled here.
    if (c < 0x1680) {
        return c == 0x85 || c == 0xA0;
    }
    return c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}
bool is_pattern_white_space(char32_t c) {
    return has(c, UCHAR_PATTERN_WHITE_SPACE);
}
bool is_xid_start(char32_t c) {
    return has(c, UCHAR_XID_START);
}
bool is_xid_continue(char32_t c) {
    return has(c, UCHAR_XID_CONTINUE);
}
bool is_grapheme_extend(char32_t c) {
    return has(c, UCHAR_GRAPHEME_EXTEND);
}
bool is_default_ignorable(char32_t c) {
    return has(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool is_alphabetic(char32_t c) {
    if (c < 0x80) { // the ASCII letters are its only alphabetic characters
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }
    return has(c, UCHAR_ALPHABETIC);
}

bool is_alphanumeric(char32_t c) {
    if (has(c, UCHAR_ALPHABETIC)) {
        return true;
    }
    int8_t cat = category(c);
    // Adds numbers that are not alphabetic, such as 7 and the superscript two.
    return cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER;
}

bool is_format(char32_t c) {
    return category(c) == U_FORMAT_CHAR;
}
bool is_unassigned(char32_t c) {
    return category(c) == U_UNASSIGNED;
}
bool is_private_use(char32_t c) {
    return category(c) == U_PRIVATE_USE_CHAR;
}

std::string unicode_lowercase(std::string_view text) {
    // The length is capped because ICU counts in 32-bit integers; bytes past INT32_MAX are left
    // out of the result.
    icu::UnicodeString wide = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
    wide.toLower(icu::Locale::getRoot());
    std::string out;
    wide.toUTF8String(out);
    return out;
}

std::string ascii_lowercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_lower(c);
    }
    return out;
}

std::string ascii_uppercase(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = ascii_upper(c);
    }
    return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    // Case folding here maps one byte to one byte, so texts of different sizes cannot match.
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) {
            return false;
        }
    }
    return true;
}

} // namespace base
