// The plug-ins dialog's state: the shared slot of the plug-in registry the
// editor works with, whether it was loaded, and the notice the last rescan
// left. The dialog itself builds on it.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/paths.h"
#include "editor/plugins/store/plugin_registry.h"

#include <memory>
#include <optional>

namespace editor {

struct PluginsUiState {
    // Shared with the jobs and panels that read it; replaced whole.
    std::shared_ptr<const plugins::PluginRegistry> registry;
    bool registry_loaded = false;
    std::optional<i18n::UiMessage> notice;

    // Empties the registry cache of the paths' plug-ins folder and loads the
    // registry again into the slot.
    void reload(const AppPaths& paths);

    // The registry in the slot; an empty one before the first load.
    const plugins::PluginRegistry& current() const;
};

} // namespace editor
