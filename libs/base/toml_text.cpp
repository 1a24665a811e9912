#include "base/toml_text.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace base {

namespace {

// Where a key part of unquoted text ends. Bare keys are taken liberally (any
// other byte continues one) so that the scan never counts fewer parts than
// toml++ reads.
bool ends_bare_key(char c) {
    switch (c) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '.':
    case '=':
    case '[':
    case ']':
    case '{':
    case '}':
    case ',':
    case '"':
    case '\'':
    case '#':
        return true;
    default:
        return false;
    }
}

// One forward pass over TOML text that counts its nesting the way toml++ will
// build it, without building anything: it knows strings of the four kinds,
// comments, headers, dotted keys, arrays and inline tables, and no more. Text
// that is not TOML is left for toml++ to refuse: only what comes before the
// first error reaches a document.
class NestingScan {
public:
    explicit NestingScan(std::string_view text) : s_(text) {}

    // The offset of the first key part or bracket deeper than kTomlMaxDepth.
    std::optional<std::size_t> too_deep() {
        if (s_.starts_with("\xEF\xBB\xBF")) {
            i_ = 3; // toml++ skips a byte order mark
        }
        while (true) {
            skip_blank_lines();
            if (i_ == s_.size()) {
                return std::nullopt;
            }
            const bool fits = s_[i_] == '[' ? header() : key_value();
            if (!fits) {
                return deep_at_;
            }
        }
    }

private:
    std::string_view s_;
    std::size_t i_ = 0;
    int table_depth_ = 0; // of the table the last header opened
    std::size_t deep_at_ = 0;

    bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }

    bool at_triple(char quote) const {
        return i_ + 2 < s_.size() && s_[i_] == quote && s_[i_ + 1] == quote && s_[i_ + 2] == quote;
    }

    // Marks the place `at` when `depth` passes the bound.
    bool fits(int depth, std::size_t at) {
        if (depth > kTomlMaxDepth) {
            deep_at_ = at;
            return false;
        }
        return true;
    }

    void skip_blanks() {
        while (at(' ') || at('\t')) {
            ++i_;
        }
    }

    void skip_comment() {
        while (i_ < s_.size() && s_[i_] != '\n') {
            ++i_;
        }
    }

    // White space, line breaks and comments between statements.
    void skip_blank_lines() {
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '#') {
                skip_comment();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                ++i_;
            } else {
                return;
            }
        }
    }

    // The string that opens at the read position with `quote`: a basic one
    // ('"') has escapes, a literal one ('\'') none; three quotes open a
    // multi-line string, which may end in up to five. A single-line string
    // also ends at its line's end, where toml++ refuses it.
    void skip_string(char quote) {
        const bool basic = quote == '"';
        if (at_triple(quote)) {
            i_ += 3;
            while (i_ < s_.size()) {
                if (basic && s_[i_] == '\\') {
                    i_ += 2;
                } else if (at_triple(quote)) {
                    i_ += 3;
                    for (int extra = 0; extra < 2 && at(quote); ++extra) {
                        ++i_;
                    }
                    return;
                } else {
                    ++i_;
                }
            }
            i_ = s_.size();
            return;
        }
        ++i_;
        while (i_ < s_.size() && s_[i_] != '\n') {
            const char c = s_[i_++];
            if (c == quote) {
                return;
            }
            if (basic && c == '\\' && i_ < s_.size() && s_[i_] != '\n') {
                ++i_;
            }
        }
    }

    // A dotted key from the read position, blanks around its parts included,
    // under a table of `depth`: its number of parts (0 when none starts here),
    // or none once a part passes the bound.
    std::optional<int> key(int depth) {
        int parts = 0;
        while (true) {
            skip_blanks();
            const std::size_t start = i_;
            if (at('"') || at('\'')) {
                skip_string(s_[i_]);
            } else {
                while (i_ < s_.size() && !ends_bare_key(s_[i_])) {
                    ++i_;
                }
            }
            if (i_ == start) {
                return parts;
            }
            ++parts;
            if (!fits(depth + parts, start)) {
                return std::nullopt;
            }
            skip_blanks();
            if (!at('.')) {
                return parts;
            }
            ++i_;
        }
    }

    // "[a.b]" or "[[a.b]]": the table every key until the next header is in.
    bool header() {
        ++i_;
        const bool array = at('[');
        if (array) {
            ++i_;
        }
        const auto parts = key(0);
        if (!parts) {
            return false;
        }
        table_depth_ = *parts + (array ? 1 : 0);
        if (!fits(table_depth_, i_)) {
            return false;
        }
        while (at(']')) {
            ++i_;
        }
        return true;
    }

    bool key_value() {
        const auto parts = key(table_depth_);
        return parts && value(table_depth_ + *parts);
    }

    // From the read position to the end of the statement: the end of the
    // line outside any bracket. Counts the arrays and inline tables opened,
    // and in an inline table the parts of each key for its value.
    bool value(int depth) {
        // Per open bracket: '[' or '{', and the parts of the inline table's
        // current key.
        std::vector<std::pair<char, int>> open;
        while (i_ < s_.size()) {
            const char c = s_[i_];
            if (c == '\n' && open.empty()) {
                return true;
            }
            if (c == '"' || c == '\'') {
                skip_string(c);
            } else if (c == '#') {
                skip_comment();
            } else if (c == '[' || c == '{') {
                if (!fits(++depth, i_)) {
                    return false;
                }
                ++i_;
                open.emplace_back(c, 0);
                if (c == '{' && !inline_key(open.back().second, depth)) {
                    return false;
                }
            } else if (c == ',' && !open.empty() && open.back().first == '{') {
                ++i_;
                depth -= std::exchange(open.back().second, 0);
                if (!inline_key(open.back().second, depth)) {
                    return false;
                }
            } else if ((c == ']' || c == '}') && !open.empty()) {
                ++i_;
                depth -= 1 + open.back().second;
                open.pop_back();
            } else {
                ++i_;
            }
        }
        return true;
    }

    // The key of an inline table's next pair, after its "{" or ",".
    bool inline_key(int& parts, int& depth) {
        const auto read = key(depth);
        if (!read) {
            return false;
        }
        parts = *read;
        depth += parts;
        return true;
    }
};

// Line and column (in code points) of `offset`, both from 1.
toml::source_position position_of(std::string_view text, std::size_t offset) {
    toml::source_position position{1, 1};
    for (std::size_t k = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; k < offset; ++k) {
        if (text[k] == '\n') {
            ++position.line;
            position.column = 1;
        } else if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) {
            ++position.column;
        }
    }
    return position;
}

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

std::expected<toml::table, TomlParseError> parse_toml(std::string_view text) {
    if (const auto deep = NestingScan(text).too_deep()) {
        const toml::source_position at = position_of(text, *deep);
        return std::unexpected(
            TomlParseError{fmt::format("exceeded maximum nesting depth of {}", kTomlMaxDepth),
                           toml::source_region{at, at, {}}});
    }
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        return std::unexpected(TomlParseError{std::string(error.description()), error.source()});
    }
}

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
