/*
 * Decides from the live settings whether a save job is due and follows that job through a shared
 * SettingsSaveState. An accepted submit fills `pending` and clears `requested`; the end of that
 * same task empties `pending`, and a lost or outdated save sets `requested` for a later frame.
 */
#include "editor/settings/settings_saving.h"

#include <utility>

namespace editor::settings {

std::optional<std::string> save_settings_if_due(const AppSettings& settings, SettingsSaveState& state,
                                                const SubmitSettingsSave& submit) {
    if (settings == state.saved) {
        state.requested = false;
        return std::nullopt;
    }
    if (!settings.autosave && !state.requested) {
        return std::nullopt;
    }
    if (state.pending && state.pending->settings == settings) {
        return std::nullopt;
    }
    AppSettings copy = settings;
    auto task = submit(settings);
    if (!task) {
        return std::move(task.error());
    }
    // Settings edited during a save differ from the pending copy and are submitted again. The
    // newer task takes over this slot, so settings_save_finished ignores the older one's end.
    state.pending = PendingSettingsSave{std::move(copy), *task};
    state.requested = false;
    return std::nullopt;
}

void settings_save_finished(SettingsSaveState& state, std::uint64_t task, bool returned_copy) {
    if (!state.pending || state.pending->task != task) {
        return;
    }
    state.pending.reset();
    if (!returned_copy) {
        state.requested = true;
    }
}

bool settings_unsaved_at_exit(const AppSettings& settings, const SettingsSaveState& state) {
    return settings != state.saved && (settings.autosave || state.requested || state.pending.has_value());
}

void settings_saved(const AppSettings& settings, SettingsSaveState& state, AppSettings written) {
    if (settings == written) {
        state.saved = std::move(written);
    } else {
        state.requested = true;
    }
}

} // namespace editor::settings
