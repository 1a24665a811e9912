// Where voice portraits are read from: the four folders searched in order,
// and the loading of one portrait from the first readable file.
#pragma once

#include "editor/ui/editor/voice_rail/portrait_cache.h"

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui::voice_rail {

// "metadata/casts" and "data/models" under the working directory, the data
// directory's "models" and "metadata/casts" beside the executable, with the
// application directories discovered afresh.
std::vector<std::filesystem::path> portrait_folders();

// True for one plain file name: not empty, no "/", no NUL, not "." or "..".
// Only such a name is ever joined to a portrait folder.
bool is_plain_file_name(std::string_view name);

// The portrait of `key`: the file `face_file` (else "{key}.png") from the
// first folder in which it can be read (a regular file of at most
// kPngMemoryLimit bytes); when its decoding fails no later folder is tried.
// Without a readable, decodable file, or when the name is not a plain file
// name, the asset has no image and the default accent.
PortraitAsset load_portrait(std::string key, std::optional<std::string_view> face_file,
                            std::span<const std::filesystem::path> folders);

} // namespace editor::ui::voice_rail
