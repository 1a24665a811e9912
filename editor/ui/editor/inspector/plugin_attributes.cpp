/*
 * Turns the descriptions of installed plug-ins into the inspector's parameter rows and finds or
 * switches off the pitch layers of given packages. attributes_from_package builds the rows of one
 * package; other_package_rows runs it over the registry's enabled packages, and f0fx_catalog reads
 * finished rows. The set `added` is shared with the caller: ids put there beforehand get no rows
 * here, and ids handled here join it. The two layer functions work on the score document and do
 * not look at the rows.
 */
#include "editor/ui/editor/inspector/plugin_attributes.h"

#include <algorithm>

namespace editor::ui {

namespace {

bool is_pitch_stage(std::span<const std::string> stages) {
    // A control without stages counts as a pitch control, the same rule parameter_row_visible
    // applies.
    if (stages.empty()) {
        return true;
    }
    return std::any_of(stages.begin(), stages.end(),
                       [](const std::string& s) { return s == "f0" || s == "post_pitch" || s == "pitch"; });
}

bool names_one_of(std::span<const std::string> packages, const std::string& id) {
    return std::find(packages.begin(), packages.end(), id) != packages.end();
}

} // namespace

std::vector<PluginAttributeRow> attributes_from_package(const std::string& package_id,
                                                        const std::string& package_name,
                                                        std::vector<PluginControl> controls, bool post_pitch,
                                                        bool package_flag) {
    std::vector<PluginAttributeRow> rows;
    // At least one slot, since a package without controls may still get the switch row below.
    rows.reserve(std::max<std::size_t>(controls.size(), 1));
    for (PluginControl& control : controls) {
        rows.push_back({std::move(control), package_id, package_name, post_pitch, package_flag});
    }
    // Without this row a post-pitch package that declares no controls would leave no trace in the
    // row list, and f0fx_catalog, which learns of packages from their rows, would miss it.
    if (post_pitch && rows.empty()) {
        PluginControl layer;
        // The leading underscore makes parameter_row_hidden keep this row out of the flat
        // parameter list.
        layer.key = std::string(kLayerSwitchKey);
        layer.label = "Active";
        layer.control_type = plugin_protocol::PluginControlType::Boolean;
        layer.default_value = base::JsonValue(true);
        layer.cache_scope = plugin_protocol::PluginCacheScope::F0AndLater;
        layer.group = package_name;
        layer.group_index = 0;
        layer.stages = {"pitch"};
        rows.push_back({std::move(layer), package_id, package_name, post_pitch, package_flag});
    }
    return rows;
}

f0fxp::F0FxCatalog f0fx_catalog(std::span<const PluginAttributeRow> rows) {
    f0fxp::F0FxCatalog catalog;
    for (const PluginAttributeRow& row : rows) {
        if (!row.post_pitch) {
            continue;
        }
        // Entered before the stage test, so a package whose controls all belong to other stages is
        // still in the catalogue.
        catalog.insert_package(row.package_id);
        if (is_pitch_stage(row.control.stages)) {
            catalog.insert_control(row.package_id, row.control);
        }
    }
    return catalog;
}

std::vector<PluginControlChoice> language_choices(const plugins::PluginRegistry& registry) {
    std::vector<PluginControlChoice> choices;
    for (const plugins::PluginRecord& record : plugins::language_plugins(registry)) {
        const std::string& id = record.manifest.id;
        const std::string& name = record.describe.name;
        choices.push_back({id, name.empty() ? id : name});
    }
    return choices;
}

OtherPackages other_package_rows(const plugins::PluginRegistry& registry, std::set<std::string>& added) {
    OtherPackages out;
    for (const plugins::PluginRecord& record : registry.records) {
        if (record.describe.role == plugin_protocol::PackageRole::Language) {
            continue;
        }
        if (!record.enabled) {
            out.disabled.push_back(record.manifest.id);
            continue;
        }
        const std::string& id = record.describe.id;
        // Of two enabled records with the same describe id the first in registry order gives the
        // rows; the later one is skipped.
        if (added.contains(id)) {
            continue;
        }
        const std::string name = record.describe.name.empty() ? id : record.describe.name;
        // The store's records carry no flag of their own for the inspector yet.
        auto rows = attributes_from_package(id, name, record.describe.controls,
                                            record.describe.offers_post_pitch(), false);
        out.rows.insert(out.rows.end(), std::make_move_iterator(rows.begin()),
                        std::make_move_iterator(rows.end()));
        added.insert(id);
    }
    return out;
}

bool has_layers_to_switch_off(const score::ScoreDocument& document, std::span<const std::string> packages) {
    for (const score::VocalCast& cast : document.casts) {
        for (const project_store::PluginLayer& layer : cast.plugin_layers) {
            // A layer that is already off does not count, so after switch_off_layers the answer
            // for the same packages is false.
            if (layer.enabled && names_one_of(packages, layer.package_id)) {
                return true;
            }
        }
    }
    return false;
}

void switch_off_layers(score::ScoreDocument& document, std::span<const std::string> packages) {
    for (score::VocalCast& cast : document.casts) {
        for (project_store::PluginLayer& layer : cast.plugin_layers) {
            if (names_one_of(packages, layer.package_id)) {
                // The layer stays in the list with its position and parameters; just the flag
                // changes.
                layer.enabled = false;
            }
        }
    }
}

} // namespace editor::ui
