/*
 * Turns menu commands into background jobs or direct changes of the application's state. The job
 * builders copy what a job needs (document, settings, paths) out of the application and pass it to
 * submit_io, which also sets the status line. Compaction and reference import first go through
 * require_saved_project, which either yields the project path or parks the action for the
 * unsaved-changes question.
 */
#include "editor/ui/application/menu_commands.h"

#include "editor/project/vocal_render_source.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace editor::ui {

namespace {

// The set gives each channel once in ascending order, which fixes the order of the track ids and
// stem names built from it.
std::set<std::uint8_t> channels_with_notes(const score::ScoreDocument& document) {
    std::set<std::uint8_t> channels;
    for (const score::Note& note : document.notes) {
        channels.insert(note.channel.value);
    }
    return channels;
}

// The project name in stem file names: the project file's name without
// ".velmora" (any ASCII case), else the document's name.
std::string stem_project_name(const VelmoraApp& app) {
    if (app.project_path && app.project_path->has_filename()) {
        std::string name = settings::path_text(app.project_path->filename());
        constexpr std::string_view kSuffix = ".velmora";
        // The size test must come first: it keeps the iterator below from reaching before the
        // start of a shorter name. "Song.VELMORA" has 12 characters and the suffix 8, so the last
        // 8 match without regard to case and "Song" is left.
        if (name.size() >= kSuffix.size() &&
            std::equal(kSuffix.begin(), kSuffix.end(),
                       name.end() - static_cast<std::ptrdiff_t>(kSuffix.size()), [](char a, char b) {
                           const auto lower = [](char c) {
                               return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
                           };
                           return lower(a) == lower(b);
                       })) {
            name.resize(name.size() - kSuffix.size());
        }
        return name;
    }
    return app.document->name;
}

} // namespace

std::optional<workers::TaskId> submit_io(VelmoraApp& app, workers::IoJob job, std::string_view status_text) {
    // Read before the job is submitted, so that the new job cannot itself make a lane look busy.
    const bool busy = std::any_of(app.io.lanes.begin(), app.io.lanes.end(),
                                  [](const workers::LaneWorker& lane) { return lane.running.has_value(); });
    auto task = app.io.submit_job(std::move(job), app.repaint);
    if (!task) {
        app.status = "Background worker unavailable";
        return std::nullopt;
    }
    app.status = busy ? fmt::format("Queued - {}", status_text) : std::string(status_text);
    return *task;
}

// Nothing here asks about unsaved edits for a new project, opening or quitting; a caller that
// wants the question must ask it first.
void run_action(VelmoraApp& app, ViewportCommands& commands, AppAction action) {
    switch (action) {
    case AppAction::NewProject:
        // Everything tied to the old document goes with it: the selection, the project path,
        // playback and the undo history. The raised revision and the three refresh flags mark what
        // was derived from the old score as out of date.
        app.replace_document(std::make_shared<const score::ScoreDocument>());
        app.selection.clear();
        app.project_path.reset();
        app.playing = false;
        app.play_anchor_instant.reset();
        app.playhead_tick = 0;
        app.undo.clear();
        app.edit_revision += 1;
        app.sound_stale = true;
        app.roll_sync = true;
        app.voice_sync = true;
        app.dirty = false;
        app.status = "New project - File / Import score, or draw notes (B)";
        break;
    case AppAction::OpenProject:
        submit_io(app, workers::job::OpenProject{}, "Opening...");
        break;
    case AppAction::Quit:
        app.dirty = false;
        commands.close = true;
        break;
    case AppAction::CompactProject:
        // Without a path nothing is queued; require_saved_project has already set the status and
        // the pending action.
        if (auto path = require_saved_project(app, AppAction::CompactProject)) {
            submit_io(app, workers::job::CompactProject{*path, 256}, "Compacting project cache...");
        }
        break;
    case AppAction::ImportReference:
        import_reference(app);
        break;
    }
}

void save_project(VelmoraApp& app, bool save_as) {
    // The creator mark is written before the job takes app.document, so the saved copy carries it.
    // A document that already names its creator keeps that name.
    if (app.document->meta.created_with.empty()) {
        app.edit_document().meta.created_with = "velmora";
    }
    workers::job::SaveProject job;
    job.workspace = app.workspace_path;
    job.suggested_name = fmt::format("{}.velmora", app.document->name);
    job.settings = app.vocal_render_settings();
    job.project_path = app.project_path;
    job.document = app.document;
    job.save_as = save_as;
    // Only the status text depends on this; the job gets save_as and the optional path themselves.
    const bool ask = save_as || !app.project_path;
    submit_io(app, std::move(job), ask ? "Save as..." : "Saving...");
}

// Callers must stop when this returns none. The refusal is told twice, in the status line and the
// render log, and the action is kept in pending_confirm.
std::optional<std::filesystem::path> require_saved_project(VelmoraApp& app, AppAction action) {
    if (app.project_path && !app.dirty) {
        return app.project_path;
    }
    const settings::UiLanguage language = app.settings.language;
    // Every action other than the reference import gets the compaction text, so another guarded
    // action needs its own case here.
    const std::string name =
        foundation::tr_id(language, action == AppAction::ImportReference ? "confirm-import-reference-track"
                                                                         : "confirm-compact-project");
    // A missing file takes precedence over unsaved edits when both hold, since the first save has
    // to create the file anyway.
    const bool no_file = !app.project_path;
    app.status = foundation::tr_message(
        language, i18n::UiMessage(no_file ? "status-save-project-first" : "status-unsaved-edits-save-first")
                      .with("action", name));
    app.render_progress.push_target(
        2, std::nullopt,
        (no_file ? "blocked: no project file on disk - cannot " : "blocked: unsaved edits - cannot ") + name);
    app.pending_confirm = action;
    return std::nullopt;
}

void render_mix(VelmoraApp& app) {
    workers::job::BakeStems job;
    job.workspace_path = app.workspace_path;
    for (const std::uint8_t channel : channels_with_notes(*app.document)) {
        job.track_ids.push_back(project::voice_track_id(channel));
    }
    job.target_track_id = project::voice_track_id(app.document->active_channel.value);
    job.settings = app.vocal_render_settings();
    job.runtime_library = app.active_runtime_library();
    job.document = app.document;
    submit_io(app, std::move(job), "Syncing workspace - baking voice stems...");
}

// Looks for the lowest voice channel that is still unused and queues the import onto it. The
// saved-project guard runs first, so a blocked import never reaches the channel search.
void import_reference(VelmoraApp& app) {
    auto path = require_saved_project(app, AppAction::ImportReference);
    if (!path) {
        return;
    }
    const std::set<std::uint8_t> used = channels_with_notes(*app.document);
    std::optional<std::uint8_t> free_channel;
    // The loop ends at the first hit. If channel 0 has notes and channel 1 has none, no cast id,
    // no model path and the name "Cast 2", the import goes to channel 1.
    for (std::uint8_t channel = 0; channel < 16 && !free_channel; ++channel) {
        const score::VocalCast& cast = app.document->cast_for_reading(channel);
        // An empty text counts as blank too, because the search then finds no character and
        // returns npos.
        const auto blank = [](std::string_view text) {
            return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
        };
        // A name beginning with "Cast " counts as unnamed, so it does not keep a channel from
        // being chosen.
        const bool unnamed = blank(cast.name) || cast.name.starts_with("Cast ");
        if (!used.contains(channel) && blank(cast.cast_id) && blank(cast.model_path) && unnamed) {
            free_channel = channel;
        }
    }
    if (!free_channel) {
        app.status = "All 16 voice channels are in use";
        return;
    }
    workers::job::ImportReference job;
    job.project_path = *path;
    job.workspace_path = app.workspace_path;
    job.document = app.document;
    job.settings = app.vocal_render_settings();
    job.channel = *free_channel;
    submit_io(app, std::move(job), "Importing reference audio...");
}

void export_labels(VelmoraApp& app) {
    workers::job::ExportLabels job;
    job.document_name = app.document->name;
    job.document = app.document;
    // Channels count from 0 and voice numbers from 1: active channel 0 is exported as voice 1.
    job.voice_number = static_cast<std::uint8_t>(app.document->active_channel.value + 1);
    submit_io(app, std::move(job), "Exporting labels...");
}

void export_all_stems(VelmoraApp& app) {
    const std::set<std::uint8_t> used = channels_with_notes(*app.document);
    if (used.empty()) {
        app.status = "Project has no voice channels with notes";
        return;
    }
    const std::vector<std::uint8_t> channels(used.begin(), used.end());
    // Names are settled before a job is built, so a failing template or a clash of names ends here
    // with a status text and nothing queued.
    auto names = stem_file_names(app, channels);
    if (!names) {
        app.status = names.error().display();
        return;
    }
    workers::job::PrepareVoiceStemExport job;
    job.workspace_path = app.workspace_path;
    job.document = app.document;
    job.settings = app.vocal_render_settings();
    // Track ids follow the same channel order as the name pairs from stem_file_names.
    for (const std::uint8_t channel : channels) {
        job.track_ids.push_back(project::voice_track_id(channel));
    }
    job.names = std::move(*names);
    job.runtime_library = app.active_runtime_library();
    job.single_file = false;
    submit_io(app, std::move(job), "Baking and exporting mono voice stems...");
}

// Renders one name per channel and stops at the first failure, so the caller gets either a pair
// for every channel or an error. Pairs keep the order of `channels`.
std::expected<std::vector<std::pair<std::string, std::string>>, stem_export::StemTemplateError>
stem_file_names(const VelmoraApp& app, std::span<const std::uint8_t> channels) {
    const std::string project = stem_project_name(app);
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<std::string> names;
    for (const std::uint8_t channel : channels) {
        const score::VocalCast& cast = app.document->cast_for_reading(channel);
        auto name = stem_export::render_stem_name(
            app.document->meta.stem_export_template,
            {project, cast.display_name(channel), static_cast<std::uint8_t>(channel + 1)});
        if (!name) {
            return std::unexpected(name.error());
        }
        // The copy for the duplicate check has to be made before the next line moves the string
        // away.
        names.push_back(*name);
        pairs.emplace_back(project::voice_track_id(channel), std::move(*name));
    }
    // Duplicates can be judged only once all names exist. A template that gives two voices the
    // same text ends here instead of sending two stems to one file name.
    if (auto duplicate = stem_export::find_duplicate_stem(names)) {
        return std::unexpected(*duplicate);
    }
    return pairs;
}

} // namespace editor::ui
