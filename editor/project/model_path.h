// Where a voice model lives: a model path sent to the data directory's
// models folder, and the model's identity read from the files beside it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace editor::project {

// The text trimmed; empty gives the empty path. A path ending in a plain
// name (also /elsewhere/voice, or the bare voice) becomes
// {data_dir}/models/{name}; any other is kept. The result is resolved
// (absolute, links followed) when it exists, else returned as it is.
std::filesystem::path canonical_model_path(std::string_view text);

struct ModelIdentity {
    std::optional<std::string> id;
    std::optional<std::string> version;

    friend bool operator==(const ModelIdentity&, const ModelIdentity&) = default;
};

// The id: "id" of {dir}/velmora-model.toml when it is a string, else the
// directory's last plain name (UTF-8, not blank) in ASCII upper case. The
// version: "version" of velmora-model.toml, else of info.toml, strings only.
// A file that does not read or parse as a TOML table counts as absent.
ModelIdentity read_model_identity(const std::filesystem::path& dir);

} // namespace editor::project
