// The plug-ins window: the installed packages with their enable boxes, update
// checks and updates, the Reload, Check for updates and Open folder buttons,
// and the warnings of the last load.
//
// Each frame is a view (the row values and texts below, pure functions of
// the state) and a reducer over the frame's clicks (apply_header_clicks,
// apply_row_clicks), both usable without a window; show_plugins_dialog and
// draw_row only draw the view and collect the clicks.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/paths.h"
#include "editor/settings/settings_enums.h"
#include "editor/shell/plugins_ui_state.h"
#include "plugin_protocol/plugin_manifest.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace editor::ui {

// Package or hook id -> its last run time in milliseconds.
using PluginHookTimings = std::unordered_map<std::string, double>;

// What one row shows, taken from its record when the row starts.
struct PluginRowValues {
    std::string id;
    std::string name;
    std::string version;
    std::string status;
    plugin_protocol::PackageRole role = plugin_protocol::PackageRole::Hook;
    bool update_enabled = false;
    bool enabled = false;
    std::optional<i18n::UiMessage> check; // the package's entry of update_checks
};

// The values of the record at `index` of the state's registry.
PluginRowValues plugin_row_values(const shell::PluginsUiState& state, std::size_t index);

// "name  /  id".
std::string plugin_row_title(const PluginRowValues& row);
// "vVERSION  /  role  /  status".
std::string plugin_row_details(const PluginRowValues& row);
// "7.5ms".
std::string hook_time_text(double ms);
// "plugins-hook-execution" with "ms" = "7.50".
i18n::UiMessage hook_time_hover(double ms);
// The hook time a row shows: only for a package enabled when the row began
// that has a time.
std::optional<double> row_hook_time(const PluginRowValues& row, const PluginHookTimings& hook_timings);

// A message in the UI language, else in English, else its id.
std::string plugins_text(settings::UiLanguage language, const i18n::UiMessage& message);

struct PluginsHeaderClicks {
    bool reload = false;
    bool check_updates = false;
    bool open_folder = false;
};

struct PluginRowClicks {
    std::optional<bool> enabled; // the box's new value when it changed
    bool check = false;
    bool update = false;
};

// Reload: status "plugins-reloading" and `reload_requested` (the frame
// queues the rescan); Check for updates: every package checked; Open folder:
// the folder created and the file manager started.
void apply_header_clicks(shell::PluginsUiState& state, const PluginsHeaderClicks& clicks,
                         const AppPaths& paths, bool& reload_requested);

// The row's enable box, Check and Update buttons, on the record at `index`.
void apply_row_clicks(shell::PluginsUiState& state, const PluginRowValues& row, std::size_t index,
                      const PluginRowClicks& clicks, const AppPaths& paths, bool& plugins_changed);

// Draws the window (title "plugins-title", 640 x 420 at first) for one frame;
// its close button clears `open`.
void show_plugins_dialog(settings::UiLanguage language, shell::PluginsUiState& state, const AppPaths& paths,
                         const PluginHookTimings& hook_timings, bool& reload_requested, bool& plugins_changed,
                         bool& open);

// Draws one package row and applies its clicks.
void draw_row(const PluginRowValues& row, std::size_t index, shell::PluginsUiState& state,
              const AppPaths& paths, settings::UiLanguage language, const PluginHookTimings& hook_timings,
              bool& plugins_changed);

} // namespace editor::ui
