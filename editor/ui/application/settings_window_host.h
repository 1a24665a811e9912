// The settings window in the frame and what its changes set off in the same
// frame: the stem file-name template as an undoable edit, changed render
// settings re-arming the previews, a changed presence mode sent to the
// presence worker, and a changed audio host or device reopening the audio
// output with the tracks and mixer settings.
#pragma once

#include "editor/discord_presence/presence_mode.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/shell/settings/settings_dialog.h"

#include <optional>
#include <string>
#include <string_view>

namespace editor::ui {

// What the side effects compare against, taken just before the window.
struct SettingsSnapshot {
    project::VocalRenderSettings render;
    std::string stem_project_name;
    discord_presence::PresenceMode presence = discord_presence::PresenceMode::On;
    std::string audio_host;
    std::string audio_device;
};

SettingsSnapshot take_settings_snapshot(const VelmoraApp& app);

// The template to install: the requested one when it differs from the
// document's current template; none otherwise.
std::optional<std::string> stem_template_change(std::string_view current,
                                                const std::optional<std::string>& requested);

// Whether the presence mode `now` is to be sent: it differs from the mode
// before the window and from the mode last sent (none: nothing sent yet,
// no worker).
bool presence_send_due(discord_presence::PresenceMode before, discord_presence::PresenceMode now,
                       std::optional<discord_presence::PresenceMode> last_sent);

// "Audio output: {host} / {device}", with "default" for an empty host and
// "System default" for an empty device.
std::string audio_output_status(std::string_view host, std::string_view device);

// Step 12 of the frame, only while `settings_open` is set.
void host_settings_window(VelmoraApp& app, const FrameInput& input);

// Everything after the window, in this order: closed and save requested,
// the stem template, the render settings, the presence mode, the audio
// output.
void apply_settings_side_effects(VelmoraApp& app, const SettingsSnapshot& before,
                                 const SettingsDialogRequests& requests);

// Playback stops and rewinds, the player is dropped, and the output of the
// settings' host and device is opened through `app.open_audio`; the new
// player gets the audition tracks and the mixer settings. The status line
// tells which output plays, or why none does.
void reopen_audio_output(VelmoraApp& app);

} // namespace editor::ui
