/*
 * Decides which plug-in layers a voice gets, either by checking the cast's own list against the
 * registry or by building a default list from it. The tests run from the most specific choice to
 * the default, and the first that applies returns.
 */
#include "editor/project/plugin_layer_choice.h"

#include <algorithm>

namespace editor::project {

std::vector<project_store::PluginLayer>
choose_plugin_layers(const plugins::PluginRegistry& registry, const score::VocalCast& cast,
                     const std::optional<std::string>& language_plugin_id) {
    if (registry.records.empty()) {
        return cast.plugin_layers;
    }
    if (!cast.plugin_layers.empty()) {
        std::vector<project_store::PluginLayer> layers = cast.plugin_layers;
        for (project_store::PluginLayer& layer : layers) {
            const bool installed = std::any_of(registry.records.begin(), registry.records.end(),
                                               [&](const plugins::PluginRecord& r) {
                                                   return r.manifest.id == layer.package_id && r.enabled;
                                               });
            // Installation can switch a layer off but not on. A layer whose package is missing
            // stays in the list, disabled, so its place in the order is kept.
            layer.enabled = layer.enabled && installed;
        }
        return layers;
    }
    if (cast.plugin_layers_explicit) {
        return {};
    }
    std::vector<project_store::PluginLayer> layers;
    for (const plugins::PluginRecord& record : registry.records) {
        if (!record.enabled || !record.describe.offers_post_pitch()) {
            continue;
        }
        const bool language = record.describe.role == plugin_protocol::PackageRole::Language;
        // Without a language plug-in id, no language package gets a default layer.
        if (language && (!language_plugin_id || record.describe.id != *language_plugin_id)) {
            continue;
        }
        layers.push_back({record.manifest.id, true});
    }
    return layers;
}

} // namespace editor::project
