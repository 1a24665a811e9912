/*
 * Shortens file paths inside running text, and "::" names, for display. shorten_paths scans from
 * left to right: path_start_length finds a candidate, is_path_byte extends it, worth_shortening
 * accepts or rejects it, and append_short_path writes the short form. Everything else is copied
 * byte by byte. shorten_detail works on its own and keeps the last two parts of a name.
 */
#include "editor/ui/shell/render_log/path_shortening.h"

#include "base/unicode.h"

#include <cstdlib>

namespace editor::ui::render_log {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Space and colon are not path bytes, so in "/a/b/c:12" the path ends before ":12". A drive's
// colon gets in only through the start length of 2.
bool is_path_byte(char c) {
    switch (c) {
    case '%':
    case '+':
    case '-':
    case '.':
    case '/':
    case '\\':
    case '_':
    case '~':
        return true;
    default:
        return is_ascii_alnum(c);
    }
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Whether a path candidate starts at byte `i`, and how many bytes the start
// takes before the ordinary path bytes (2 for a drive letter and its colon).
std::size_t path_start_length(std::string_view text, std::size_t i) {
    const char c = text[i];
    const bool after_word = i > 0 && is_ascii_alnum(text[i - 1]);
    if (c == '~') {
        return i + 1 < text.size() && text[i + 1] == '/' && !after_word ? 1 : 0;
    }
    if (c == '/') {
        // A slash after a letter, digit, '_' or '.' belongs to a relative path, so "src/a/b" is
        // not a candidate.
        const bool after_name = i > 0 && (after_word || text[i - 1] == '_' || text[i - 1] == '.');
        return after_name ? 0 : 1;
    }
    if (is_ascii_letter(c) && i + 2 < text.size() && text[i + 1] == ':' && is_separator(text[i + 2])) {
        return 2;
    }
    return 0;
}

bool worth_shortening(std::string_view path) {
    std::size_t separators = 0;
    for (const char c : path) {
        separators += is_separator(c) ? 1 : 0;
    }
    // "/tmp" has one separator and is left alone, while "~/x" and "C:\a" count despite having just
    // one. The size test also guards the access to path[1].
    return separators > 1 || path.starts_with("~/") || (path.size() >= 4 && path[1] == ':');
}

// The shown form of one path worth shortening.
void append_short_path(std::string& out, std::string_view path, const std::optional<std::string>& home) {
    // Declared outside the block because `path` may be pointed at it and is read until the end of
    // the function.
    std::string replaced;
    if (home && !home->empty()) {
        if (path == *home) {
            out += '~';
            return;
        }
        // The byte after the home prefix must be a separator: with home "/home/u", "/home/u/a"
        // becomes "~/a" but "/home/u2/a" stays as it is.
        if (path.size() > home->size() && path.starts_with(*home) && is_separator(path[home->size()])) {
            replaced = "~/";
            replaced += path.substr(home->size() + 1);
            path = replaced;
        }
    }
    const bool backslashes = path.find('\\') != std::string_view::npos;
    const char separator = backslashes && path.find('/') == std::string_view::npos ? '\\' : '/';
    // Non-empty parts between separators: how many, and the last two.
    std::size_t count = 0;
    std::string_view first;
    std::string_view before_last;
    std::string_view last;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find(separator, at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        // Skips empty parts, so a leading, doubled or trailing separator does not add to the
        // count.
        if (end > at) {
            const std::string_view part = path.substr(at, end - at);
            if (count++ == 0) {
                first = part;
            }
            before_last = last;
            last = part;
        }
        at = end + 1;
    }
    // "/a/b/c" has three parts and is kept whole. "/a/b/c/d" becomes ".../c/d", and "~/a/b/c"
    // becomes "~/.../b/c", since "~" counts as a part.
    if (count < 4) {
        out += path;
        return;
    }
    out += first == "~" ? "~/..." : "...";
    out += separator;
    out += before_last;
    out += separator;
    out += last;
}

} // namespace

std::optional<std::string> environment_home() {
    const char* value = std::getenv("HOME");
    // The second variable is tried only when HOME is unset; an empty HOME gives no home at all.
    if (value == nullptr) {
        value = std::getenv("USERPROFILE");
    }
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    return base::utf8_lossy(value);
}

std::string shorten_paths(std::string_view text, const HomeLookup& home) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = path_start_length(text, i);
        if (start == 0) {
            out += text[i++];
            continue;
        }
        std::size_t end = i + start;
        while (end < text.size() && is_path_byte(text[end])) {
            ++end;
        }
        const std::string_view path = text.substr(i, end - i);
        if (!worth_shortening(path)) {
            // Moves on by one byte, not past the candidate, so the scan always advances and can
            // still find a start further in.
            out += text[i++];
            continue;
        }
        // Home is looked up only for a path that is being shortened, once for each; an empty
        // lookup function means no home.
        append_short_path(out, path, home ? home() : std::nullopt);
        i = end;
    }
    return out;
}

std::string shorten_detail(std::string_view detail) {
    std::size_t count = 1;
    std::size_t last = 0;        // start of the last part
    std::size_t before_last = 0; // start of the part before it
    for (std::size_t at = detail.find("::"); at != std::string_view::npos; at = detail.find("::", at + 2)) {
        ++count;
        before_last = last;
        last = at + 2;
    }
    // For "a::b::c" the count is 3 and before_last is 3, which gives "...::b::c"; "a::b" is
    // returned unchanged.
    if (count < 3) {
        return std::string(detail);
    }
    std::string out = "...::";
    out += detail.substr(before_last);
    return out;
}

} // namespace editor::ui::render_log
