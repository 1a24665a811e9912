/*
 * Keeps file names and paths within what the system accepts. fit_file_name shortens a name by
 * cutting its stem and putting the extension back, while name_too_long changes nothing and reports
 * the first limit a path breaks. All sizes are bytes, not characters, and neither function keeps
 * state.
 */
#include "base/file_name_fit.h"

#include "base/unicode.h"

#include <fmt/format.h>

#include <cerrno>

namespace base {

namespace {

// Longer tails after a dot are no extension but part of the name.
constexpr std::size_t kMaxExtensionBytes = 16;

} // namespace

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
    if (name.size() <= max_bytes) {
        return std::string(name);
    }
    std::string_view extension;
    // A dot at position 0 starts a hidden name such as .profile and is no extension. The last test
    // leaves at least one byte for the stem.
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos && dot > 0 &&
                                                 name.size() - dot <= kMaxExtensionBytes &&
                                                 name.size() - dot < max_bytes) {
        extension = name.substr(dot);
    }
    // With 255 bytes allowed and .velmora (8 bytes) as the extension, the stem gets at most 247.
    std::string fitted(
        utf8_prefix(name.substr(0, name.size() - extension.size()), max_bytes - extension.size()));
    fitted.append(extension);
    return fitted;
}

std::optional<IoError> name_too_long(const std::filesystem::path& path, std::size_t suffix_bytes) {
    const std::string& text = path.native();
    // PATH_MAX counts the terminating null byte, so the text itself may hold one byte less.
    if (text.size() > PATH_MAX - 1) {
        return IoError{ENAMETOOLONG,
                       fmt::format("the path is {} bytes long, longer than the system allows ({} "
                                   "bytes at most)",
                                   text.size(), PATH_MAX - 1)};
    }
    // Each component between slashes; the last one also leaves room for the
    // files named after it.
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t slash = text.find('/', start);
        const std::size_t end = slash == std::string::npos ? text.size() : slash;
        const bool last = slash == std::string::npos;
        const std::size_t bytes = end - start;
        // A suffix_bytes of 8 leaves the last name 247 bytes; one of NAME_MAX or more leaves 0
        // instead of wrapping below zero.
        const std::size_t room = last ? (suffix_bytes < NAME_MAX ? NAME_MAX - suffix_bytes : 0) : NAME_MAX;
        if (bytes > room) {
            const bool with_room = last && suffix_bytes > 0;
            return IoError{
                ENAMETOOLONG,
                fmt::format("the {} name is {} bytes long, longer than the system allows ({} bytes "
                            "at most{})",
                            last ? "file" : "folder", bytes, room,
                            with_room ? ", with room for the files named after it" : "")};
        }
        if (last) {
            break;
        }
        start = slash + 1;
    }
    return std::nullopt;
}

} // namespace base
