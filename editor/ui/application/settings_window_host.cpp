/*
 * Draws the settings window and finds out what it changed by comparison: the window works on
 * app.settings directly, so a snapshot taken before it is set against the settings after it.
 * Render settings, presence mode and audio output are noticed this way, while closing, saving and
 * the stem template arrive as explicit requests. Two small functions decide whether a template or
 * presence change counts, without touching the application.
 */
#include "editor/ui/application/settings_window_host.h"

#include "editor/models/model_catalog.h"
#include "editor/playback/output_hosts.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/ui/shell/settings/settings_page_sources.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace editor::ui {

SettingsSnapshot take_settings_snapshot(const VelmoraApp& app) {
    SettingsSnapshot snapshot;
    snapshot.render = app.vocal_render_settings();
    snapshot.stem_project_name = app.stem_project_name();
    snapshot.presence = app.settings.discord_presence;
    snapshot.audio_host = app.settings.audio_host;
    snapshot.audio_device = app.settings.audio_device;
    return snapshot;
}

std::optional<std::string> stem_template_change(std::string_view current,
                                                const std::optional<std::string>& requested) {
    // Asking for the template already in place counts as no request, so it leaves no undo entry
    // behind.
    if (!requested || *requested == current) {
        return std::nullopt;
    }
    return requested;
}

bool presence_send_due(discord_presence::PresenceMode before, discord_presence::PresenceMode now,
                       std::optional<discord_presence::PresenceMode> last_sent) {
    // An empty last_sent is unequal to any mode, so without a worker the change alone decides. If
    // the worker was already given the new mode, nothing is sent again.
    return now != before && now != last_sent;
}

std::string audio_output_status(std::string_view host, std::string_view device) {
    // An empty host with the device "X" reads "Audio output: default / X".
    return fmt::format("Audio output: {} / {}", host.empty() ? std::string_view("default") : host,
                       device.empty() ? std::string_view("System default") : device);
}

void reopen_audio_output(VelmoraApp& app) {
    app.stop_and_rewind();
    app.audition.reset(); // its thread ends after the Stop
    const playback::AudioOutputConfig config{app.settings.audio_host, app.settings.audio_device};
    // A function set in open_audio takes the place of AuditionPlayer::open; both get the same
    // configuration.
    auto player = app.open_audio ? app.open_audio(config) : playback::AuditionPlayer::open(config);
    // The old player is already gone here, so a failure leaves the application with no audition
    // player and only the status line tells of it.
    if (!player) {
        app.status = fmt::format("Audio output unavailable: {}", player.error().message());
        return;
    }
    // The playing flag is cleared before the tracks are sent and the player is stored, so changing
    // the device does not start playback by itself.
    player->playing->store(false);
    (void)player->commands.send(playback::command::SetTracks{app.audition_tracks});
    app.audition.emplace(std::move(*player));
    // Comes after the emplace, so that app.audition already holds the new player when the mixer
    // settings are published.
    app.publish_audition_mix_params();
    app.status = audio_output_status(app.settings.audio_host, app.settings.audio_device);
}

void apply_settings_side_effects(VelmoraApp& app, const SettingsSnapshot& before,
                                 const SettingsDialogRequests& requests) {
    if (requests.close) {
        app.settings_open = false;
    }
    if (requests.save) {
        app.settings_save.requested = true; // written by the settings-save step
    }

    if (auto next = stem_template_change(app.document->meta.stem_export_template, requests.stem_template)) {
        // The undo entry is pushed before edit_document, while the old template is still in place.
        app.undo.push(app.document);
        app.edit_document().meta.stem_export_template = std::move(*next);
        app.document_edited(DocumentEdit::Unrendered);
        app.status = "Stem filename template updated";
    }

    if (app.vocal_render_settings() != before.render) {
        app.document_edited(DocumentEdit::Sound);
        // The preview is scheduled for one past the revision as it stands after document_edited:
        // at 7, it is scheduled for 8.
        app.schedule_engine_preview(app.edit_revision + 1);
    }

    const discord_presence::PresenceMode mode = app.settings.discord_presence;
    const std::optional<discord_presence::PresenceMode> last_sent =
        app.presence ? std::optional(app.presence->mode) : std::nullopt;
    if (presence_send_due(before.presence, mode, last_sent)) {
        if (app.presence) {
            // Sends to the worker, or starts one when it has gone.
            app.presence->set_mode(mode);
        } else {
            app.presence.emplace(discord_presence::spawn_worker(mode), mode);
        }
    }

    // Reopening stops and rewinds playback, so it happens only when the host or the device really
    // differs from the snapshot.
    if (app.settings.audio_host != before.audio_host || app.settings.audio_device != before.audio_device) {
        reopen_audio_output(app);
    }
}

void host_settings_window(VelmoraApp& app, const FrameInput& input) {
    if (!app.settings_open) {
        return;
    }
    // Must stay ahead of show_settings_dialog: taken later, it would equal the changed settings
    // and no comparison would find a difference.
    const SettingsSnapshot before = take_settings_snapshot(app);

    std::vector<std::pair<std::string, std::string>> languages;
    languages.reserve(app.language_choices.size());
    for (const PluginControlChoice& choice : app.language_choices) {
        languages.emplace_back(choice.value, choice.label);
    }
    const std::vector<CatalogueVoice> voices =
        catalogue_voices(models::catalog(), app.settings.models_directory);
    const std::vector<HostRuntime> runtimes = host_runtime_choices(runtime::catalog());
    const std::vector<std::string> audio_hosts = playback::available_output_hosts();

    // The page data holds addresses of the application's flags and of the frame's input, so it is
    // good for this call only.
    SettingsPageData data;
    data.runtime_dialog_open = &app.runtime_open;
    data.setup_wizard_open = &app.setup_open;
    data.language_choices = languages;
    data.voices = voices;
    data.host_runtimes = runtimes;
    data.runtime_for_providers = runtime_for_provider_names;
    data.audio_hosts = audio_hosts;
    // Devices are listed through a callback for the host it is given, so they need not be
    // collected here for each host.
    data.audio_devices = [](const std::string& host) { return playback::available_output_devices(host); };
    data.document = app.document.get();
    data.project_stem_name = before.stem_project_name;
    data.input = &input;

    const SettingsDialogRequests requests =
        show_settings_dialog(app.settings, app.settings_open, graphics_snapshot(app.settings), data);
    apply_settings_side_effects(app, before, requests);
}

} // namespace editor::ui
