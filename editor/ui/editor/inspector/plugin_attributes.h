// The editor's view of the installed plug-in packages, as the language
// refresh builds it: the inspector's parameter rows, the language packages a
// voice may use, the catalogue of pitch-effect controls, and the switching
// off of layers whose package was disabled.
#pragma once

#include "editor/f0fxp/f0fx_preset.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/score/score_document.h"
#include "plugin_protocol/plugin_control.h"

#include <set>
#include <span>
#include <string>
#include <vector>

namespace editor::ui {

using plugin_protocol::PluginControl;
using plugin_protocol::PluginControlChoice;

// One parameter row of the inspector.
struct PluginAttributeRow {
    PluginControl control;
    std::string package_id;
    std::string package_name;
    bool post_pitch = false;   // the package offers a post-pitch stage
    bool package_flag = false; // every row of the active voice's language package

    friend bool operator==(const PluginAttributeRow&, const PluginAttributeRow&) = default;
};

// The key of the on-off row a post-pitch package without controls gets.
inline constexpr std::string_view kLayerSwitchKey = "_layer";

// One row per control in order; a post-pitch package that gives none gets
// the switch "_layer" ("Active", boolean, default on, cache scope
// f0_and_later, grouped under the package name, stage "pitch").
std::vector<PluginAttributeRow> attributes_from_package(const std::string& package_id,
                                                        const std::string& package_name,
                                                        std::vector<PluginControl> controls, bool post_pitch,
                                                        bool package_flag);

// The pitch-effect catalogue of the post-pitch rows: each package, and each
// control whose stages are empty or name "f0", "post_pitch" or "pitch".
f0fxp::F0FxCatalog f0fx_catalog(std::span<const PluginAttributeRow> rows);

// The enabled language packages as choices: plug-in id, and the display
// name (the id when the name is empty).
std::vector<PluginControlChoice> language_choices(const plugins::PluginRegistry& registry);

// The rows of the registry's packages other than language packages, in
// registry order, and the ids of the disabled ones.
struct OtherPackages {
    std::vector<PluginAttributeRow> rows;
    std::vector<std::string> disabled;
};
// `added` holds the ids already given rows (the active language package);
// each enabled package's describe id joins it.
OtherPackages other_package_rows(const plugins::PluginRegistry& registry, std::set<std::string>& added);

// Whether any cast holds an enabled layer of one of the packages.
bool has_layers_to_switch_off(const score::ScoreDocument& document, std::span<const std::string> packages);
// Switches off every layer of those packages in every cast; layers of
// other packages are left as they are.
void switch_off_layers(score::ScoreDocument& document, std::span<const std::string> packages);

} // namespace editor::ui
