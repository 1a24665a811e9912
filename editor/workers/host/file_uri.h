// Local file URIs as the desktop portal returns them: "file://" with an
// empty or "localhost" host, then the path with its bytes percent-encoded.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace editor::workers {

// The path a "file:" URI names; nullopt for another scheme, another host, a
// relative path or a broken "%" escape. A decoded byte is kept as it is
// ("%2F" is a slash, "%00" is refused).
std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);

} // namespace editor::workers
