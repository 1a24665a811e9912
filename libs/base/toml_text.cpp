#include "base/toml_text.h"

#include <fmt/format.h>

#include <algorithm>

namespace base {

namespace {

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

bool is_bare_key(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
               c == '-';
    });
}

} // namespace

std::string toml_basic_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (is_control(c)) {
                out += fmt::format("\\u{:04X}", static_cast<unsigned char>(c));
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

std::string toml_key(std::string_view key) {
    if (is_bare_key(key)) {
        return std::string(key);
    }
    // A literal string holds a backslash as itself but can hold neither a
    // control character nor an apostrophe.
    const bool literal = key.find('\\') != std::string_view::npos &&
                         key.find('\'') == std::string_view::npos &&
                         std::none_of(key.begin(), key.end(), is_control);
    if (literal) {
        return fmt::format("'{}'", key);
    }
    return toml_basic_string(key);
}

} // namespace base
