/*
 * Turns the raw bytes of a MusicXML file into UTF-8 text. The first bytes decide whether UTF-16 is
 * tried; if that decoding fails, the same bytes are checked as UTF-8, with a byte-order mark
 * removed. Input that fits neither ends in an error naming the first bad byte.
 */
#include "editor/im_export/musicxml/musicxml_text.h"

#include "base/unicode.h"

#include <fmt/format.h>
#include <optional>
#include <string_view>

namespace editor::im_export {

namespace {

// Gives nothing when a surrogate has no partner, which lets the caller go on to UTF-8.
std::optional<std::string> decode_utf16(std::span<const std::uint8_t> bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size() / 2 + bytes.size() / 4);
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) -> char16_t {
        const std::uint8_t a = bytes[2 * i];
        const std::uint8_t b = bytes[2 * i + 1];
        return static_cast<char16_t>(little_endian ? (b << 8) | a : (a << 8) | b);
    };
    std::size_t i = 0;
    // The caller has skipped the mark it recognised, so this drops a second one.
    if (units > 0 && unit(0) == 0xFEFF) {
        i = 1;
    }
    for (; i < units; ++i) {
        const char16_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units) {
                return std::nullopt;
            }
            const char16_t low = unit(i + 1);
            if (low < 0xDC00 || low > 0xDFFF) {
                return std::nullopt;
            }
            // Joins ten bits from each half: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            // The extra step of i passes the low half.
            base::append_utf8(out, 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            base::append_utf8(out, u);
        }
    }
    return out;
}

} // namespace

std::expected<std::string, std::string> decode_musicxml_text(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) {
        return std::unexpected(std::string("empty MusicXML payload"));
    }
    if (bytes.size() >= 4) {
        std::optional<bool> little_endian;
        std::size_t skip = 0;
        if (bytes[0] == 0xFF && bytes[1] == 0xFE) {
            little_endian = true;
            skip = 2;
        } else if (bytes[0] == 0xFE && bytes[1] == 0xFF) {
            little_endian = false;
            skip = 2;
        } else if (bytes[0] == 0x3C && bytes[1] == 0) {
            little_endian = true;
        } else if (bytes[0] == 0 && bytes[1] == 0x3C) {
            little_endian = false;
        }
        if (little_endian) {
            if (auto text = decode_utf16(bytes.subspan(skip), *little_endian)) {
                return std::move(*text);
            }
        }
    }
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    }
    if (base::is_valid_utf8(text)) {
        return std::string(text);
    }
    // Walks again just to find the fault. The check above has failed, so an invalid step must come
    // before the text runs out.
    std::size_t pos = 0;
    for (;;) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        if (!step.valid) {
            break;
        }
        pos += step.length;
    }
    return std::unexpected(
        fmt::format("MusicXML is not valid UTF-8 or UTF-16 (invalid UTF-8 sequence at byte {})",
                    pos + (bytes.size() - text.size())));
}

} // namespace editor::im_export
