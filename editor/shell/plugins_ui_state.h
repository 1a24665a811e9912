// The plug-ins dialog's state and what its buttons do to it: the registry the
// dialog shows (shared, replaced whole by every reload, copied before a
// change while another holder shares it), the last update-check message per
// package, and the dialog's status line.
//
// Everything here runs on the GUI thread; the update check and the update
// block it on the network, as the dialog's buttons expect.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/paths.h"
#include "editor/plugins/store/plugin_registry.h"

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace editor::shell {

struct PluginsUiState {
    // Shared with the registry cache and other readers; never changed in
    // place while shared.
    std::shared_ptr<const plugins::PluginRegistry> registry = std::make_shared<plugins::PluginRegistry>();
    // Package id -> outcome of its last check or update; kept across reloads.
    std::map<std::string, i18n::UiMessage, std::less<>> update_checks;
    std::optional<i18n::UiMessage> status;
    bool loaded = false;

    // Empties the registry cache of the paths' plug-ins folder, loads the
    // registry again and sets the status by its load warnings.
    void reload(const AppPaths& paths);

    // Installs a registry loaded elsewhere (the rescan task's result), with
    // the same status as reload.
    void install_registry(std::shared_ptr<const plugins::PluginRegistry> next);

    // The registry in the slot; an empty one when there is none.
    const plugins::PluginRegistry& current() const;
};

// "plugins-reloaded", "plugins-reloaded-one-issue" or
// "plugins-reloaded-issues" with "count", by the number of load warnings.
i18n::UiMessage plugins_reload_message(std::size_t warnings);

// Whether the package takes updates: an [update] table that is enabled.
bool takes_updates(const plugins::PluginRecord& record);

// Checks the first package whose manifest id is `id` for an update and keeps
// the outcome under `id`; nothing happens when no package has that id.
void run_check(PluginsUiState& state, std::string_view id);

// Checks every package that takes updates, in registry order, and sets the
// status to "plugins-checked-updates" with the number that have one.
void check_all_updates(PluginsUiState& state);

// Checks the package `id` again and installs a newer version into
// data_dir/plugins/<id> (whatever folder it was loaded from), then reloads.
// Raises `plugins_changed` whatever happened.
void update_package(PluginsUiState& state, std::string_view id, const AppPaths& paths, bool& plugins_changed);

// Switches the package at `index` on or off: the registry is made the
// state's own, the record and the enable table changed, "state.toml" saved
// (a failed save is ignored) and the cache invalidated. Raises
// `plugins_changed`.
void set_package_enabled(PluginsUiState& state, std::size_t index, bool enabled, const AppPaths& paths,
                         bool& plugins_changed);

} // namespace editor::shell
