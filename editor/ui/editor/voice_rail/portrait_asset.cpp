/*
 * Resolves a voice to a portrait key and serves the portrait stored under that key, loading it on
 * a cache miss. The key comes first in both overloads of portrait_asset, so voices that resolve to
 * the same key share one cache entry. The folders arrive as a function rather than a list, which
 * spares a cache hit the work of discovering them.
 */
#include "editor/ui/editor/voice_rail/portrait_asset.h"

#include "base/unicode.h"
#include "editor/score/voices.h"
#include "editor/ui/editor/voice_rail/portrait_files.h"

#include <optional>

namespace editor::ui::voice_rail {

namespace {

bool is_portrait_separator(char c) {
    return c == '.' || c == '/' || c == '\\';
}

// True when `id` equals a piece of `text` split at the separators.
bool matches_a_piece(std::string_view text, std::string_view id) {
    std::size_t start = 0;
    // The loop runs one step past the last character so that the end of the text closes the final
    // piece: "zephyron.miral" gives "zephyron" at i == 8 and "miral" at i == 14.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || is_portrait_separator(text[i])) {
            if (base::ascii_iequals(text.substr(start, i - start), id)) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

std::optional<std::string> key_from_model_file(std::string_view model_path) {
    const std::optional<std::string_view> name = score::last_plain_name(model_path);
    if (!name) {
        return std::nullopt;
    }
    // Only the last extension goes: "alto.v2.bin" has the stem "alto.v2". A dot at position 0
    // starts no extension, so ".bin" stays whole.
    const std::size_t dot = name->rfind('.');
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? *name : name->substr(0, dot);
    if (stem.empty() || !base::is_valid_utf8(stem)) {
        return std::nullopt;
    }
    std::string key = base::ascii_uppercase(stem);
    // A file named just "model" does not tell voices apart; accepting it would give them all one
    // key and one portrait. The empty result sends portrait_key on to the cast id.
    if (key == "MODEL") {
        return std::nullopt;
    }
    return key;
}

const models::ModelMetadata* entry_for_key(const models::ModelCatalog& catalog, std::string_view key) {
    for (const models::ModelMetadata& model : catalog.models) {
        if (base::ascii_iequals(model.id, key)) {
            return &model;
        }
    }
    return nullptr;
}

} // namespace

std::string portrait_key(const models::ModelCatalog& catalog, std::string_view cast_id,
                         std::string_view model_path) {
    for (const models::ModelMetadata& model : catalog.models) {
        if (base::ascii_iequals(cast_id, model.id) || matches_a_piece(cast_id, model.id) ||
            matches_a_piece(model_path, model.id)) {
            // The catalogue's spelling is returned, not the voice's, because the cache compares
            // keys exactly: "miral" and "MIRAL" must meet in one entry.
            return model.id;
        }
    }
    if (std::optional<std::string> key = key_from_model_file(model_path)) {
        return std::move(*key);
    }
    const std::size_t dot = cast_id.rfind('.');
    // "zephyron.alto" gives "alto", an id without a dot is used whole, and "alto." leaves nothing
    // and ends as "NA".
    const std::string_view suffix = dot == std::string_view::npos ? cast_id : cast_id.substr(dot + 1);
    if (!suffix.empty()) {
        return base::ascii_uppercase(suffix);
    }
    return "NA";
}

PortraitAsset portrait_asset(PortraitCache& cache, const models::ModelCatalog& catalog,
                             const std::function<std::vector<std::filesystem::path>()>& folders,
                             std::string_view cast_id, std::string_view model_path) {
    std::string key = portrait_key(catalog, cast_id, model_path);
    if (std::optional<PortraitAsset> hit = cache.find(key)) {
        return std::move(*hit);
    }
    const models::ModelMetadata* entry = entry_for_key(catalog, key);
    std::optional<std::string_view> face_file;
    if (entry != nullptr && entry->face_file) {
        face_file = *entry->face_file;
    }
    const std::vector<std::filesystem::path> searched = folders();
    // `face_file` views the catalogue's string and not `key`, so it stays valid when the key is
    // moved away here.
    PortraitAsset asset = load_portrait(std::move(key), face_file, searched);
    cache.insert(asset);
    return asset;
}

PortraitAsset portrait_asset(const models::ModelCatalog& catalog, std::string_view cast_id,
                             std::string_view model_path) {
    return portrait_asset(portrait_cache(), catalog, portrait_folders, cast_id, model_path);
}

} // namespace editor::ui::voice_rail
