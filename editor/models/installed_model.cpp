/*
 * Answers from the disk whether a model folder is usable, and names a voice after its model. Two
 * paths share the same helpers: inspect_model_path runs every check and records each result, while
 * model_path stops at the first failure and yields only a folder that passed them all. Both read
 * the version through model_info_version, whose error type tells a missing file from an unreadable
 * one. The overloads without a catalogue argument use the process-wide one.
 */
#include "editor/models/installed_model.h"

#include "base/read_file.h"
#include "base/toml_text.h"
#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/score/voices.h"
#include "project_store/voice_description.h"

#include <toml++/toml.h>

#include <fmt/format.h>

#include <cerrno>
#include <expected>
#include <sys/stat.h>

namespace editor::models {

namespace fs = std::filesystem;

namespace {

// Uses stat rather than lstat, so a link to a regular file counts; a dangling link or any other
// failed query counts as no file.
bool is_regular_model_file(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The top-level "version" string of an "info.toml", or why there is none:
// the file is missing (no text), over project_store::kVoiceDescriptionLimit, not a regular file,
// not UTF-8, does not parse or has no such string.
std::expected<std::string, std::optional<std::string>> model_info_version(const fs::path& info) {
    auto text = base::read_text_file(info, project_store::kVoiceDescriptionLimit);
    if (!text) {
        if (text.error().code == ENOENT) {
            return std::unexpected(std::nullopt);
        }
        return std::unexpected(std::move(text.error().message));
    }
    const auto document = base::parse_toml(*text);
    if (!document) {
        const toml::source_position& at = document.error().source.begin;
        return std::unexpected(
            fmt::format("line {} column {}: {}", at.line, at.column, document.error().description));
    }
    // get_as gives null for a value of another type too, so `version = 2` ends in the same error
    // as a missing key.
    if (const auto* version = document->get_as<std::string>("version")) {
        return version->get();
    }
    return std::unexpected(std::string("it has no \"version\" string"));
}

} // namespace

std::string_view model_part_file_name(ModelPart part) {
    switch (part) {
    case ModelPart::Timing:
        return "t.bin";
    case ModelPart::Pitch:
        return "p.bin";
    case ModelPart::Mel:
        return "s.bin";
    case ModelPart::Wave:
        return "v.bin";
    }
    // Reached only by a value outside the four enumerators, for instance one cast from an integer.
    return "";
}

std::string_view model_part_record_name(ModelPart part) {
    switch (part) {
    case ModelPart::Timing:
        return "timing";
    case ModelPart::Pitch:
        return "pitch";
    case ModelPart::Mel:
        return "mel";
    case ModelPart::Wave:
        return "wave";
    }
    return "";
}

// `version` is tested before it is dereferenced. The parts are a set, so a size of 4 can only mean
// that each part is there, with no duplicate making up the number.
bool InstalledModel::is_complete(std::string_view catalog_version) const {
    return has_info && version && *version == catalog_version && parts.size() == kModelParts.size();
}

InstalledModel inspect_model_path(const fs::path& folder) {
    InstalledModel found;
    const fs::path info = folder / kModelInfoName;
    if (auto version = model_info_version(info)) {
        found.version = std::move(*version);
    } else {
        // For a missing file the error is itself an empty optional, so info_problem stays empty
        // and only has_info shows the absence.
        found.info_problem = std::move(version.error());
    }
    for (const ModelPart part : kModelParts) {
        if (is_regular_model_file(folder / model_part_file_name(part))) {
            found.parts.insert(part);
        }
    }
    found.has_info = is_regular_model_file(info);
    found.path = folder;
    return found;
}

std::optional<fs::path> model_path(const fs::path& models_dir, const ModelMetadata& model) {
    // inspect_model_path(folder).is_complete(model.version), the file
    // queries first: "info.toml" is read only in a folder that has every part.
    fs::path folder = models_dir / model.id;
    for (const ModelPart part : kModelParts) {
        if (!is_regular_model_file(folder / model_part_file_name(part))) {
            return std::nullopt;
        }
    }
    const fs::path info = folder / kModelInfoName;
    // An expected that holds an error compares unequal to any string, so an unreadable or
    // versionless file is turned down here together with a differing version.
    if (!is_regular_model_file(info) || model_info_version(info) != model.version) {
        return std::nullopt;
    }
    return folder;
}

std::optional<fs::path> default_model_path(const ModelCatalog& catalog, const fs::path& models_dir) {
    return model_path(models_dir, default_model(catalog));
}

std::optional<fs::path> default_model_path(const fs::path& models_dir) {
    return default_model_path(catalog(), models_dir);
}

void align_cast_with_catalog(const ModelCatalog& catalog, score::VocalCast& cast, std::string_view model_path,
                             ModelNameMode mode) {
    // Has to come before the name test below, which judges the name this call leaves behind.
    cast.align_with_model_path(model_path);
    const ModelMetadata* model = model_for_path(catalog, model_path);
    if (model == nullptr) {
        return;
    }
    // model_for_path found an entry, so the path names a model id.
    const std::string id = score::model_id_from_path(model_path).value_or("");
    const bool default_name = cast.name.size() >= 5 && cast.name.starts_with("Cast ");
    // With the path id "TONE", the names "Cast 2", "tone" and a blank one are replaced, while
    // "Lead" is taken as the user's own and kept.
    if (base::is_blank(cast.name) || default_name || base::ascii_iequals(cast.name, id)) {
        cast.name = std::string(model_display_name(*model, mode));
    }
}

void align_cast_with_catalog(score::VocalCast& cast, std::string_view model_path, ModelNameMode mode) {
    align_cast_with_catalog(catalog(), cast, model_path, mode);
}

} // namespace editor::models
