// The voice-model catalogue: the voice models the editor can download,
// install and bind to a voice, read once per process from the first
// readable "catalog.toml" of four places (there is no built-in catalogue).
//
//   const ModelMetadata& model = default_model();
//   const ModelMetadata* bound = model_for_path(cast.model_path);    // "…/miral" finds "MIRAL"
//   std::string_view shown = model_display_name(*bound, settings.model_name_mode);
//
// The parser and the search are pure functions of their inputs; catalog()
// loads the process-wide value once and ends the program with the fatal
// configuration error when no candidate reads or the text is not a valid
// catalogue. Duplicate ids, several defaults and unknown licence ids are
// accepted; every lookup takes the first match in file order.
#pragma once

#include "editor/paths.h"
#include "editor/settings/settings_enums.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::models {

using settings::ModelNameMode;

// One licence entry.
struct ModelLicense {
    std::string id;
    std::string name;
    std::string url;

    friend bool operator==(const ModelLicense&, const ModelLicense&) = default;
};

// One voice model, fields in catalogue order. `is_default` is the
// catalogue's key "default".
struct ModelMetadata {
    std::string id;
    std::string name;                        // romanized name
    std::optional<std::string> display_name; // localized name
    std::string version;                     // compared byte for byte with "info.toml"
    std::string archive_url;
    std::optional<std::string> face_file;       // portrait PNG file name
    std::optional<std::uint64_t> expected_size; // without it no install
    std::optional<std::string> sha256;          // without it no install
    bool is_default = false;
    std::vector<std::string> licenses; // ids of the catalogue's licences

    friend bool operator==(const ModelMetadata&, const ModelMetadata&) = default;
};

struct ModelCatalog {
    std::uint32_t format = 1;
    std::vector<ModelMetadata> models; // file order is the tie-break everywhere
    std::vector<ModelLicense> licenses;

    friend bool operator==(const ModelCatalog&, const ModelCatalog&) = default;
};

// The fatal message of default_model() on a catalogue without models.
inline constexpr std::string_view kNoCatalogModel = "model catalog must contain a model";

// Reads and checks a catalogue text. The error is the fatal message:
// "model catalog must be valid: {reader's description}" or
// "unsupported model catalog format {found}; expected 1".
std::expected<ModelCatalog, std::string> parse_model_catalog(std::string_view text);

// The four candidate files in search order: "metadata/casts/catalog.toml"
// and "data/models/catalog.toml" under `working_dir`, the data directory's
// "models/catalog.toml", and "metadata/casts/catalog.toml" beside the
// executable.
std::vector<std::filesystem::path> model_catalog_candidates(const std::filesystem::path& working_dir,
                                                            const AppPaths& paths);

// The text of the first readable candidate; the error is "model catalog must
// be available at runtime; searched: {the candidates, lossy UTF-8, joined by
// ", "}".
std::expected<std::string, std::string> load_casts_catalog_text(const std::filesystem::path& working_dir,
                                                                const AppPaths& paths);
// The same from the current working directory and a fresh AppPaths.
std::expected<std::string, std::string> load_casts_catalog_text();

// The process-wide catalogue, loaded on the first call; a failure ends the
// program with its message. Later calls read the same value without locking.
const ModelCatalog& catalog();

// The first entry whose id equals `id` byte for byte; null when none.
const ModelMetadata* find_model(const ModelCatalog& catalog, std::string_view id);
const ModelMetadata* find_model(std::string_view id);

// The entry of a voice-model folder: its model id (score::model_id_from_path)
// matched against the ids ignoring ASCII case; null when the path names no
// model or no entry matches.
const ModelMetadata* model_for_path(const ModelCatalog& catalog, std::string_view model_path);
const ModelMetadata* model_for_path(std::string_view model_path);

// The first entry marked default, else the first entry; null without entries.
const ModelMetadata* find_default_model(const ModelCatalog& catalog);
// The same; without entries the program ends with kNoCatalogModel.
const ModelMetadata& default_model(const ModelCatalog& catalog);
const ModelMetadata& default_model();

// The position of the first entry marked default; 0 when none is.
std::size_t default_model_index(const ModelCatalog& catalog);
std::size_t default_model_index();

// `name` in Romanized mode; `display_name`, when there is one, in Localized.
std::string_view model_display_name(const ModelMetadata& model, ModelNameMode mode);

} // namespace editor::models
