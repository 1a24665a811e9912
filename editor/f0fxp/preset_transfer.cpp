// Moving presets between a voice and the preset record.
#include "editor/f0fxp/f0fx_preset.h"
#include "editor/score/vocal_cast.h"

#include <set>

namespace editor::f0fxp {

F0FxPreset F0FxPreset::from_cast(const score::VocalCast& cast, const F0FxCatalog& catalog) {
    F0FxPreset preset;
    std::set<std::string> layer_ids;
    for (const project_store::PluginLayer& layer : cast.plugin_layers) {
        preset.layers.push_back(F0FxLayer{layer});
        layer_ids.insert(layer.package_id);
    }
    for (const auto& [package_id, values] : cast.plugin_parameters) {
        if (!layer_ids.contains(package_id)) {
            continue;
        }
        const auto package = catalog.packages.find(package_id);
        if (package == catalog.packages.end()) {
            preset.parameters[package_id] = values;
            continue;
        }
        auto& copied = preset.parameters[package_id]; // present even when nothing is copied
        for (const auto& [key, value] : values) {
            if (package->second.contains(key)) {
                copied.emplace(key, value);
            }
        }
    }
    return preset;
}

void F0FxPreset::apply_to_cast(score::VocalCast& cast, const F0FxCatalog& catalog) const {
    auto& voice = cast.plugin_parameters;
    // Values of former layers whose package is not installed go.
    for (const project_store::PluginLayer& layer : cast.plugin_layers) {
        if (!catalog.packages.contains(layer.package_id)) {
            voice.erase(layer.package_id);
        }
    }
    // Every catalogued pitch control loses its value; entries left empty go.
    for (const auto& [package_id, controls] : catalog.packages) {
        if (controls.empty()) {
            continue;
        }
        const auto entry = voice.find(package_id);
        if (entry == voice.end()) {
            continue;
        }
        for (const auto& [key, control] : controls) {
            entry->second.erase(key);
        }
        if (entry->second.empty()) {
            voice.erase(entry);
        }
    }
    // The preset's values, replacing what is there under the same key.
    for (const auto& [package_id, values] : parameters) {
        auto& entry = voice[package_id];
        for (const auto& [key, value] : values) {
            entry.insert_or_assign(key, value);
        }
    }
    cast.plugin_layers.assign(layers.begin(), layers.end());
    cast.plugin_layers_explicit = true;
}

} // namespace editor::f0fxp
