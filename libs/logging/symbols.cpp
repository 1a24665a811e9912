/*
 * Removes decorative characters by decoding UTF-8 one code point at a time and copying the bytes
 * of those outside a fixed table. Pure ASCII text, the common case, is returned as a copy without
 * decoding.
 */
#include "logging/symbols.h"

#include "base/unicode.h"

#include <algorithm>

namespace logging {

namespace {

bool all_ascii(std::string_view text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
    // the cast.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool is_symbol(char32_t c) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    // Both ends are inclusive. U+00AA lies between two ranges and is kept.
    static constexpr Range kRanges[] = {
        {0x00A2, 0x00A9}, {0x00AB, 0x00BB}, {0x00D7, 0x00D7}, {0x00F7, 0x00F7},
        {0x2022, 0x2022}, {0x2026, 0x2026}, {0x20A0, 0x20CF}, {0x2100, 0x214F},
        {0x2190, 0x243F}, {0x2500, 0x27FF}, {0x2900, 0x2BFF}, {0x1F000, 0x1FAFF},
    };
    for (const Range& range : kRanges) {
        if (c >= range.first && c <= range.last) {
            return true;
        }
    }
    return false;
}

std::string filter_symbols(std::string_view text) {
    if (all_ascii(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        // Undecodable bytes are copied unchanged, not dropped.
        if (!step.valid || !is_symbol(step.code_point)) {
            out.append(text.substr(pos, step.length));
        }
        pos += step.length;
    }
    return out;
}

std::string filter_log_symbols(std::string_view bytes) {
    if (all_ascii(bytes)) {
        return std::string(bytes);
    }
    if (!base::is_valid_utf8(bytes)) {
        return base::utf8_lossy(bytes);
    }
    return filter_symbols(bytes);
}

} // namespace logging
