// The names a plug-in package declares, held to kMaxNameBytes
// (editor/long_names.h) where a package enters the editor: its manifest and
// its describe reply.
#pragma once

#include "plugin_protocol/plugin_manifest.h"
#include "plugin_protocol/plugin_response.h"

#include <cstddef>

namespace editor::plugins {

// Cut at a character boundary, each where longer than kMaxNameBytes: the
// package's id, name and version (also those of its [package] table), and
// of each control its key, label, help, group and the values and labels of
// its choices. How many were cut.
std::size_t cut_long_package_names(plugin_protocol::PluginManifest& manifest);

// The same for a describe reply: the package's id, name and version, each
// member's id and name, and the controls.
std::size_t cut_long_package_names(plugin_protocol::PluginDescribe& describe);

} // namespace editor::plugins
