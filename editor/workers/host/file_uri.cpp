/*
 * Checks scheme and host, then decodes the rest byte by byte, giving up at the first part that
 * does not fit.
 */
#include "editor/workers/host/file_uri.h"

#include "base/hex_digit.h"

#include <string>

namespace editor::workers {

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
    constexpr std::string_view kScheme = "file://";
    if (!uri.starts_with(kScheme)) {
        return std::nullopt;
    }
    uri.remove_prefix(kScheme.size());
    const std::size_t slash = uri.find('/');
    if (slash == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && host != "localhost") {
        return std::nullopt;
    }
    // Keeps the slash, so the path is absolute.
    const std::string_view encoded = uri.substr(slash);
    std::string path;
    path.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // Both digits must be there: in "/a%4" the "%" is at 2, and 2 + 2 reaches the size 4.
        if (i + 2 >= encoded.size()) {
            return std::nullopt;
        }
        const int high = base::hex_value(encoded[i + 1]);
        const int low = base::hex_value(encoded[i + 2]);
        // A negative value marks a character that is no hex digit. A zero byte would end the path
        // early in C calls.
        if (high < 0 || low < 0 || (high == 0 && low == 0)) {
            return std::nullopt;
        }
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return std::filesystem::path(std::move(path));
}

} // namespace editor::workers
