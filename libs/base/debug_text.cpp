#include "base/debug_text.h"

#include "base/unicode.h"

#include <fmt/format.h>

namespace base {

std::string quote_debug(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        pos += step.length;
        const char32_t c = step.code_point;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case 0:
            out += "\\0";
            break;
        default:
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            } else {
                base::append_utf8(out, c);
            }
        }
    }
    out += '"';
    return out;
}

} // namespace base
