// Installed voice models: one folder per catalogue id in the models
// directory, holding "info.toml", the four model files "t.bin", "p.bin",
// "s.bin", "v.bin" and the install record "velmora-model.toml".
//
//   InstalledModel found = inspect_model_path(models_dir / model.id);
//   if (found.is_complete(model.version)) ...
//   std::optional<fs::path> folder = model_path(models_dir, model);   // complete, or nothing
//
// Nothing here writes to disk or keeps state: every call looks again, so the
// answers follow installs and deletions at once.
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/score/vocal_cast.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace editor::models {

// The four model files, in their sort order.
enum class ModelPart : std::uint8_t { Timing, Pitch, Mel, Wave };

inline constexpr std::array<ModelPart, 4> kModelParts = {ModelPart::Timing, ModelPart::Pitch, ModelPart::Mel,
                                                         ModelPart::Wave};

// "t.bin", "p.bin", "s.bin", "v.bin".
std::string_view model_part_file_name(ModelPart part);
// The part's word in the install record: "timing", "pitch", "mel", "wave".
std::string_view model_part_record_name(ModelPart part);

inline constexpr std::string_view kModelInfoName = "info.toml";
inline constexpr std::string_view kModelRecordName = "velmora-model.toml";

// What inspecting one folder finds.
struct InstalledModel {
    std::filesystem::path path;         // the folder exactly as given
    std::optional<std::string> version; // "info.toml"'s top-level "version" string
    std::set<ModelPart> parts;          // model files that are regular files (links followed)
    bool has_info = false;              // "info.toml" is a regular file (links followed)
    // Why `version` is absent although "info.toml" is there: the reader's
    // error ("file is 20971520 bytes, over the 10485760-byte limit for a
    // voice description", "file is not a regular file but a named pipe"),
    // the TOML reader's, or "it has no \"version\" string". None when the
    // file is missing.
    std::optional<std::string> info_problem;

    // "info.toml" present, its version byte-equal to `catalog_version`, and
    // all four parts (empty files count).
    bool is_complete(std::string_view catalog_version) const;

    friend bool operator==(const InstalledModel&, const InstalledModel&) = default;
};

// Never fails: a problem shows as an absent version (and why, in
// info_problem), a missing part or a false has_info. "info.toml" is read
// only when it is a regular file (a named pipe is never opened for reading)
// within project_store::kVoiceDescriptionLimit.
InstalledModel inspect_model_path(const std::filesystem::path& folder);

// models_dir / model.id when the model there is complete for its version.
std::optional<std::filesystem::path> model_path(const std::filesystem::path& models_dir,
                                                const ModelMetadata& model);

// model_path of the catalogue's default model; a catalogue without models
// ends the program ("model catalog must contain a model").
std::optional<std::filesystem::path> default_model_path(const ModelCatalog& catalog,
                                                        const std::filesystem::path& models_dir);
std::optional<std::filesystem::path> default_model_path(const std::filesystem::path& models_dir);

// Aligns a voice with the model at `model_path` (its model_path field is the
// caller's): the cast id and name follow the path (VocalCast::
// align_with_model_path); then, for a catalogue model, the name becomes the
// model's name in `mode` when it is blank, begins with "Cast " or equals the
// path's model id ignoring ASCII case.
void align_cast_with_catalog(const ModelCatalog& catalog, score::VocalCast& cast, std::string_view model_path,
                             ModelNameMode mode);
void align_cast_with_catalog(score::VocalCast& cast, std::string_view model_path, ModelNameMode mode);

} // namespace editor::models
