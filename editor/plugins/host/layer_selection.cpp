/*
 * Works out which post-pitch layers run for one voice and loads the script of each. A list of
 * candidate ids comes first, either the voice's own layers or a default set; each id is then
 * looked up among the discovered packages, checked, and its entry script read from disk. A
 * candidate that fails a check is logged and left out, and the rest go on, so the result keeps the
 * candidates' order and may be empty.
 */
#include "editor/plugins/host/layer_selection.h"

#include "logging/process_logging.h"

#include "base/unicode.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace editor::plugins {

namespace fs = std::filesystem;
namespace pp = plugin_protocol;

namespace {

// Only writes the warning; the caller has to move on to the next candidate itself.
void skip(std::string_view package_id, std::string_view message) {
    logging::emit(logging::Level::Warn, kPostPitchLogTarget, message,
                  {{"package_id", logging::Shown{std::string(package_id)}}});
}

void skip(std::string_view package_id, std::string_view message, std::string_view field,
          std::string_view value) {
    logging::emit(logging::Level::Warn, kPostPitchLogTarget, message,
                  {{"package_id", logging::Shown{std::string(package_id)}},
                   {field, logging::Shown{std::string(value)}}});
}

bool is_language(const PluginRecord& record) {
    return record.describe.role == pp::PackageRole::Language;
}

// The voice's own language package, by its described id.
bool owned_by_voice(const PluginRecord& record, const project_store::VocalTrackDefinition& definition) {
    return definition.language_module_id && *definition.language_module_id == record.describe.id;
}

// Used when the voice has no layer list. It takes every enabled package that offers post-pitch,
// except language packages belonging to some other voice's language.
std::vector<std::string> default_candidates(std::span<const PluginRecord> records,
                                            const project_store::VocalTrackDefinition& definition) {
    std::vector<const PluginRecord*> chosen;
    for (const PluginRecord& record : records) {
        if (record.enabled && record.describe.offers_post_pitch() &&
            (!is_language(record) || owned_by_voice(record, definition))) {
            chosen.push_back(&record);
        }
    }
    // Sorts by the manifest's order, then by id: (10, "b"), (10, "a"), (5, "z") become "z", "a",
    // "b". Being stable, it leaves records equal in both in their incoming order.
    std::stable_sort(chosen.begin(), chosen.end(), [](const PluginRecord* a, const PluginRecord* b) {
        if (a->manifest.order != b->manifest.order) {
            return a->manifest.order < b->manifest.order;
        }
        return a->manifest.id < b->manifest.id;
    });
    std::vector<std::string> ids;
    ids.reserve(chosen.size());
    for (const PluginRecord* record : chosen) {
        ids.push_back(record->manifest.id);
    }
    return ids;
}

std::vector<std::string> candidates(std::span<const PluginRecord> records,
                                    const project_store::VocalTrackDefinition& definition) {
    // Any listed layer rules out the defaults, even when all of them are switched off: the result
    // is then empty. Enabled layers keep the order of the list, and an id listed twice is returned
    // twice.
    if (!definition.plugin_layers.empty()) {
        std::vector<std::string> ids;
        for (const project_store::PluginLayer& layer : definition.plugin_layers) {
            if (layer.enabled) {
                ids.push_back(layer.package_id);
            }
        }
        return ids;
    }
    // The flag separates a voice set to have no layers from one that was never set up, which gets
    // the defaults.
    if (definition.plugin_layers_explicit) {
        return {};
    }
    return default_candidates(records, definition);
}

// Kept apart so that resolve_layers can word its warning to match the cause.
enum class EntryFault { Unreadable, DigestMismatch };

// The entry script as it is on disk now, held to the package like every
// file a manifest names, and checked against the manifest's digest again:
// the file may have changed since the registry read it.
std::expected<std::string, EntryFault> read_entry(const PluginRecord& record) {
    const pp::PluginManifest& manifest = record.manifest;
    std::error_code error;
    const fs::path canonical_dir = fs::canonical(record.dir, error);
    if (error) {
        return std::unexpected(EntryFault::Unreadable);
    }
    auto bytes = read_package_file(canonical_dir, record.dir, manifest.id, "entry",
                                   manifest.entry.value_or("plugin.iife.js"));
    if (!bytes) {
        return std::unexpected(EntryFault::Unreadable);
    }
    // A manifest without a digest skips this check. Case is ignored because hex digits may be
    // written either way. It runs before the UTF-8 test, so a changed file that is also invalid
    // text is reported as a mismatch.
    if (manifest.sha256 && !base::ascii_iequals(*manifest.sha256, hex_sha256(*bytes))) {
        return std::unexpected(EntryFault::DigestMismatch);
    }
    if (!base::is_valid_utf8(*bytes)) {
        return std::unexpected(EntryFault::Unreadable);
    }
    return std::move(*bytes);
}

} // namespace

// Returns one layer per candidate that passes every check, with its script, files and the voice's
// parameters. Problems reach the log, not the caller.
std::vector<GuestLayer> resolve_layers(std::span<const PluginRecord> records,
                                       const project_store::VocalTrackDefinition& definition) {
    // The keys are views into the records' ids, so the records must stay in place while the map is
    // used.
    std::unordered_map<std::string_view, const PluginRecord*> by_id;
    for (const PluginRecord& record : records) {
        // If two records share an id, the later one is used.
        by_id.insert_or_assign(record.manifest.id, &record);
    }

    std::vector<GuestLayer> layers;
    for (const std::string& id : candidates(records, definition)) {
        const auto found = by_id.find(id);
        if (found == by_id.end()) {
            skip(id, "post-pitch layer enabled but package not discovered on disk");
            continue;
        }
        // The voice's own list arrives with only its layer switches applied, so the package's
        // global switch, its post-pitch support and its language are tested here as well.
        const PluginRecord& record = *found->second;
        if (!record.enabled) {
            skip(id, "post-pitch layer is globally disabled");
            continue;
        }
        if (!record.describe.offers_post_pitch()) {
            skip(id, "plugin does not describe a postPitch operation");
            continue;
        }
        if (is_language(record) && !(definition.language_module_id && *definition.language_module_id == id)) {
            constexpr std::string_view text = "language-owned post-pitch layer does not match this voice";
            if (definition.language_module_id) {
                skip(id, text, "selected_language_package", *definition.language_module_id);
            } else {
                skip(id, text);
            }
            continue;
        }
        // Needed only for the warning below; read_entry finds the file for itself.
        const fs::path entry_path = record.dir / record.manifest.entry.value_or("plugin.iife.js");
        auto source = read_entry(record);
        if (!source) {
            skip(id,
                 source.error() == EntryFault::DigestMismatch
                     ? "post-pitch guest entry does not match its manifest digest"
                     : "post-pitch guest entry unreadable",
                 "path", entry_path.string());
            continue;
        }
        GuestLayer layer;
        layer.package_id = id;
        layer.source = std::move(*source);
        layer.files = record.files;
        // Parameters are looked up by package id; a voice that has none for this package leaves
        // the layer's config at its default.
        if (const auto parameters = definition.plugin_parameters.find(id);
            parameters != definition.plugin_parameters.end()) {
            layer.config = parameters->second;
        }
        layers.push_back(std::move(layer));
    }
    return layers;
}

} // namespace editor::plugins
