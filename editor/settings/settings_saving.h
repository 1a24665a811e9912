// When the application writes its settings. Nothing is written when a value
// changes; once per frame the frame calls save_settings_if_due, which hands a
// copy to the settings-save job when the live settings differ from the last
// saved copy and saving is due (autosave on, or a save requested), unless an
// equal copy is already being written. The application reports finished jobs
// and saved copies back through the two other functions.
#pragma once

#include "editor/settings/app_settings.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace editor::settings {

// The copy handed to the settings-save job that is under way, with its task.
struct PendingSettingsSave {
    AppSettings settings;
    std::uint64_t task = 0;
};

struct SettingsSaveState {
    AppSettings saved;                            // the copy last known to match the file
    std::optional<PendingSettingsSave> pending{}; // the save under way
    bool requested = false;                       // save even with autosave off
};

// Queues a settings-save job for the copy: its task id, or the queue's
// refusal text for the status line.
using SubmitSettingsSave = std::function<std::expected<std::uint64_t, std::string>(AppSettings)>;

// The frame's settings-save step. Returns the refusal text when the queue
// refused the job (the next frame tries again), else nothing.
std::optional<std::string> save_settings_if_due(const AppSettings& settings, SettingsSaveState& state,
                                                const SubmitSettingsSave& submit);

// A task finished: when it is the pending save, that save is over; when it
// did not hand back its copy (it failed or was cancelled), a save is
// requested so that the next frame submits again.
void settings_save_finished(SettingsSaveState& state, std::uint64_t task, bool returned_copy);

// Whether the live settings still have to be written when the application
// ends: they differ from the saved copy, and a save was due or under way (a
// job the lanes drop at exit may never have run).
bool settings_unsaved_at_exit(const AppSettings& settings, const SettingsSaveState& state);

// The job wrote `written`: it becomes the saved copy when the live settings
// still equal it; otherwise a save is requested for the newer settings.
void settings_saved(const AppSettings& settings, SettingsSaveState& state, AppSettings written);

} // namespace editor::settings
