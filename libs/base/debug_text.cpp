/*
 * Turns text into a quoted, escaped form and builds record texts around values already in such a
 * form. quote_debug makes one pass, taking one byte or one decoded code point per turn.
 * DebugRecord grows a single string through chained field calls; finish closes the brace and moves
 * that string out, so it comes last and once.
 */
#include "base/debug_text.h"

#include "base/unicode.h"

#include <fmt/format.h>

namespace base {

std::string quote_debug(std::string_view text, DebugQuoting quoting) {
    const bool bytes = quoting == DebugQuoting::Bytes;
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c;
        if (bytes) {
            c = static_cast<unsigned char>(text[pos]);
            pos += 1;
            // Copied ahead of the switch, so the C1 range below is escaped in Unicode mode only.
            if (c >= 0x80) {
                out += static_cast<char>(c);
                continue;
            }
        } else {
            const Utf8Step step = decode_utf8(text, pos);
            pos += step.length;
            c = step.code_point;
        }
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
        default:
            if (c == 0 && !bytes) {
                out += "\\0";
            } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
            } else {
                append_utf8(out, c);
            }
        }
    }
    out += '"';
    return out;
}

DebugRecord& DebugRecord::field(std::string_view name, std::string_view value_text) {
    if (alternate_) {
        // Later fields need no separator, as the previous one ended with a comma and newline.
        out_ += first_ ? " {\n" : "";
        out_ += "    ";
        out_ += name;
        out_ += ": ";
        // Continuation lines of a nested value move one level in.
        for (char c : value_text) {
            out_ += c;
            if (c == '\n') {
                out_ += "    ";
            }
        }
        out_ += ",\n";
    } else {
        out_ += first_ ? " { " : ", ";
        out_ += name;
        out_ += ": ";
        out_ += value_text;
    }
    first_ = false;
    return *this;
}

std::string DebugRecord::finish() {
    // Without a field no brace was opened, so the bare name stays.
    if (!first_) {
        out_ += alternate_ ? "}" : " }";
    }
    return std::move(out_);
}

} // namespace base
