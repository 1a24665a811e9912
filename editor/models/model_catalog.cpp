/*
 * Loads the model catalogue and answers lookups in it. Data runs from the candidate paths to the
 * first readable text, then through parse_model_catalog into one process-wide value that catalog()
 * hands out. Loading and parsing return their errors as text, and catalog() is where such an error
 * becomes fatal. The lookups return pointers, references or views into the catalogue they are
 * given, so that catalogue must outlive the results. Overloads without a catalogue argument go
 * through catalog() and may therefore trigger the load.
 */
#include "editor/models/model_catalog.h"

#include "base/unicode.h"
#include "editor/diagnostics/fatal_configuration_error.h"
#include "editor/runtime/catalog_search.h"
#include "editor/runtime/toml_fields.h"
#include "editor/score/voices.h"

#include <fmt/format.h>

#include <mutex>

namespace editor::models {

namespace fs = std::filesystem;

namespace {

std::string model_catalog_invalid(std::string_view description) {
    return fmt::format("model catalog must be valid: {}", description);
}

// Fills one model from its table and stops at the first field that fails, so one message is
// reported even when several fields are wrong. `where` is the entry's position, such as
// "models[0]", and is handed to each field reader.
std::expected<ModelMetadata, std::string> read_catalog_model(const toml::table& table,
                                                             std::string_view where) {
    using namespace runtime::toml_fields;
    ModelMetadata model;
    for (auto [key, field] :
         {std::pair{"id", &model.id}, std::pair{"name", &model.name}, std::pair{"version", &model.version},
          std::pair{"archive_url", &model.archive_url}}) {
        auto value = required_string(table, key, where);
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }
    // A separate loop from the one above because these fields are optional strings: a braced list
    // needs one pointer type for all its pairs.
    for (auto [key, field] : {std::pair{"display_name", &model.display_name},
                              std::pair{"face_file", &model.face_file}, std::pair{"sha256", &model.sha256}}) {
        auto value = optional_string(table, key, where);
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }
    auto size = optional_u64(table, "expected_size", where);
    if (!size) {
        return std::unexpected(size.error());
    }
    model.expected_size = *size;
    auto marked = optional_bool(table, "default", false, where);
    if (!marked) {
        return std::unexpected(marked.error());
    }
    model.is_default = *marked;
    auto licenses = required_string_list(table, "licenses", where);
    if (!licenses) {
        return std::unexpected(licenses.error());
    }
    model.licenses = std::move(*licenses);
    return model;
}

std::expected<ModelLicense, std::string> read_catalog_license(const toml::table& table,
                                                              std::string_view where) {
    ModelLicense license;
    for (auto [key, field] :
         {std::pair{"id", &license.id}, std::pair{"name", &license.name}, std::pair{"url", &license.url}}) {
        auto value = runtime::toml_fields::required_string(table, key, where);
        if (!value) {
            return std::unexpected(value.error());
        }
        *field = std::move(*value);
    }
    return license;
}

// The error_code overload keeps a working directory that cannot be determined from throwing. The
// search then goes on with paths relative to ".", such as "./data/models/catalog.toml".
fs::path model_catalog_working_dir() {
    std::error_code error;
    fs::path working_dir = fs::current_path(error);
    return error ? fs::path(".") : working_dir;
}

} // namespace

std::expected<ModelCatalog, std::string> parse_model_catalog(std::string_view text) {
    auto document = runtime::toml_fields::parse_document(text);
    if (!document) {
        return std::unexpected(model_catalog_invalid(document.error()));
    }
    ModelCatalog catalog;
    auto format = runtime::toml_fields::required_u32(*document, "format", "");
    if (!format) {
        return std::unexpected(model_catalog_invalid(format.error()));
    }
    catalog.format = *format;
    auto models = runtime::toml_fields::required_tables(*document, "models", "");
    if (!models) {
        return std::unexpected(model_catalog_invalid(models.error()));
    }
    catalog.models.reserve(models->size());
    // Positions count from 0, so an error in the second model is reported under "models[1]".
    for (std::size_t i = 0; i < models->size(); ++i) {
        auto model = read_catalog_model(*(*models)[i], fmt::format("models[{}]", i));
        if (!model) {
            return std::unexpected(model_catalog_invalid(model.error()));
        }
        catalog.models.push_back(std::move(*model));
    }
    auto licenses = runtime::toml_fields::required_tables(*document, "licenses", "");
    if (!licenses) {
        return std::unexpected(model_catalog_invalid(licenses.error()));
    }
    catalog.licenses.reserve(licenses->size());
    for (std::size_t i = 0; i < licenses->size(); ++i) {
        auto license = read_catalog_license(*(*licenses)[i], fmt::format("licenses[{}]", i));
        if (!license) {
            return std::unexpected(model_catalog_invalid(license.error()));
        }
        catalog.licenses.push_back(std::move(*license));
    }
    // Tested after everything else, so a format 2 text that also lacks a required key is reported
    // for the key, and only one that otherwise reads gets the unsupported-format message. This
    // message goes out without the "must be valid" prefix.
    if (catalog.format != 1) {
        return std::unexpected(
            fmt::format("unsupported model catalog format {}; expected 1", catalog.format));
    }
    return catalog;
}

std::vector<fs::path> model_catalog_candidates(const fs::path& working_dir, const AppPaths& paths) {
    return {working_dir / "metadata" / "casts" / "catalog.toml",
            working_dir / "data" / "models" / "catalog.toml", paths.data_dir / "models" / "catalog.toml",
            paths.exe_dir / "metadata" / "casts" / "catalog.toml"};
}

std::expected<std::string, std::string> load_casts_catalog_text(const fs::path& working_dir,
                                                                const AppPaths& paths) {
    const std::vector<fs::path> candidates = model_catalog_candidates(working_dir, paths);
    if (auto found = runtime::first_readable_catalog(candidates)) {
        // The choice is made before the text is parsed. A readable file with invalid content
        // therefore ends the load in catalog() instead of sending the search on to the next
        // candidate.
        return std::move(found->text);
    }
    std::string searched;
    for (const fs::path& candidate : candidates) {
        // The separator is added only once something precedes it, which gives "a, b" with no comma
        // at either end.
        searched += searched.empty() ? "" : ", ";
        searched += base::utf8_lossy(candidate.native());
    }
    return std::unexpected(fmt::format("model catalog must be available at runtime; searched: {}", searched));
}

std::expected<std::string, std::string> load_casts_catalog_text() {
    return load_casts_catalog_text(model_catalog_working_dir(), AppPaths::discover());
}

const ModelCatalog& catalog() {
    static std::once_flag loaded;
    static const ModelCatalog* process_catalog = nullptr;
    // Threads that arrive during the first load wait here until it is done, so none of them sees
    // the null pointer.
    std::call_once(loaded, [] {
        auto text = load_casts_catalog_text();
        // The fatal call ends the program, which is why the text can be dereferenced right after
        // this block; the same holds for the parse below.
        if (!text) {
            diagnostics::fatal_configuration_error(text.error());
        }
        auto parsed = parse_model_catalog(*text);
        if (!parsed) {
            diagnostics::fatal_configuration_error(parsed.error());
        }
        // Never released: references into it stay valid for the process.
        process_catalog = new ModelCatalog(std::move(*parsed));
    });
    return *process_catalog;
}

// The match is exact, so "tone" does not find "TONE"; model_for_path is the lookup that ignores
// case. The pointer goes into `catalog.models` and is lost if that vector is changed.
const ModelMetadata* find_model(const ModelCatalog& catalog, std::string_view id) {
    for (const ModelMetadata& model : catalog.models) {
        if (model.id == id) {
            return &model;
        }
    }
    return nullptr;
}

const ModelMetadata* find_model(std::string_view id) {
    return find_model(catalog(), id);
}

const ModelMetadata* model_for_path(const ModelCatalog& catalog, std::string_view model_path) {
    const std::optional<std::string> id = score::model_id_from_path(model_path);
    if (!id) {
        return nullptr;
    }
    // If ids differ only in case, such as "Tone" and "TONE", the earlier entry wins whichever
    // spelling the path uses.
    for (const ModelMetadata& model : catalog.models) {
        if (base::ascii_iequals(model.id, *id)) {
            return &model;
        }
    }
    return nullptr;
}

const ModelMetadata* model_for_path(std::string_view model_path) {
    return model_for_path(catalog(), model_path);
}

const ModelMetadata* find_default_model(const ModelCatalog& catalog) {
    // default_model_index also answers 0 for an empty list, so without this test the index below
    // would be out of range.
    if (catalog.models.empty()) {
        return nullptr;
    }
    return &catalog.models[default_model_index(catalog)];
}

const ModelMetadata& default_model(const ModelCatalog& catalog) {
    const ModelMetadata* model = find_default_model(catalog);
    if (model == nullptr) {
        diagnostics::fatal_configuration_error(kNoCatalogModel);
    }
    return *model;
}

const ModelMetadata& default_model() {
    return default_model(catalog());
}

// With the marks false, true, true the result is 1: the first mark wins and later ones are
// ignored. A result of 0 can mean a marked first entry, no mark at all or no entries, so callers
// must check for an empty list before using it as an index.
std::size_t default_model_index(const ModelCatalog& catalog) {
    for (std::size_t i = 0; i < catalog.models.size(); ++i) {
        if (catalog.models[i].is_default) {
            return i;
        }
    }
    return 0;
}

std::size_t default_model_index() {
    return default_model_index(catalog());
}

// The view points into `model`, so a caller that keeps the name longer has to copy it, as
// align_cast_with_catalog does. Localized mode falls back to `name` only when display_name is
// absent; one that is present but empty is returned as it is.
std::string_view model_display_name(const ModelMetadata& model, ModelNameMode mode) {
    if (mode == ModelNameMode::Localized && model.display_name) {
        return *model.display_name;
    }
    return model.name;
}

} // namespace editor::models
