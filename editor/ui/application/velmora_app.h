// The application object: one value, owned by the window's frame function on
// the GUI thread, holding the open score, the live settings, the handles of
// the workers, the caches of engine results the piano roll shows and the
// window's view and dialog state.
//
// The score is shared and copy-on-write: `document` is never changed in
// place while another holder (an undo entry, a job, the preview thread) has
// it; edit_document() first makes it unique. Commands are defined in files
// named after their subject: velmora_app.cpp (construction and release),
// edit_commands.cpp (with the document's state flags), render_settings_commands.cpp,
// language_refresh.cpp, frame_update.cpp, poll_tasks.cpp, task_results.cpp, engine_results.cpp,
// project_commands.cpp, audition_commands.cpp and stem_commands.cpp.
#pragma once

#include "editor/discord_presence/presence_worker.h"
#include "editor/f0fxp/f0fx_preset.h"
#include "editor/i18n/ui_message.h"
#include "editor/im_export/plugin_io_format.h"
#include "editor/language_id.h"
#include "editor/paths.h"
#include "editor/phoneme/phone_timing.h"
#include "editor/playback/audition_player.h"
#include "editor/playback/meter_ballistics.h"
#include "editor/playback/track_buffer.h"
#include "editor/playback/track_mix.h"
#include "editor/project/vocal_render_settings.h"
#include "editor/project/vocal_render_source.h"
#include "editor/render_data/engine_timing_track.h"
#include "editor/render_data/rendered_f0.h"
#include "editor/score/note.h"
#include "editor/score/note_id.h"
#include "editor/score/score_document.h"
#include "editor/settings/app_settings.h"
#include "editor/settings/settings_saving.h"
#include "editor/setup/readiness_watch.h"
#include "editor/setup/setup_readiness.h"
#include "editor/setup/setup_state.h"
#include "editor/shell/frame_ms_stats.h"
#include "editor/shell/plugins_ui_state.h"
#include "editor/shell/render_progress.h"
#include "editor/stem_export/stem_name.h"
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/ui/application/note_summary.h"
#include "editor/ui/application/panel_layout.h"
#include "editor/ui/application/preview_deadlines.h"
#include "editor/ui/application/view/import_dialog.h"
#include "editor/ui/editor/inspector/plugin_attributes.h"
#include "editor/ui/editor/lyrics_panel/lyrics_panel.h"
#include "editor/ui/editor/undo/undo_stack.h"
#include "editor/ui/inspector/inspector_state.h"
#include "editor/ui/piano_roll/edit_tool.h"
#include "editor/ui/piano_roll/editor_mode.h"
#include "editor/ui/piano_roll/piano_roll_frame.h"
#include "editor/ui/piano_roll/piano_roll_state.h"
#include "editor/ui/piano_roll/preview_target.h"
#include "editor/ui/platform/frame_input.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/shell/dev_tools/dev_tools_state.h"
#include "editor/ui/shell/unsaved/unsaved_dialog.h"
#include "editor/ui/theme/fonts.h"
#include "editor/workers/jobs/io_result.h"
#include "editor/workers/preview/preview_worker.h"
#include "editor/workers/queue/io_worker.h"
#include "editor/workspace_lock.h"
#include "project_store/snapshot.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::ui {

namespace test {
struct AppFlags;
} // namespace test

// What an edit changed: document_edited sets the refresh flags each kind
// needs, and no edit site sets them itself.
enum class DocumentEdit : std::uint8_t {
    // Notes, lyrics, tempo, voices or the document as a whole (undo, redo, a
    // result that replaces it): unsaved, a new phone plan, the shown phones
    // rebuilt, the sound stale.
    Score,
    // A phone boundary moved on the roll: as Score, but the plan stays.
    PhoneBoundaries,
    // The active voice's pitch effects: unsaved, the sound stale; in Plan
    // mode a shown F0 curve goes stale, in the others the pitch preview is
    // refreshed (schedule_pitch_fx_refresh).
    PitchEffects,
    // What is rendered but not planned (a pitch seed, the render settings, a
    // voice's model or language on a card): unsaved, the sound stale.
    Sound,
    // What is neither planned nor rendered (a voice's name or mix, the stem
    // file-name template): unsaved only.
    Unrendered,
    // Another voice is the active one: its plan and shown phones are asked
    // for; no unsaved edit, no stale sound.
    ActiveVoice,
};

// The application's own note clipboard: notes sorted by start tick, pitch
// and id when copied.
using ClipboardNotePlan = std::vector<score::Note>;

// What construction needs besides the settings and the project path; tests
// put a broken demo file here.
struct AppStart {
    std::optional<std::filesystem::path> project_path; // named on the command line
    base::MonotonicNow clock = base::MonotonicClock::now;
    std::optional<std::span<const std::uint8_t>> demo_midi; // none: the embedded song
    std::vector<std::string> warnings;                      // of the start (settings names cut), told once up
    // The audio output to open; none: the settings' host and device.
    std::function<std::expected<playback::AuditionPlayer, playback::PlaybackError>(
        const playback::AudioOutputConfig&)>
        open_audio;
};

struct VelmoraApp {
    // --- Fields that own resources, released in this order -------------------
    std::shared_ptr<const score::ScoreDocument> document = std::make_shared<const score::ScoreDocument>();
    settings::AppSettings settings;
    std::optional<discord_presence::DiscordPresence> presence;
    // The last saved copy, the copy being saved (with its task) and whether
    // a save was asked for.
    settings::SettingsSaveState settings_save;
    shell::PluginsUiState plugins_ui;
    // The first-run wizard: its page, choices, queue of model installs and
    // own status text (setup_chain.cpp, setup_windows_host.cpp).
    setup::SetupState setup;
    // While the wizard is open: asks for a frame when what it shows from the
    // disk changes (setup_windows_host.cpp).
    std::optional<setup::ReadinessWatch> setup_watch;
    std::set<score::NoteId> selection;
    PianoRollState roll;
    std::optional<ClipboardNotePlan> clipboard;
    std::optional<ClipboardNotePlan> paste_preview;
    surface::dravito::TimingUxOptions timing_ux;
    // Set by the language engine refresh while no language package serves
    // the active voice's language: what the phone bar says in place of its
    // "no phones" hint.
    std::optional<i18n::UiMessage> missing_language_package;
    std::vector<PluginAttributeRow> plugin_attributes;
    std::vector<PluginControlChoice> language_choices;
    // The score formats of the enabled plug-in packages, for the menus and
    // the import and export jobs.
    std::vector<im_export::PluginIoFormat> plugin_io_formats;
    std::optional<f0fxp::F0FxPreset> default_f0fxp;
    std::string batch_lyrics;
    LyricsPanelFlags lyrics_flags; // the lyrics panel's check boxes
    std::optional<std::filesystem::path> project_path;
    // The committed state of `project_path` the document was opened or last
    // saved at: saves into that file replace only this state.
    std::optional<project_store::ExpectedHead> project_head;
    std::filesystem::path workspace_path;
    // Keeps a saved project's workspace this editor's own while it is
    // `workspace_path`; none for a workspace of the unsaved folder.
    std::shared_ptr<const WorkspaceLock> workspace_lock;
    std::string status;
    // A failure shown over the window until the user closes it.
    std::optional<workers::result::FailureNotice> notice;
    InspectorState inspector;
    // The messages of the last phone plan (or of the language engine's
    // failure to plan): replaced by every plan.
    std::vector<std::string> warnings;
    // What the start, an open, an import, a preset or an export had to tell
    // (names cut, numbers held, fonts that failed): kept until the user
    // closes them, listed with the plan's warnings and counted with them.
    std::vector<std::string> notices;
    std::optional<std::string> window_title; // last sent to the window
    UndoStack undo;
    DocumentSnapshot gesture_document;
    workers::PreviewWorker preview;
    bool preview_started = false; // the preview thread was started
    workers::IoWorker io;
    std::optional<workers::IoResult> deferred_result;
    project::PhoneEvents phone_events = std::make_shared<const std::vector<phoneme::PhoneEvent>>();
    std::shared_ptr<const project::VocalRenderSource> render_source;
    std::vector<phoneme::PhoneEvent> shown_phone_events;
    shell::FrameMsStats frame_ms; // the frame-time history and the last frame's duration
    shell::RenderProgress render_progress;
    std::optional<render_data::RenderedF0> f0_vis;
    std::optional<std::string> f0_vis_track;
    std::shared_ptr<const std::vector<float>> cached_f0;
    std::optional<render_data::EngineTimingTrack> engine_timing;
    std::optional<std::string> engine_timing_track;
    PreviewTarget preview_target;
    std::optional<playback::AuditionPlayer> audition; // none when the output failed to open
    // Opens the audio output at start-up and when the settings change it
    // (AppStart::open_audio); empty: AuditionPlayer::open.
    std::function<std::expected<playback::AuditionPlayer, playback::PlaybackError>(
        const playback::AudioOutputConfig&)>
        open_audio;
    std::vector<playback::TrackBuffer> audition_tracks;
    // Track id -> the stored stem row each baked audition track was read
    // from; the next bake reads back only the stems whose row changed.
    std::map<std::string, std::string> audition_stem_rows;
    std::vector<playback::TrackMix> track_mixes;
    std::optional<std::filesystem::path> capture_path;

    // --- Plain fields ---------------------------------------------------------
    base::MonotonicNow clock = base::MonotonicClock::now;
    workers::RepaintHandle repaint; // woken by the lanes when a job ends
    std::uint64_t edit_revision = 0;
    EditorMode mode = EditorMode::Plan;
    EditTool tool = EditTool::Pointer;
    PreviewDeadlines preview_due; // timing_due, pitch_due
    double playhead_tick = 0;
    bool playing = false;
    double play_anchor_seconds = 0;
    std::optional<base::MonotonicInstant> play_anchor_instant;
    bool preview_submitted = false;
    bool setup_open = false;
    // The voice-model window's chosen catalogue entry and its two boxes,
    // and the runtime window's chosen build.
    std::size_t model_choice = 0;
    bool accept_terms = false;
    bool use_for_voice = true;
    std::size_t runtime_choice = 0;
    std::optional<AppAction> pending_confirm;
    std::optional<workers::TaskId> foreground_seen; // the task the render progress last started for
    // The open-project task queued after the unsaved-changes question was
    // answered Discard: when it opens nothing, the edits count as unsaved again.
    std::optional<workers::TaskId> open_after_discard;
    // The document as the reference import was submitted with; the result
    // is merged into newer edits instead of replacing them.
    std::shared_ptr<const score::ScoreDocument> reference_submitted;

    // Window, panel and dialog state of the frame.
    bool settings_open = false;
    bool plugins_open = false;
    bool models_open = false;
    bool runtime_open = false;
    bool about_open = false;
    bool licenses_open = false;
    bool tasks_open = false;
    bool show_all_voices = false;
    bool show_warnings = true;
    bool mixer_expanded = true;
    bool dev_tools_open = false;
    dev_tools::DevToolsState dev_tools_state; // toolkit windows, stage-cache counters
    bool confirm_saving = false;
    bool plan_in_flight = false;
    std::uint64_t preview_generation = 0; // of the newest PreviewJob sent, or past it once the voice changed
    std::uint8_t plan_channel = 0;        // the voice of that job and of the plan on hand
    bool gesture_active = false;          // a roll gesture runs since an earlier frame
    EditorMode last_mode = EditorMode::Plan;
    bool capture_requested = false;
    std::uint8_t capture_countdown = 0;
    std::optional<TempoAnchorRequest> tempo_request;
    std::optional<ImportDialogState> import_dialog; // the import dialog is open while present
    voice_rail::PortraitTextures portraits;         // uploaded through the window's renderer
    playback::MeterBallistics meters;
    PianoRollSurface roll_fonts; // the fonts the roll draws with
    // The window atlas's CJK glyphs while they are baked: the application
    // ends, and with it the bake's worker, before the window's toolkit
    // context and SDL.
    DeferredCjk cjk_glyphs;
    float inspector_width = kInspectorDefaultWidth;
    MixerSwitch mixer;
    std::string title_scratch; // the title formatted each frame, reused

    VelmoraApp();
    VelmoraApp(const VelmoraApp&) = delete;
    VelmoraApp& operator=(const VelmoraApp&) = delete;
    // Releases the resource fields in their declaration order, stopping and
    // waiting for every thread the application started.
    ~VelmoraApp();

    // Builds the application for the loaded settings: the initial document,
    // the workers, the plug-ins, the language engine and the default preset.
    // Never fails: problems become the status, warnings or absent parts.
    static std::unique_ptr<VelmoraApp> with_settings(settings::AppSettings settings, AppStart start);
    static std::unique_ptr<VelmoraApp> with_settings(settings::AppSettings settings,
                                                     std::optional<std::filesystem::path> project_path) {
        AppStart start;
        start.project_path = std::move(project_path);
        return with_settings(std::move(settings), std::move(start));
    }

    // The document for editing: a private copy first when it is shared.
    score::ScoreDocument& edit_document();
    // The document for a panel that tells its own edits afterwards (the
    // piano roll, the voice mixer): a private copy first when it is shared,
    // as edit_document; the document's version stays until the panel's host
    // reports what the panel changed.
    score::ScoreDocument& lend_document();
    // Replaces the document as a whole; an edit under way is forgotten.
    void replace_document(std::shared_ptr<const score::ScoreDocument> next);
    // The state the document is in: the number changes whenever it may have
    // changed (edit_document, replace_document, a reported edit, an edit of
    // the roll) and whenever `document` holds another version than at the
    // last look. What a frame derives from the notes is kept per number.
    std::uint64_t document_version();
    // What the frame shows of the notes, counted once per version.
    const NoteCounts& note_counts();
    std::size_t lyric_slot_count(score::MidiChannel channel);
    // A panel lent the document (lend_document) changed its notes: a new
    // version.
    void document_changed() { ++document_version_; }

    // --- The document's state flags (edit_commands.cpp) ---------------------------
    // `dirty`: unsaved edits. `roll_sync`: a new phone plan is wanted.
    // `voice_sync`: the shown phones are to be rebuilt. `sound_stale`: the
    // audition stems no longer match the document. `f0_vis_stale`: the shown
    // F0 curve belongs to an older edit.
    bool dirty() const { return dirty_; }
    bool roll_sync() const { return roll_sync_; }
    bool voice_sync() const { return voice_sync_; }
    bool sound_stale() const { return sound_stale_; }
    bool f0_vis_stale() const { return f0_vis_stale_; }
    // Every edit of the document reports itself here: the flags of its kind
    // are set, and when the active voice, or its language or language
    // package, is no longer the one the language engine was loaded for, the
    // engine is loaded for it and a plan of it asked for. An edit that may
    // change the active voice or its language reports after the change.
    void document_edited(DocumentEdit kind);
    // Tells `message` in the window: among the notices, until closed, and
    // in the render log.
    void warn(std::string message);
    // A new or opened document replaced the old one: nothing unsaved, a plan
    // and the shown phones asked for, the sound stale; the language engine
    // follows its active voice as after an edit.
    void document_opened();
    // The document as it is now is the one on disk.
    void document_saved();
    // The unsaved edits are given up (Discard, Quit), and taken back when the
    // action that was to replace them replaced nothing.
    void discard_unsaved_edits();
    void restore_unsaved_edits();
    // Whether the audition stems on hand render the document as it is.
    void set_sound_current(bool current);
    // The engine refused a render made for an older document: a new plan is
    // asked for and the sound is stale.
    void stale_render_refused();
    // The installed or enabled plug-ins changed: the language engine is
    // reloaded; in Plan mode a shown F0 curve and the sound go stale, in the
    // other modes the pitch preview is refreshed.
    void plugins_changed(const AppPaths& paths);

    // --- Editing commands and preview scheduling --------------------------------
    void copy_selected_notes();
    void begin_paste();
    void set_active_voice(score::MidiChannel channel);
    void checkpoint();
    void do_undo();
    void do_redo();
    void schedule_engine_preview(std::uint64_t revision);
    void schedule_engine_pitch(std::uint64_t revision);
    void schedule_pitch_fx_refresh();
    void invalidate_tempo_change();
    void clear_f0_vis_buf();
    // Shows an F0 curve and ends the preview target as finished.
    void publish_f0_vis_buf(std::string track_id, render_data::RenderedF0 curve);

    // --- Render settings ----------------------------------------------------------
    void assign_model(score::MidiChannel channel, const std::string& model_id,
                      const std::string& display_name, const std::filesystem::path& model_path);
    project::VocalRenderSettings vocal_render_settings() const;
    // The library of the runtime that fits the providers (resolve_active);
    // none when the providers mix accelerator families.
    std::optional<std::filesystem::path> active_runtime_library() const;
    // Hands the front of the setup wizard's install queue to the Install
    // lane (setup_chain.cpp); a refusal empties the queue.
    void submit_next_setup_model();

    // --- Language engine and pitch-effect catalogue ---------------------------------
    void reload_language_engine(const AppPaths& paths);
    f0fxp::F0FxCatalog current_f0fx_catalog() const { return f0fx_catalog(plugin_attributes); }
    void apply_default_f0fxp(score::MidiChannel channel);

    // --- The frame ------------------------------------------------------------------
    // The window's clear colour: opaque white.
    static std::array<float, 4> clear_color() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    // One frame of the main window, between the toolkit's new frame and its
    // rendering; what the window must do goes into `commands`.
    void ui(const FrameInput& input, ViewportCommands& commands);
    // The engine-preview deadline step: at most one deadline a frame, the
    // timing deadline before the pitch deadline.
    void fire_preview_deadline(ViewportCommands& commands);
    // Moves the playhead while audition plays; ends playback at the end.
    void follow_playback_position();
    // The settings-save step; a refusal shows in the status line.
    void save_settings_if_changed();
    // The mixer's expand/collapse toggle: at most one flip a frame.
    void apply_mixer_toggle(bool pressed);

    // --- The piano roll host (roll_host.cpp, phone_plan_sync.cpp, paste_placement.cpp)
    // The central panel's body, in the current window: the phone plan, the
    // pre-interaction snapshot, the shown phones, the roll, the paste, the
    // developer windows and the rest of the roll's output, in this order.
    void host_piano_roll(const FrameInput& input, ViewportCommands& commands);
    // Sends the preview thread a PreviewJob when `roll_sync` is set and no
    // lane runs a job. A plan of a voice that is no longer the active one
    // is dropped first (an answer on its way included) and one of the
    // active voice asked for. A thread that has gone clears
    // `plan_in_flight` and leaves a warning in the render log.
    void request_phone_plan();
    // Takes the newest waiting PreviewResult, when it carries the current
    // generation; the frame update does this right after its task poll.
    void take_phone_plan();
    // Rebuilds `shown_phone_events` when `voice_sync` is set or a phone
    // boundary is being dragged.
    void refresh_shown_phones();
    PlanStatus plan_status() const;
    // Places `paste_preview` at `tick` on the active voice: only notes that
    // fit exactly, one undo step for all of them.
    void apply_paste(std::uint32_t tick);
    // The render log window; it checks its own flag (shell_windows_host.cpp).
    void show_render_log();
    // While their flags are set: the setup wizard, the voice-model window
    // and the runtime window, and what each asks for
    // (setup_windows_host.cpp).
    void show_setup_windows();
    // While `dev_tools_open` is set: the developer tools window with this
    // frame's queue snapshot and the toolkit's windows, then the debug window
    // with this frame's snapshot.
    void show_developer_windows();
    // Undo bookkeeping, flags, the tempo-anchor, seek and phoneme-editor
    // requests of the roll's output.
    void apply_roll_output(const PianoRollOutput& output, bool gesture_was_active, bool primary_released,
                           ViewportCommands& commands);
    // Moves the playhead to `tick`, clamped to 0 .. max(16 x ppq, last note
    // end), and the audio output with it.
    void seek_playhead(double tick);
    // Points the inspector's phoneme editor at a note, with the note's
    // override or its shown phones joined by ","; closes the inline lyric
    // editor.
    void open_phoneme_editor(score::NoteId id);

    // A mode switch (mode_switch.cpp): entering Timing rebuilds the timing
    // view and logs it; entering Pitch previews; Plan only changes the mode.
    void set_mode(EditorMode next);

    // --- Tasks and their results (poll_tasks.cpp, task_results.cpp, engine_results.cpp)
    // Queues `job`; the status shows `label` ("Queued - {}" when a lane was
    // running already) or "Background worker unavailable".
    std::optional<workers::TaskId> submit_io(workers::IoJob job, std::string_view label);
    // Takes progress and finished jobs from the lanes, continues the stem
    // export's phases, applies results and a deferred result, and asks for
    // the next frame while a lane works.
    void poll_io(ViewportCommands& commands);
    // Applies one finished job's result on the GUI thread. `from_render`:
    // the job rendered what the preview target shows (a preview, a bake);
    // only then does its failure or cancellation end the target so.
    void handle_io_result(ViewportCommands& commands, workers::IoResult result, bool from_render = false);

    // --- Project commands (project_commands.cpp) ---------------------------------
    void run_action(ViewportCommands& commands, AppAction action);
    // The unsaved-changes question answered Discard: the edits are dropped
    // and the pending action runs.
    void discard_and_run(ViewportCommands& commands, AppAction action);
    std::optional<std::filesystem::path> require_saved_project(AppAction action);
    // The save's task; none when the lanes refused it.
    std::optional<workers::TaskId> save_project(bool save_as);
    void export_labels();
    void replace_imported_channel(score::MidiChannel channel, const score::ScoreDocument& imported);

    // --- Audition, bake and stem commands (audition_commands.cpp, stem_commands.cpp)
    void render_mix();
    void toggle_playback(ViewportCommands& commands);
    void publish_audition_mix_params();
    void invalidate_audition_channels(std::span<const score::MidiChannel> channels);
    void clear_audition_tracks();
    // Playback stops and the playhead goes back to tick 0, the audio output
    // with it.
    void stop_and_rewind();
    // Playback stopped at tick 0, the audition tracks and mixes dropped: a
    // new, opened or imported document replaces the old one.
    void stop_for_new_document();
    std::string stem_project_name() const;
    std::expected<std::vector<std::pair<std::string, std::string>>, stem_export::StemTemplateError>
    stem_file_names(std::span<const score::MidiChannel> channels) const;
    void export_all_stems();
    void import_reference();

private:
    // The voice and the binding the language engine was last loaded for:
    // none before its first load.
    struct LanguageBinding {
        score::MidiChannel channel;
        LanguageId language;
        std::string plugin_id;
        bool operator==(const LanguageBinding&) const = default;
    };

    // Steps 1 to 7 of the refresh, for the active voice; reload_language_engine
    // adds the refresh flags.
    void load_language_engine(const AppPaths& paths);
    // Loads the language engine again when the active voice's binding is not
    // the one it was loaded for; a plan of the voice is then asked for.
    void follow_active_voice();
    // In Plan mode a shown F0 curve and the sound go stale; in the other
    // modes the pitch preview is refreshed.
    void pitch_effects_stale();

    std::uint64_t document_version_ = 0;
    std::weak_ptr<const score::ScoreDocument> versioned_document_; // the document `document_version_` is of
    NoteSummary note_summary_;
    bool dirty_ = false;
    bool roll_sync_ = true;
    bool voice_sync_ = true;
    bool sound_stale_ = true;
    bool f0_vis_stale_ = false;
    std::optional<LanguageBinding> language_loaded_for_;

    // Tests set up the state a command starts from (tests/app_flags.h).
    friend struct test::AppFlags;
};

// Replaces the document by the capture fixture: "Slur 60-64-67", three
// slurred notes (MIDI 60, 64, 67, one beat each) on channel 0 sung by the
// cast of the constructed document's active voice, "là" on the first.
void install_capture_fixture(VelmoraApp& app, EditorMode mode);

} // namespace editor::ui
