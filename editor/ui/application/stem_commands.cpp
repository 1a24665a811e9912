// The stem jobs: baking the voice stems audition plays, naming and
// exporting one mono stem file per voice, and importing a reference
// recording into the first free voice. The slow work runs on the task
// lanes; the results come back through the result handling.
#include "editor/ui/application/velmora_app.h"

#include "base/unicode.h"
#include "editor/project/vocal_render_source.h"

#include <fmt/format.h>

namespace editor::ui {

namespace {

// One id for each channel, in the order given. The export relies on that order, because its ids
// and file names are built from the same channel list.
std::vector<std::string> voice_track_ids(std::span<const score::MidiChannel> channels) {
    std::vector<std::string> ids;
    ids.reserve(channels.size());
    for (const score::MidiChannel channel : channels) {
        ids.push_back(project::voice_track_id(channel.value));
    }
    return ids;
}

} // namespace

// Submits one bake for the voices with notes and makes the active voice the preview target. The
// job takes the settings, the document and the stems audition already holds, so it needs nothing
// from the app while it runs.
void VelmoraApp::render_mix() {
    workers::job::BakeStems job;
    job.workspace_path = workspace_path;
    job.track_ids = voice_track_ids(document->channels_with_notes());
    job.target_track_id = project::voice_track_id(document->active_channel.value);
    // Built anew from the default value, so that nothing of an earlier preview (its phase, for
    // one) stays beside the new track id.
    preview_target = PreviewTarget{};
    preview_target.state = PreviewTarget::State::Track;
    preview_target.track_id = job.target_track_id;
    job.settings = vocal_render_settings();
    job.runtime_library = active_runtime_library();
    job.document = document;
    // Only tracks with an entry in audition_stem_rows go along as held, each with the row found
    // there. A track without an entry is left out of the list.
    for (const playback::TrackBuffer& track : audition_tracks) {
        if (const auto row = audition_stem_rows.find(track.id); row != audition_stem_rows.end()) {
            job.held.push_back(
                {track.id, track.samples, track.channels, track.sample_rate, track.start_frame, row->second});
        }
    }
    (void)submit_io(std::move(job), "Syncing workspace - baking voice stems...");
}

// The name comes from the project file without its ending, and from the document when there is no
// usable file name. A project saved as "Duet.VELMORA" gives "Duet", and "Duet.bak" stays
// "Duet.bak".
std::string VelmoraApp::stem_project_name() const {
    constexpr std::string_view kEnding = ".velmora";
    if (project_path && project_path->has_filename()) {
        const std::filesystem::path file = project_path->filename();
        const std::string name = file.native();
        // A native file name may hold any bytes, so one that is not valid UTF-8 falls back to the
        // document's name, as "." and ".." do.
        if (file != "." && file != ".." && base::is_valid_utf8(name)) {
            // The length is checked first: for a name shorter than the ending the unsigned
            // subtraction would wrap around.
            if (name.size() >= kEnding.size() &&
                base::ascii_iequals(std::string_view(name).substr(name.size() - kEnding.size()), kEnding)) {
                return name.substr(0, name.size() - kEnding.size());
            }
            return name;
        }
    }
    return document->name;
}

// Renders each name from the document's template, then looks for duplicates, and only then pairs
// names with track ids. The first failure ends it with no partial list. The result keeps the order
// of `channels`.
std::expected<std::vector<std::pair<std::string, std::string>>, stem_export::StemTemplateError>
VelmoraApp::stem_file_names(std::span<const score::MidiChannel> channels) const {
    const std::string project = stem_project_name();
    std::vector<std::string> names;
    names.reserve(channels.size());
    for (const score::MidiChannel channel : channels) {
        // Channels count from 0 and the voice number in a name from 1, so channel 0 is voice 1.
        const stem_export::StemNameValues values{
            project, document->cast_for_reading(channel.value).display_name(channel.value),
            static_cast<std::uint8_t>(channel.value + 1)};
        auto name = stem_export::render_stem_name(document->meta.stem_export_template, values);
        if (!name) {
            return std::unexpected(std::move(name.error()));
        }
        names.push_back(std::move(*name));
    }
    // A collision names the first of the two names, as the user sees it.
    std::vector<std::string> folded;
    folded.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Compared in lower case, because "Alto" and "alto" would be the same file on a file
        // system that ignores case.
        folded.push_back(base::unicode_lowercase(names[i]));
        // Each name is checked against the ones before it. With "Lead", "Alto", "lead" the third
        // matches the first, and the error carries "Lead".
        for (std::size_t earlier = 0; earlier < i; ++earlier) {
            if (folded[earlier] == folded[i]) {
                return std::unexpected(stem_export::StemTemplateError{
                    stem_export::StemTemplateError::Kind::DuplicateStem, names[earlier]});
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> result;
    result.reserve(names.size());
    // The names are moved out only now, since the duplicate error above still needs them intact.
    for (std::size_t i = 0; i < names.size(); ++i) {
        result.emplace_back(project::voice_track_id(channels[i].value), std::move(names[i]));
    }
    return result;
}

// The names are settled before a job is built, so a bad template or two equal names end in a
// status text and nothing is queued.
void VelmoraApp::export_all_stems() {
    const std::vector<score::MidiChannel> channels = document->channels_with_notes();
    if (channels.empty()) {
        status = "Project has no voice channels with notes";
        return;
    }
    auto names = stem_file_names(channels);
    if (!names) {
        status = names.error().display();
        return;
    }
    workers::job::PrepareVoiceStemExport job;
    job.workspace_path = workspace_path;
    job.settings = vocal_render_settings();
    job.track_ids = voice_track_ids(channels);
    job.names = std::move(*names);
    job.runtime_library = active_runtime_library();
    job.document = document;
    job.single_file = false;
    (void)submit_io(std::move(job), "Baking and exporting mono voice stems...");
}

// Needs a saved project and a free voice; without either it stops before a job is submitted.
void VelmoraApp::import_reference() {
    auto project = require_saved_project(AppAction::ImportReference);
    if (!project) {
        return;
    }
    const std::optional<score::MidiChannel> channel = document->first_free_channel();
    if (!channel) {
        status = "All 16 voice channels are in use";
        return;
    }
    workers::job::ImportReference job;
    job.project_path = std::move(*project);
    job.project_head = project_head;
    job.workspace_path = workspace_path;
    job.settings = vocal_render_settings();
    job.document = document;
    job.channel = channel->value;
    // The document is remembered only once the job is accepted. handle_reference_imported compares
    // it with the current one to tell whether edits were made in the meantime.
    if (submit_io(std::move(job), "Importing reference audio...")) {
        reference_submitted = document;
    }
}

} // namespace editor::ui
