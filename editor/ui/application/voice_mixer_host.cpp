#include "editor/ui/application/voice_mixer_host.h"

#include "editor/models/model_catalog.h"
#include "editor/paths.h"
#include "editor/ui/application/cast_changes.h"
#include "editor/ui/application/reference_voice.h"

#include <fmt/format.h>

#include <vector>

namespace editor::ui {

void delete_mixer_voice(VelmoraApp& app, std::uint8_t channel) {
    // Decided on the voice as it is, before the deletion resets its cast.
    const bool reference = is_reference_voice(*app.document, channel);
    app.undo.push(app.document);
    app.dirty = true;
    app.roll_sync = true;
    app.voice_sync = true;
    app.sound_stale = true;
    app.edit_document().delete_voice(score::MidiChannel(channel));
    app.roll.note_order_dirty = true;
    app.selection.clear();
    if (!reference) {
        app.status = fmt::format("Deleted Voice {}", static_cast<unsigned>(channel) + 1);
        return;
    }
    if (!app.project_path) {
        app.status = "Reference voice has no project storage";
        return;
    }
    workers::job::DeleteReferenceVoice job;
    job.project_path = *app.project_path;
    job.project_head = app.project_head;
    job.workspace_path = app.workspace_path;
    job.settings = app.vocal_render_settings();
    job.document = app.document;
    job.channel = channel;
    app.submit_io(std::move(job), "Deleting reference voice...");
}

bool apply_voice_mixer_output(VelmoraApp& app, std::span<const score::VocalCast> casts_before,
                              const voice_rail::VoiceMixerOutput& output) {
    if (output.delete_channel) {
        delete_mixer_voice(app, *output.delete_channel);
    }
    if (output.added_channel) {
        app.apply_default_f0fxp(score::MidiChannel(*output.added_channel));
    }
    if (!output.casts_changed && !output.delete_channel) {
        return output.drawer_toggled;
    }
    app.dirty = true;
    const bool language_changed = active_language_changed(casts_before, *app.document);
    const std::vector<score::MidiChannel> changed =
        changed_render_channels(casts_before, app.document->casts);
    app.invalidate_audition_channels(changed);
    app.publish_audition_mix_params();
    if (!changed.empty()) {
        app.sound_stale = true;
    }
    if (language_changed) {
        app.reload_language_engine(AppPaths::discover());
    }
    return output.drawer_toggled;
}

bool host_voice_mixer(VelmoraApp& app, bool expanded) {
    const std::vector<score::VocalCast> casts_before = app.document->casts;
    score::ScoreDocument& document = app.edit_document();
    // The mixer itself lays out the header row, the separator and the
    // "voice_mixer_scroll" area of cards, or the collapsed bar, from the
    // channels in use (has_metadata) and the first free channel.
    const voice_rail::VoiceMixerArgs args{document,
                                          app.settings.language,
                                          app.settings.model_name_mode,
                                          app.settings.models_directory,
                                          app.language_choices,
                                          app.meters.levels,
                                          expanded,
                                          models::catalog(),
                                          app.portraits,
                                          {}};
    return apply_voice_mixer_output(app, casts_before, voice_rail::show_voice_mixer(args));
}

} // namespace editor::ui
