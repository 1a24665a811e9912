/*
 * Turns the text of a model path into a file system path, and reads a model's id and version from
 * the TOML files in its folder. Both fall back instead of reporting errors: a path that cannot be
 * resolved is returned as built, and a value found in no source is left empty.
 */
#include "editor/project/model_path.h"

#include "editor/models/installed_model.h"
#include "editor/paths.h"
#include "editor/score/voices.h"

#include "base/read_file.h"
#include "base/toml_text.h"
#include "base/unicode.h"
#include "base/white_space.h"
#include "project_store/voice_description.h"

#include <toml++/toml.h>

#include <system_error>

namespace editor::project {

namespace fs = std::filesystem;

fs::path canonical_model_path(std::string_view text) {
    const std::string_view trimmed = base::trim_white_space(text);
    if (trimmed.empty()) {
        return {};
    }
    fs::path candidate(trimmed);
    if (const auto name = score::last_plain_name(trimmed)) {
        candidate = AppPaths::discover().data_dir / "models" / fs::path(*name);
    }
    std::error_code error;
    // The overload taking an error code is needed because a missing folder is an ordinary case
    // here, and the other overload would throw.
    fs::path resolved = fs::canonical(candidate, error);
    return error ? candidate : resolved;
}

namespace {

// The top-level table of a TOML file; none when it does not read as UTF-8
// text or does not parse.
std::optional<toml::table> read_table(const fs::path& file) {
    const auto text = base::read_text_file(file, project_store::kVoiceDescriptionLimit);
    if (!text) {
        return std::nullopt;
    }
    auto table = base::parse_toml(*text);
    if (!table) {
        return std::nullopt;
    }
    return std::move(*table);
}

std::optional<std::string> string_key(const std::optional<toml::table>& table, std::string_view key) {
    if (!table) {
        return std::nullopt;
    }
    const toml::node* node = table->get(key);
    // Other types are not converted: `version = 2` counts as no version.
    if (node == nullptr || !node->is_string()) {
        return std::nullopt;
    }
    return node->as_string()->get();
}

} // namespace

ModelIdentity read_model_identity(const fs::path& dir) {
    const auto managed = read_table(dir / "velmora-model.toml");
    ModelIdentity identity;
    identity.id = string_key(managed, "id");
    // A string that is present is kept even when empty; only a missing or non-string id falls back
    // to the folder name.
    if (!identity.id) {
        const std::string text = dir.native();
        const auto name = score::last_plain_name(text);
        if (name && base::is_valid_utf8(*name) && !base::is_blank(*name)) {
            identity.id = base::ascii_uppercase(*name);
        }
    }
    identity.version = string_key(managed, "version");
    if (!identity.version) {
        // info.toml is opened only when the first file gives no version.
        identity.version = string_key(read_table(dir / "info.toml"), "version");
    }
    return identity;
}

} // namespace editor::project
