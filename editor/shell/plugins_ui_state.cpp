#include "editor/shell/plugins_ui_state.h"

namespace editor {

void PluginsUiState::reload(const AppPaths& paths) {
    plugins::invalidate_registry_cache(paths);
    registry = plugins::load_registry(paths);
    registry_loaded = registry != nullptr;
}

const plugins::PluginRegistry& PluginsUiState::current() const {
    static const plugins::PluginRegistry kEmpty;
    return registry ? *registry : kEmpty;
}

} // namespace editor
