// The post-pitch plug-in layers of a voice's track definition, from the
// voice's own layer list and the installed plug-ins.
#pragma once

#include "editor/plugins/store/plugin_registry.h"
#include "editor/score/vocal_cast.h"

#include "project_store/plugin_layer.h"

#include <optional>
#include <string_view>
#include <vector>

namespace editor::project {

// 1. No plug-in installed: the cast's layers, unchanged.
// 2. The cast names layers: each stays, in order, enabled only when it is and
//    an enabled record of its package id is installed.
// 3. An explicitly emptied list stays empty.
// 4. Else one enabled layer per enabled record, in registry order, that
//    offers postPitch and is no language package or is the voice's own
//    (its describe id equals `language_plugin_id`).
std::vector<project_store::PluginLayer>
choose_plugin_layers(const plugins::PluginRegistry& registry, const score::VocalCast& cast,
                     const std::optional<std::string>& language_plugin_id);

} // namespace editor::project
