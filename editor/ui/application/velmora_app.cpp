#include "editor/ui/application/velmora_app.h"

#include "base/white_space.h"
#include "editor/f0fxp/preset_files.h"
#include "editor/held_numbers.h"
#include "editor/models/installed_model.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/project/project_files.h"
#include "editor/score/loaded_numbers.h"
#include "editor/score/voices.h"
#include "editor/settings/settings_file.h"
#include "editor/setup/setup_readiness.h"
#include "editor/ui/application/alsa_messages.h"
#include "editor/ui/application/demo_song.h"
#include "editor/ui/application/render_log_level.h"
#include "editor/ui/application/view/apply_options_panel.h"
#include "editor/workers/jobs/project_jobs.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <system_error>

namespace editor::ui {

namespace {

// The active voice gets the settings' default model when its own model path
// is blank; only the active voice, and with it the default language plug-in
// (even an empty one).
void apply_default_model(score::ScoreDocument& document, const settings::AppSettings& settings) {
    score::VocalCast& cast = document.cast_mut(document.active_channel);
    if (!base::is_blank(cast.model_path) || base::is_blank(settings.default_model_path)) {
        return;
    }
    cast.model_path = settings.default_model_path;
    cast.language_plugin_id = settings.default_language_plugin_id;
    if (auto model_id = score::model_id_from_path(cast.model_path)) {
        cast.cast_id = score::cast_id_from_model_id(*model_id);
    }
}

// The demo song's active voice, still without a model when the settings
// name none, sings with the installed voice model the readiness found: the
// demo plays as it opens once a voice is installed, and stays unbound
// (never given a folder that is no model) when none is.
void bind_demo_voice(score::ScoreDocument& demo, const settings::AppSettings& settings,
                     const setup::SetupReadiness& ready) {
    score::VocalCast& cast = demo.cast_mut(demo.active_channel);
    if (!base::is_blank(cast.model_path) || !ready.model_path) {
        return;
    }
    cast.model_path = settings::path_text(*ready.model_path);
    models::align_cast_with_catalog(cast, cast.model_path, settings.model_name_mode);
}

// The phone-split options of the active voice's language package, the
// built-in defaults when there is none or it does not answer.
surface::dravito::TimingUxOptions timing_options(const AppPaths& paths,
                                                 const score::ScoreDocument& document) {
    const score::VocalCast& cast = document.cast_for_reading(document.active_channel.value);
    auto nozzle =
        base::is_blank(cast.language_plugin_id)
            ? surface::dravito::DravitoNozzle::discover_with_paths_for_language(paths, cast.language)
            : surface::dravito::DravitoNozzle::discover_with_paths_for_plugin(paths, cast.language_plugin_id);
    if (!nozzle) {
        return {};
    }
    return nozzle->timing_ux_options().value_or(surface::dravito::TimingUxOptions{});
}

// The default preset of the data directory: none when the file is absent
// or not a regular file; its error shown when it cannot be read or parsed;
// applied to the voices with notes when no project was opened.
void load_default_preset(VelmoraApp& app, const AppPaths& paths) {
    const std::filesystem::path file = f0fxp::default_preset_path(paths);
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error) || error) {
        return;
    }
    const f0fxp::F0FxCatalog catalog = app.current_f0fx_catalog();
    auto preset = f0fxp::read_preset(file, catalog);
    if (!preset) {
        const std::string message = fmt::format("Default F0 FX preset ignored: {}", preset.error().message());
        app.status = message;
        app.notices.push_back(message);
        return;
    }
    if (const std::size_t held = score::null_non_finite_values(preset->parameters); held > 0) {
        app.notices.push_back(fmt::format("Default F0 FX preset: {}", held_numbers_notice(held)));
    }
    if (!app.project_path) {
        for (const score::MidiChannel channel : app.document->channels_with_notes()) {
            preset->apply_to_cast(app.edit_document().cast_mut(channel), catalog);
        }
    }
    app.default_f0fxp = std::move(*preset);
}

} // namespace

VelmoraApp::VelmoraApp() = default;

VelmoraApp::~VelmoraApp() {
    // Every thread is told to stop before any is waited for, so that their
    // stops overlap; all of them have ended when this returns, long before
    // the program's static objects go.
    preview.request_stop();
    io.request_stop();
    // A settings save the Filesystem lane had not run yet is dropped with
    // the lane; the settings are written here instead, once it has ended.
    const bool settings_unsaved = settings::settings_unsaved_at_exit(settings, settings_save);
    // The resource fields in their declaration order; C++ alone would
    // release them in reverse.
    document.reset();
    presence.reset(); // tells the worker to go silent
    settings_save.pending.reset();
    plugins_ui.registry.reset();
    clipboard.reset();
    paste_preview.reset();
    plugin_attributes.clear();
    default_f0fxp.reset();
    undo.clear();
    gesture_document.reset();
    preview.stop();
    io.stop();
    if (settings_unsaved) {
        if (auto saved = settings::save_settings_file(settings::AppSettings::config_path(), settings);
            !saved) {
            logging::emit(logging::Level::Error, "velmora::settings", "settings were not saved at exit",
                          {{"error", saved.error()}});
        }
    }
    deferred_result.reset();
    phone_events.reset();
    render_source.reset();
    shown_phone_events.clear();
    f0_vis.reset();
    cached_f0.reset();
    engine_timing.reset();
    audition.reset();
    audition_tracks.clear();
    track_mixes.clear();
}

score::ScoreDocument& VelmoraApp::lend_document() {
    if (!document) {
        document = std::make_shared<const score::ScoreDocument>();
    } else if (document.use_count() > 1) {
        document = std::make_shared<const score::ScoreDocument>(*document);
    }
    // Nobody else holds this version, so it may change in place.
    return const_cast<score::ScoreDocument&>(*document);
}

score::ScoreDocument& VelmoraApp::edit_document() {
    score::ScoreDocument& editable = lend_document();
    document_changed();
    return editable;
}

void VelmoraApp::replace_document(std::shared_ptr<const score::ScoreDocument> next) {
    document = std::move(next);
    gesture_document.reset();
    document_changed();
}

std::uint64_t VelmoraApp::document_version() {
    // Another document than the one numbered (an assignment of `document`
    // anywhere): a new number. The weak reference keeps the numbered one's
    // storage, so that a new document never takes its address.
    if (versioned_document_.owner_before(document) || document.owner_before(versioned_document_)) {
        versioned_document_ = document;
        document_changed();
    }
    return document_version_;
}

const NoteCounts& VelmoraApp::note_counts() {
    const std::uint64_t version = document_version();
    return note_summary_.counts(*document, version);
}

std::size_t VelmoraApp::lyric_slot_count(score::MidiChannel channel) {
    const std::uint64_t version = document_version();
    return note_summary_.lyric_slots(*document, version, channel);
}

std::unique_ptr<VelmoraApp> VelmoraApp::with_settings(settings::AppSettings settings, AppStart start) {
    auto app = std::make_unique<VelmoraApp>();
    app->clock = start.clock;
    const std::span<const std::uint8_t> demo_midi = start.demo_midi.value_or(demo_song_midi());

    // 1. The initial document.
    score::ScoreDocument document;
    std::optional<std::filesystem::path> project_path;
    std::string batch_lyrics;
    std::string status;
    std::vector<std::string> opened_warnings;
    if (start.project_path) {
        auto opened = project::open(*start.project_path);
        if (opened) {
            app->notice = workers::lyrics_cut_notice(*start.project_path, *opened);
            document = std::move(opened->document);
            opened_warnings = std::move(opened->warnings);
            project_path = std::move(opened->path);
            app->project_head = opened->head;
            batch_lyrics = document.meta.batch_lyrics;
            status = fmt::format("Opened {}", project_path->string());
        } else {
            DemoSong demo = demo_song_from(demo_midi);
            document = std::move(demo.document);
            batch_lyrics = std::move(demo.lyrics);
            const std::string error = opened.error().text();
            status = fmt::format("Open {} failed: {} - {}", start.project_path->string(), error, demo.status);
            // Later steps and the first previews replace the status: the
            // failure stays on screen until the user closes it.
            app->notice = workers::open_failure_notice(*start.project_path, error);
        }
    } else {
        DemoSong demo = demo_song_from(demo_midi);
        document = std::move(demo.document);
        batch_lyrics = std::move(demo.lyrics);
        status = std::move(demo.status);
    }
    // 2. The default voice model.
    apply_default_model(document, settings);

    // 3. The wizard opens when the runtime library or an installed voice
    // model is missing.
    const setup::SetupReadiness ready = setup::readiness(settings);
    app->setup_open = !ready.runtime_library || !ready.model_path;
    if (!project_path) {
        bind_demo_voice(document, settings, ready);
    }

    // 4. The audio output.
    route_alsa_messages_to_log();
    const playback::AudioOutputConfig audio_config{settings.audio_host, settings.audio_device};
    auto player =
        start.open_audio ? start.open_audio(audio_config) : playback::AuditionPlayer::open(audio_config);
    app->open_audio = std::move(start.open_audio);
    std::optional<std::string> audio_failure;
    if (player) {
        app->audition.emplace(std::move(*player));
    } else {
        audio_failure = player.error().message();
        status = fmt::format("{} - audio output unavailable: {}", status, *audio_failure);
    }

    // 5. The phone-split options of the active voice's language package.
    // The plug-ins are read from disk once for the whole start-up, and so
    // described once: the language package is looked up in this registry,
    // and the plug-ins list (step 15) and the language engine (step 16)
    // take the same one.
    const AppPaths paths = AppPaths::discover();
    plugins::invalidate_registry_cache(paths);
    std::shared_ptr<const plugins::PluginRegistry> registry = plugins::load_registry(paths);
    app->timing_ux = timing_options(paths, document);
    // 6. The roll shows phone splits as the package suggests.
    app->roll.show_phone_splits = app->timing_ux.default_on;
    app->roll.inspector_apply_scope = kInitialApplyOptions;
    app->roll.apply_scope = kInitialApplyOptions;

    // 7. The presence worker.
    app->presence.emplace(discord_presence::spawn_worker(settings.discord_presence),
                          settings.discord_presence);

    // 8. The autosave workspace.
    if (project_path) {
        WorkspaceClaim claim = claim_saved_workspace(paths, *project_path, WorkspaceClaim{});
        app->workspace_path = std::move(claim.path);
        app->workspace_lock = std::move(claim.lock);
    } else {
        app->workspace_path = paths.new_unsaved_workspace_project_path();
    }

    // 9. The document behind its shared handle; the saved settings.
    app->document = std::make_shared<const score::ScoreDocument>(std::move(document));
    app->settings_save.saved = settings;
    app->settings = std::move(settings);
    app->project_path = std::move(project_path);
    app->batch_lyrics = std::move(batch_lyrics);
    app->status = std::move(status);
    // The voice catalogue, loaded here on first use: the model window and
    // the wizard start on its default model.
    const models::ModelCatalog& voices = models::catalog();
    app->model_choice = models::default_model_index(voices);
    app->setup = setup::initial_setup_state(voices);

    // 11. The preview thread.
    app->preview = workers::PreviewWorker::spawn();
    app->preview_started = true;
    // 12. The task lanes.
    app->io = workers::IoWorker::spawn();
    // 13. A fresh render progress.
    app->render_progress = shell::RenderProgress(app->clock);

    // 15. The plug-ins, with their load diagnostics in the render log.
    app->plugins_ui.install_registry(std::move(registry));
    for (const diagnostics::ParsedLogLine& line : app->plugins_ui.current().diagnostics_for_log()) {
        app->render_progress.push_target(render_log_level(line.level), line.target, line.text);
    }
    // 16. The language engine.
    app->reload_language_engine(paths);
    // 17. The default pitch-effect preset.
    load_default_preset(*app, paths);
    // What the start and the opening cut, told once the window is up.
    for (std::string& warning : start.warnings) {
        app->warn(std::move(warning));
    }
    for (std::string& warning : opened_warnings) {
        app->warn(std::move(warning));
    }
    // Later steps replace the status; a missing audio output stays told.
    if (audio_failure) {
        app->status = fmt::format("{} - audio output unavailable: {}", app->status, *audio_failure);
    }
    return app;
}

} // namespace editor::ui
