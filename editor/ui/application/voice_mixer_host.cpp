#include "editor/ui/application/voice_mixer_host.h"

#include "editor/models/model_catalog.h"
#include "editor/paths.h"
#include "editor/ui/application/cast_changes.h"
#include "editor/ui/application/reference_voice.h"
#include "editor/ui/editor/voice_rail/channel_use.h"

#include <fmt/format.h>

#include <vector>

namespace editor::ui {

void delete_mixer_voice(VelmoraApp& app, std::uint8_t channel) {
    // Decided on the voice as it is, before the deletion resets its cast.
    const bool reference = is_reference_voice(*app.document, channel);
    app.undo.push(app.document);
    app.edit_document().delete_voice(score::MidiChannel(channel));
    app.document_edited(DocumentEdit::Score);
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
    const std::vector<score::MidiChannel> changed =
        changed_render_channels(casts_before, app.document->casts);
    app.invalidate_audition_channels(changed);
    app.publish_audition_mix_params();
    // A new language or language package of the active voice reloads the
    // language engine there.
    app.document_edited(changed.empty() ? DocumentEdit::Unrendered : DocumentEdit::Sound);
    return output.drawer_toggled;
}

bool host_voice_mixer(VelmoraApp& app, bool expanded) {
    const std::vector<score::VocalCast> casts_before = app.document->casts;
    // The channels in use (has_metadata) and the first free channel, from the
    // notes counted once per version of the document.
    const voice_rail::ChannelUse channels =
        voice_rail::channel_use(*app.document, app.note_counts().per_channel);
    // Its edits are told below (apply_voice_mixer_output), the change of the
    // active voice by the frame.
    score::ScoreDocument& document = app.lend_document();
    // The mixer itself lays out the header row, the separator and the
    // "voice_mixer_scroll" area of cards, or the collapsed bar.
    const voice_rail::VoiceMixerArgs args{document,
                                          app.settings.language,
                                          app.settings.model_name_mode,
                                          app.settings.models_directory,
                                          app.language_choices,
                                          app.meters.levels,
                                          expanded,
                                          models::catalog(),
                                          app.portraits,
                                          {},
                                          channels};
    const std::size_t notes_before = document.notes.size();
    const voice_rail::VoiceMixerOutput output = voice_rail::show_voice_mixer(args);
    // Of the notes, the mixer only adds a duplicated voice's (a voice it
    // deletes goes through edit_document).
    if (app.document->notes.size() != notes_before) {
        app.document_changed();
    }
    return apply_voice_mixer_output(app, casts_before, output);
}

} // namespace editor::ui
