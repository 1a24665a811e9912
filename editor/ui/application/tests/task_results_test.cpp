// The result handling, fed result values built directly: the kinds whose
// jobs need an engine, a model install or a dialog, and the edge cases of
// the others.
#include "editor/held_numbers.h"
#include "editor/ui/application/task_results.h"
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/workers/queue/tests/scripted_lane.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace editor::ui {
namespace {

namespace result = workers::result;
namespace job = workers::job;
using workers::TaskLane;
using workers::TaskState;

// Hands results built in the test to handle_io_result and checks what they change in the app:
// status, bar, log, notices, document, undo, audition tracks and preview target. The fixture's
// handle clears the viewport commands first, so repainted speaks for that one result. Many results
// carry the document they were made from, and the handler treats them as stale when it is not the
// app's current one; tests bring this about by keeping a pointer from before an edit or by making
// another document. The small builders give constant buffers of a known length. Tests whose path
// submits a job first give the app a worker.
std::shared_ptr<const std::vector<float>> samples(std::size_t n) {
    return std::make_shared<const std::vector<float>>(n, 0.25f);
}

// Eight samples in one channel at 44100 Hz, starting at frame 0.
result::StemEntry stem(std::string id) {
    return result::StemEntry{std::move(id), samples(8), 1, 44100, 0};
}

// The playback side's counterpart of stem, used to put tracks into the app before a result
// arrives.
playback::TrackBuffer track(std::string id) {
    return playback::TrackBuffer{std::move(id), samples(4), 0, 44100, 1};
}

// The target's fields, for messages that tell what differs.
std::string shown(const PreviewTarget& t) {
    // Some tests compare these strings in place of the targets, so the string must name each field
    // that counts; one left out would let a difference pass unseen. The enums are printed as
    // numbers.
    return fmt::format("state {} {} range {}..{} done {} total {} phase {}", static_cast<int>(t.state),
                       t.track_id, t.range_start, t.range_end, t.done, t.total, static_cast<int>(t.phase));
}

// Keeps the order of the tracks, so a comparison with a list of ids checks their order as well.
std::vector<std::string> ids_of(const std::vector<playback::TrackBuffer>& tracks) {
    std::vector<std::string> ids;
    for (const playback::TrackBuffer& t : tracks) {
        ids.push_back(t.id);
    }
    return ids;
}

struct TaskResults : ::testing::Test {
    test::PortableData data;
    VelmoraApp app;
    ViewportCommands commands;

    void SetUp() override {
        // Gives voice 1 a note of pitch 60 before each test; the import into voice 2 later relies
        // on finding it unchanged.
        app.edit_document().add_note_on_channel(0, 480, 60, score::MidiChannel(0));
        test::AppFlags::clear(app);
    }
    // Leaves out the from_render argument, so the handler's default applies. Tests that depend on
    // it call handle_io_result themselves.
    void handle(workers::IoResult result) {
        commands = {};
        app.handle_io_result(commands, std::move(result));
    }
    // A delay of zero means a repaint at once. Without a request the optional is empty and the
    // comparison is false.
    bool repainted() const { return commands.repaint_after == std::chrono::milliseconds(0); }
};

TEST_F(TaskResults, CompactionSizesAreMebibytesWithOneDecimal) {
    // A mebibyte is 1048576 bytes, so the sizes are exactly 10 and 5.
    handle(result::CompactProject{3, 10485760, 5242880});
    EXPECT_EQ(app.status, "Compacted project: removed 3 cache row(s), 10.0 MiB -> 5.0 MiB");
    EXPECT_TRUE(repainted());
    // 1572864 bytes are 1.5 MiB and 52429 are just over 0.05 MiB; the sum, a little above 1.55,
    // rounds up to 1.6.
    EXPECT_EQ(mebibytes(1572864 + 52429), "1.6 MiB");
    EXPECT_EQ(mebibytes(0), "0.0 MiB");
}

TEST_F(TaskResults, ASaveOfAnOlderDocumentLeavesTheEditsUnsaved) {
    // Holds the document as it was before the edit below, so the result names an older one than
    // the app has.
    const auto saved = app.document;
    app.edit_document().add_note_on_channel(960, 1440, 62, score::MidiChannel(0));
    app.document_edited(DocumentEdit::Unrendered);
    // The paths are taken over even though the document is older, because the file was written;
    // the unsaved mark stays for the later edit.
    handle(result::SaveProject{"/p/song.velmora", "/w/song.velmora", std::nullopt, saved});
    EXPECT_TRUE(app.dirty());
    EXPECT_EQ(app.status, "Saved /p/song.velmora - newer edits remain unsaved");
    EXPECT_EQ(app.project_path, std::filesystem::path("/p/song.velmora"));
    EXPECT_EQ(app.workspace_path, "/w/song.velmora");

    // This time the current document was saved, so the mark goes. The optional text of the result
    // is appended to the status.
    handle(result::SaveProject{"/p/song.velmora", "/w/song.velmora", "workspace kept", app.document});
    EXPECT_FALSE(app.dirty());
    EXPECT_EQ(app.status, "Saved /p/song.velmora - workspace kept");
}

TEST_F(TaskResults, TheSaveGuardRunsThePendingActionOnlyForTheCurrentDocument) {
    // Saving again submits a job, which needs running lanes.
    app.io = workers::IoWorker::spawn();
    // A failed save ends the guard's save; the action stays pending.
    app.confirm_saving = true;
    app.pending_confirm = AppAction::NewProject;
    handle(workers::failed("Save failed: disk full"));
    EXPECT_FALSE(app.confirm_saving);
    EXPECT_EQ(app.pending_confirm, AppAction::NewProject);
    EXPECT_EQ(app.status, "Save failed: disk full");

    // Edited while saving: the save runs again, the action still waits.
    app.confirm_saving = true;
    // Has to be taken before the edit; afterwards app.document is no longer what this save wrote.
    const auto older = app.document;
    app.edit_document().name = "renamed";
    app.project_path = "/p/song.velmora";
    app.document_edited(DocumentEdit::Unrendered);
    handle(result::SaveProject{"/p/song.velmora", app.workspace_path, std::nullopt, older});
    EXPECT_TRUE(app.confirm_saving);
    EXPECT_EQ(app.pending_confirm, AppAction::NewProject);
    EXPECT_EQ(app.status, "Saving...");
    const workers::LaneWorker& files = app.io.lane(TaskLane::Filesystem);
    // The lane is a real thread, so the new save may already be running or may still wait; both
    // show that it was submitted.
    ASSERT_TRUE(files.running || !files.pending.empty());
    EXPECT_EQ(app.io.coordinator.records.back().title.id, "task-save-project");
    // The test supplies the outcome of this save by hand further down and has no use for the job
    // itself.
    app.io.cancel_task(app.io.coordinator.records.back().id);

    // A save again that the lanes refuse leaves the question answerable.
    {
        // An empty worker in the app's place makes the submission fail. The live one is kept aside
        // in the meantime and put back afterwards.
        workers::IoWorker running = std::exchange(app.io, workers::IoWorker{});
        handle(result::SaveProject{"/p/song.velmora", app.workspace_path, std::nullopt, older});
        EXPECT_FALSE(app.confirm_saving);
        EXPECT_EQ(app.pending_confirm, AppAction::NewProject);
        EXPECT_EQ(app.status, "Background worker unavailable");
        app.io = std::move(running);
        // The refusal has cleared the flag. It is set again to stand for a save under way, which
        // the last result then completes.
        app.confirm_saving = true;
    }

    // Saved as it is now: the pending action runs (New empties the score).
    handle(result::SaveProject{"/p/song.velmora", app.workspace_path, std::nullopt, app.document});
    EXPECT_FALSE(app.confirm_saving);
    EXPECT_FALSE(app.pending_confirm);
    EXPECT_TRUE(app.document->notes.empty());
    EXPECT_FALSE(app.project_path);
    EXPECT_EQ(app.status, "New project - File / Import score, or draw notes (B)");
}

// A loaded preset whose values that were no number were made null says so
// among the warnings; one without says nothing more than its status.
TEST_F(TaskResults, ALoadedPresetTellsTheNumbersItHeld) {
    // The zero case shows that no empty notice is added. The notices are cleared in each round so
    // that none is carried over.
    for (const std::size_t held : {0u, 2u}) {
        app.notices.clear();
        handle(result::LoadF0FxPreset{"/presets/Odd.f0fxp.ron", f0fxp::F0FxPreset{}, held});
        EXPECT_EQ(app.status, "Loaded F0 FX preset /presets/Odd.f0fxp.ron");
        EXPECT_EQ(app.notices, held == 0
                                   ? std::vector<std::string>{}
                                   : std::vector<std::string>{"F0 FX preset: " + held_numbers_notice(2)});
    }
}

// A render's failure or cancellation ends the preview target it shows; the
// failure of another job (a save, an open) tells why in the same way but
// leaves the target to its render: a save that fails while the start-up
// preview waits does not turn the bake band to "FAILED".
TEST_F(TaskResults, FailuresEndThePreviewTargetOnlyForARenderAndTellWhy) {
    using studio_protocol::FailureCode;
    // The status and the bar have separate expected texts because they differ for a stale revision
    // and for a cancellation. The stale field tells whether the sound must count as out of date
    // afterwards.
    struct Case {
        workers::IoResult result;
        bool from_render;
        std::string status;
        PreviewPhase phase;
        bool stale;
        std::string bar;
    };
    // A stale revision is the one case here that marks the sound stale, and its prefix goes to the
    // status but not to the bar. An engine failure with the code Cancelled ends like a plain
    // Cancelled, with its own text dropped. The last three rows do not come from a render, so
    // their target keeps running.
    const Case cases[] = {
        {result::EngineFailed{"Render: revision moved", FailureCode::StaleRevision}, true,
         "Project changed during render: Render: revision moved", PreviewPhase::Failed, true,
         "Render: revision moved"},
        {result::EngineFailed{"Render: stopped", FailureCode::Cancelled}, true, "Cancelled",
         PreviewPhase::Cancelled, false, "cancelled"},
        {result::EngineFailed{"Render: broke", FailureCode::Engine}, true, "Render: broke",
         PreviewPhase::Failed, false, "Render: broke"},
        {result::Cancelled{}, true, "Cancelled", PreviewPhase::Cancelled, false, "cancelled"},
        {workers::failed("Bake: no model"), true, "Bake: no model", PreviewPhase::Failed, false,
         "Bake: no model"},
        {workers::failed("Save failed: unable to open database file"), false,
         "Save failed: unable to open database file", PreviewPhase::Running, false,
         "Save failed: unable to open database file"},
        {result::Cancelled{}, false, "Cancelled", PreviewPhase::Running, false, "cancelled"},
        {result::EngineFailed{"Keep-alive: broke", FailureCode::Engine}, false, "Keep-alive: broke",
         PreviewPhase::Running, false, "Keep-alive: broke"},
    };
    for (const Case& c : cases) {
        // Sound, target and bar are set anew for each case, because the case before has changed
        // them.
        app.set_sound_current(true);
        const PreviewTarget running{
            PreviewTarget::State::TrackWithRange, "voice-1", 5, 9, 5, 20, PreviewPhase::Running};
        app.preview_target = running;
        app.render_progress.begin("working");
        commands = {};
        app.handle_io_result(commands, c.result, c.from_render);
        EXPECT_EQ(app.status, c.status);
        EXPECT_EQ(app.preview_target.phase, c.phase) << c.status;
        // Ending the target turns its state from TrackWithRange to Track and sets the phase; the
        // range 5..9, done 5 and total 20 keep their values. For another job's failure the whole
        // target has to be unchanged.
        EXPECT_EQ(shown(app.preview_target),
                  c.from_render
                      ? shown(PreviewTarget{PreviewTarget::State::Track, "voice-1", 5, 9, 5, 20, c.phase})
                      : shown(running))
            << c.status;
        EXPECT_EQ(app.sound_stale(), c.stale) << c.status;
        EXPECT_EQ(app.render_progress.status, c.bar) << c.status;
        EXPECT_FALSE(app.render_progress.busy) << c.status;
    }
    // A finished target stays finished.
    app.preview_target.phase = PreviewPhase::Finished;
    app.handle_io_result(commands, workers::failed("late"), true);
    EXPECT_EQ(app.preview_target.phase, PreviewPhase::Finished);
}

TEST_F(TaskResults, BakedStemsForTheCurrentDocumentBecomeTheAuditionTracks) {
    app.edit_document().active_channel = score::MidiChannel(2);
    // Marks the document as unsaved, which puts the "unsaved" into both texts below.
    app.document_edited(DocumentEdit::Unrendered);
    // New stems stop the playback and drop its time anchor, while the playhead keeps its place at
    // tick 960.
    app.playing = true;
    app.play_anchor_instant = base::MonotonicInstant{};
    app.playhead_tick = 960;
    result::BakeStems baked;
    baked.stems = {stem("voice-1"), stem("voice-3")};
    baked.mixes = {playback::TrackMix{"reference-x", 0.5f, 0.5f, false, false}};
    baked.engine_log = {diagnostics::ParsedLogLine{diagnostics::LogLevel::Error, "engine", "bad frame"}};
    // Three F0 values make the target's total 3, as checked below.
    baked.f0 = *render_data::RenderedF0::from_hz({100.0f, 110.0f, 120.0f});
    baked.engine_info = engine_client::EngineInfo{"0.1.0-beta.3", {"stems"}};
    // Has to be taken after the edits above; an earlier pointer would make the result stale and
    // its stems would be dropped.
    baked.document = app.document;
    handle(std::move(baked));
    EXPECT_EQ(app.status, "2 audition stem(s) ready - unsaved");
    EXPECT_EQ(app.render_progress.status, "voice stems ready (unsaved)");
    EXPECT_EQ(ids_of(app.audition_tracks), (std::vector<std::string>{"voice-1", "voice-3"}));
    EXPECT_EQ(app.track_mixes.size(), 1u);
    EXPECT_EQ(app.f0_vis_track, "voice-3"); // no F0 track named: the active voice
    EXPECT_EQ(app.preview_target.phase, PreviewPhase::Finished);
    EXPECT_EQ(app.preview_target.total, 3u);
    EXPECT_FALSE(app.playing);
    EXPECT_FALSE(app.play_anchor_instant);
    EXPECT_EQ(app.playhead_tick, 960);
    EXPECT_FALSE(app.sound_stale());
    EXPECT_EQ(app.render_progress.engine_version, "0.1.0-beta.3");
    EXPECT_EQ(app.render_progress.log.back().level, 3);
    EXPECT_TRUE(repainted());
}

// A bake's stem requests report no progress of its target and its result
// carries no F0 curve: the result itself ends the target queued by the
// bake, counting the baked voice's stem in hundredths of a second (rounded
// up). Targets the bake did not queue, or that ended already, stay.
TEST_F(TaskResults, ABakeWithoutAnF0CurveFinishesItsTargetByTheVoicesStem) {
    app.edit_document().active_channel = score::MidiChannel(2);
    using State = PreviewTarget::State;
    // The count covers the samples of all channels together, so the number of frames is the count
    // divided by the channels. The start is given in frames and adds to the length.
    const auto at_48k = [](std::size_t count, std::int64_t start = 0, std::uint16_t channels = 1) {
        return result::StemEntry{"voice-3", samples(count), channels, 48000, start};
    };
    struct Case {
        std::string name;
        PreviewTarget before;
        std::vector<result::StemEntry> stems;
        PreviewTarget after;
    };
    const PreviewTarget queued{State::Track, "voice-3", 0, 0, 0, 0, PreviewPhase::Queued};
    // Has a range and a total of its own, to show which of these values outlast the end of the
    // bake.
    const PreviewTarget running{State::TrackWithRange, "voice-3", 10, 40, 10, 90, PreviewPhase::Running};
    // At 48000 Hz a hundredth of a second has 480 frames. 120000 frames give 250, and 48001 give
    // 100 and a rest, so 101. The stereo stem has 96000 / 2 = 48000 frames, plus the start at
    // 24000, which is 72000 or 150. A half-second stem gives 50, less than the 90 already seen, so
    // 90 stays. Without a stem for the voice the target finishes with its zeros.
    const Case cases[] = {
        {"queued",
         queued,
         {stem("voice-1"), at_48k(120000)},
         {State::Track, "voice-3", 0, 0, 250, 250, PreviewPhase::Finished}},
        {"a part frame counts whole",
         queued,
         {at_48k(48001)},
         {State::Track, "voice-3", 0, 0, 101, 101, PreviewPhase::Finished}},
        {"stereo, starting late",
         queued,
         {at_48k(96000, 24000, 2)},
         {State::Track, "voice-3", 0, 0, 150, 150, PreviewPhase::Finished}},
        {"running",
         running,
         {at_48k(48000)},
         {State::Track, "voice-3", 10, 40, 100, 100, PreviewPhase::Finished}},
        {"a larger total seen stays",
         running,
         {at_48k(24000)},
         {State::Track, "voice-3", 10, 40, 90, 90, PreviewPhase::Finished}},
        {"the voice had nothing to bake",
         queued,
         {stem("voice-1")},
         {State::Track, "voice-3", 0, 0, 0, 0, PreviewPhase::Finished}},
        {"another voice's target",
         {State::Track, "voice-1", 0, 0, 0, 0, PreviewPhase::Queued},
         {at_48k(48000)},
         {State::Track, "voice-1", 0, 0, 0, 0, PreviewPhase::Queued}},
        {"failed",
         {State::Track, "voice-3", 0, 0, 5, 20, PreviewPhase::Failed},
         {at_48k(48000)},
         {State::Track, "voice-3", 0, 0, 5, 20, PreviewPhase::Failed}},
        {"cancelled",
         {State::Track, "voice-3", 0, 0, 5, 20, PreviewPhase::Cancelled},
         {at_48k(48000)},
         {State::Track, "voice-3", 0, 0, 5, 20, PreviewPhase::Cancelled}},
        {"none", PreviewTarget{}, {at_48k(48000)}, PreviewTarget{}},
    };
    for (const Case& c : cases) {
        app.preview_target = c.before;
        result::BakeStems baked;
        baked.stems = c.stems;
        baked.document = app.document;
        handle(std::move(baked));
        EXPECT_EQ(shown(app.preview_target), shown(c.after)) << c.name;
        // The status counts the stems of the result, whether or not the target's voice is among
        // them.
        EXPECT_EQ(app.status, fmt::format("{} audition stem(s) ready", c.stems.size())) << c.name;
    }
}

TEST_F(TaskResults, StemsOfAnOlderDocumentAreDroppedWithoutARepaint) {
    // A track already in place shows that the stale stems do not replace it.
    app.audition_tracks = {track("voice-1")};
    // A separate document, unrelated to the app's, makes both results below stale.
    const auto older = std::make_shared<const score::ScoreDocument>();
    result::BakeStems baked;
    baked.stems = {stem("voice-2")};
    baked.document = older;
    baked.engine_log = {diagnostics::ParsedLogLine{diagnostics::LogLevel::Info, std::nullopt, "kept?"}};
    handle(std::move(baked));
    EXPECT_EQ(app.status, "Discarded stale stem result from an older document revision");
    // Nothing visible but the status has changed, and even the engine's log lines of the stale
    // bake are dropped, as the empty log below shows.
    EXPECT_FALSE(commands.repaint_after);
    EXPECT_EQ(ids_of(app.audition_tracks), (std::vector<std::string>{"voice-1"}));
    EXPECT_TRUE(app.render_progress.log.empty());

    result::CommitVoiceStemExport exported;
    exported.output_dir = "/out";
    exported.written = {"/out/a.wav"};
    exported.stems = {stem("voice-2")};
    exported.document = older;
    // The files are written by now, so the status still reports the export; its stems are left out
    // of the audition.
    handle(std::move(exported));
    EXPECT_EQ(app.status, "Export completed at /out - audition result was stale");
    EXPECT_FALSE(commands.repaint_after);
    EXPECT_EQ(ids_of(app.audition_tracks), (std::vector<std::string>{"voice-1"}));
}

TEST_F(TaskResults, AnExportKeepsReferenceTracksAfterItsVoicesAndDropsOtherVoices) {
    // Makes voice 6 a reference by its cast, although its track id looks like that of a sung
    // voice.
    app.edit_document().cast_mut(score::MidiChannel(5)) = score::VocalCast::reference_audio("Guide");
    // One track for each outcome: "voice-1" is replaced by the exported stem, "voice-3" is dropped
    // because the export lacks it, and the last two are references and stay, in their old order,
    // behind the exported voices.
    app.audition_tracks = {track("voice-1"), track("voice-3"), track("reference-piano"), track("voice-6")};
    app.track_mixes = {playback::TrackMix{"reference-piano", 0.3f, 0.3f, false, false}};
    result::CommitVoiceStemExport exported;
    exported.output_dir = "/out";
    exported.written = {"/out/a.wav", "/out/b.wav"};
    exported.stems = {stem("voice-1"), stem("voice-2")};
    exported.document = app.document;
    handle(std::move(exported));
    EXPECT_EQ(ids_of(app.audition_tracks),
              (std::vector<std::string>{"voice-1", "voice-2", "reference-piano", "voice-6"}));
    EXPECT_EQ(app.track_mixes.size(), 1u); // an empty mix list keeps the old one
    EXPECT_EQ(app.status, "Exported 2 mono voice stem(s) -> /out");
    EXPECT_EQ(app.render_progress.status, "2 mono WAV(s) - no mix");
    EXPECT_FALSE(app.sound_stale());
}

TEST_F(TaskResults, CachedStemsTellWhetherTheSoundIsStale) {
    // Unlike a finished bake, stems loaded from the cache leave the playback running.
    app.playing = true;
    // The last value says whether the cached sound matches the score; false marks it stale and
    // adds the note to the status. The count includes the reference track.
    handle(result::LoadSoundCache{{track("voice-1"), track("voice-2"), track("reference-a")}, {}, false});
    EXPECT_EQ(app.status, "Loaded 3 cached audition stem(s) - sound stale");
    EXPECT_TRUE(app.sound_stale());
    EXPECT_TRUE(app.playing);
    handle(result::LoadSoundCache{{track("voice-1")}, {}, true});
    EXPECT_EQ(app.status, "Loaded 1 cached audition stem(s)");
    EXPECT_FALSE(app.sound_stale());
}

TEST_F(TaskResults, APreviewForAnOlderEditOnlyLeavesItsLogLines) {
    app.edit_revision = 7;
    app.status = "before";
    result::Preview preview;
    preview.track_id = "voice-1";
    preview.log = {diagnostics::ParsedLogLine{diagnostics::LogLevel::Warn, "engine", "slow"},
                   diagnostics::ParsedLogLine{diagnostics::LogLevel::Debug, {}, "d"}};
    // One behind the app's revision of 7, so the preview was made for an earlier edit: its log
    // lines are kept, but its timing is not.
    preview.editor_generation = 6;
    handle(preview);
    EXPECT_EQ(app.status, "before");
    EXPECT_FALSE(app.engine_timing);
    ASSERT_EQ(app.render_progress.log.size(), 2u);
    EXPECT_EQ(app.render_progress.log[0].level, 2); // Warn
    EXPECT_EQ(app.render_progress.log[1].level, 0); // Debug

    // The current edit's timing arms the pitch preview.
    app.mode = EditorMode::Timing;
    // The same preview with the generation brought up to date; handle takes its argument by value,
    // so the test can change and reuse the object.
    preview.editor_generation = 7;
    handle(preview);
    EXPECT_EQ(app.status, "Engine timing ready");
    EXPECT_EQ(app.engine_timing_track, "voice-1");
    // The pitch preview builds on the timing, so it falls due once the timing has arrived.
    EXPECT_TRUE(app.preview_due.pitch_due);
    EXPECT_EQ(app.render_progress.status, "t.bin timing ready");

    // A pitch result without a curve keeps the status; its cache is taken.
    app.status = "kept";
    // Turns the result from a timing into a pitch one, at first without a curve.
    preview.pitch = true;
    preview.handle = samples(3);
    handle(preview);
    EXPECT_EQ(app.status, "kept");
    // Compares pointers: the app shares the buffer of the result and makes no copy.
    EXPECT_EQ(app.cached_f0, preview.handle);
    // With a curve present, the status changes and the track becomes the one whose F0 is shown.
    preview.f0 = *render_data::RenderedF0::from_hz({200.0f, 210.0f});
    handle(preview);
    EXPECT_EQ(app.status, "Pitch FX ready");
    EXPECT_EQ(app.f0_vis_track, "voice-1");
    EXPECT_EQ(app.render_progress.status, "Visualizing selected F0");
}

TEST_F(TaskResults, AnIncompleteModelInstallIsReportedButNotAssigned) {
    // Three parts, with Wave lacking; adding it further down makes the same outcome complete.
    models::ModelInstallOutcome outcome{
        "tenor",
        "Tenor",
        "/models/tenor",
        {models::ModelPart::Timing, models::ModelPart::Pitch, models::ModelPart::Mel},
        true,
        0};
    app.models_open = true;
    handle(result::InstallModel{outcome});
    EXPECT_EQ(app.status, "Installed Tenor - 3 ONNX parts");
    EXPECT_EQ(app.render_progress.status, "Tenor model ready");
    // The install is reported, but the voice's model path, the onboarding flag and the open model
    // window stay as they were.
    EXPECT_TRUE(app.document->casts[0].model_path.empty());
    EXPECT_FALSE(app.settings.onboarding_seen);
    EXPECT_TRUE(app.models_open);

    // The fourth part completes the model: now it is assigned to the voice, the onboarding counts
    // as done and the window closes.
    outcome.parts.push_back(models::ModelPart::Wave);
    handle(result::InstallModel{outcome});
    EXPECT_EQ(app.status, "Installed Tenor - 4 ONNX parts");
    EXPECT_EQ(app.document->casts[0].model_path, "/models/tenor");
    EXPECT_TRUE(app.settings.onboarding_seen);
    EXPECT_FALSE(app.models_open);

    handle(result::FirstRunInference{120, 57600});
    EXPECT_EQ(app.status, "Setup complete - first inference passed (120 frames, 57600 samples)");
    EXPECT_EQ(app.render_progress.status, "first inference passed - nothing saved");
}

TEST_F(TaskResults, ANewRuntimeCancelsOnlyThePendingPreviewsAndRestartsTheEngine) {
    workers::testing::ScriptedWorker scripted;
    app.io = std::move(scripted.worker);
    // Occupies the Engine lane, so the three jobs submitted next have to wait in its queue.
    const auto running = app.io.submit_job(job::BakeStems{});
    // Waits until the lane's thread has the bake, before the others are submitted.
    ASSERT_TRUE(scripted.lane(TaskLane::Engine).next_job());
    const auto first = app.io.submit_job(job::EnginePreview{0, false});
    // Sits between the two previews, to show that they are picked out by kind and not by clearing
    // the queue or a stretch of it.
    const auto keep = app.io.submit_job(job::KeepAliveModels{});
    const auto second = app.io.submit_job(job::EnginePreview{1, true});
    ASSERT_TRUE(running && first && keep && second);
    // The mode matters: new previews are scheduled outside Plan mode, which raises the revision
    // from 4 to 5.
    app.mode = EditorMode::Timing;
    app.edit_revision = 4;
    handle(
        result::InstallRuntime{runtime::RuntimeInstallOutcome{"onnxruntime-cuda", "1.29.0", "/rt/lib.so"}});
    EXPECT_EQ(app.settings.active_runtime, "onnxruntime-cuda");
    EXPECT_EQ(app.io.coordinator.find(*first)->state, TaskState::Cancelled);
    EXPECT_EQ(app.io.coordinator.find(*first)->message, "cancelled");
    EXPECT_EQ(app.io.coordinator.find(*second)->state, TaskState::Cancelled);
    EXPECT_EQ(app.io.coordinator.find(*keep)->state, TaskState::Queued);
    EXPECT_EQ(app.io.coordinator.find(*running)->state, TaskState::Running);
    const workers::PendingIoJobs& pending = app.io.lane(TaskLane::Engine).pending;
    // What remains is the keep-alive job and, behind it, the restart of the engine, which thus
    // runs after the bake and the keep-alive.
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending.queue[0].task_id, *keep);
    EXPECT_EQ(pending.queue[1].title.id, "task-restart-engine");
    EXPECT_EQ(app.status, "ONNX Runtime ready at /rt/lib.so");
    EXPECT_EQ(app.render_progress.status, "onnxruntime-cuda 1.29.0 installed");
    EXPECT_EQ(app.edit_revision, 5u); // previews scheduled again outside Plan mode
    EXPECT_FALSE(app.preview_submitted);
}

TEST_F(TaskResults, AScoreImportedIntoOneVoiceKeepsTheRestAndResetsPlayback) {
    // Voice 2 gets a note of its own, pitch 64, which the import has to replace.
    app.edit_document().add_note_on_channel(0, 480, 64, score::MidiChannel(1));
    app.selection = {app.document->notes[0].id};
    app.playing = true;
    app.playhead_tick = 480;
    score::ScoreDocument imported;
    imported.add_note_on_channel(0, 240, 70, score::MidiChannel(0));
    // The imported score has notes in both voices, but the target is channel 1: pitch 72 is taken,
    // and pitch 70 on channel 0 must not reach voice 1.
    imported.add_note_on_channel(0, 240, 72, score::MidiChannel(1));
    result::ImportScore score;
    score.path = "/in/song.mid";
    score.warnings = {"tempo rounded"};
    score.document = std::make_shared<const score::ScoreDocument>(imported);
    // The two counts feed the status text. They describe the imported file, not the single note
    // that ends up in the document.
    score.note_count = 2;
    score.vocal_note_count = 1;
    score.target_channel = score::MidiChannel(1);
    // Kept to check that the undo step leads back to exactly this document.
    const auto before = app.document;
    handle(std::move(score));
    EXPECT_EQ(app.status, "Imported /in/song.mid - 2 notes, 1 lyrics");
    ASSERT_EQ(app.document->notes.size(), 2u);
    EXPECT_EQ(app.document->notes[0].midi, 60); // voice 1 kept
    EXPECT_EQ(app.document->notes[1].midi, 72); // voice 2 replaced
    EXPECT_EQ(app.document->active_channel, score::MidiChannel(1));
    EXPECT_TRUE(app.selection.empty());
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.playhead_tick, 0);
    EXPECT_EQ(app.notices, (std::vector<std::string>{"tempo rounded"}));
    ASSERT_EQ(app.undo.undo_entries().size(), 1u);
    // Compares pointers, so the entry is the former document itself. The import makes a single
    // step of the whole change.
    EXPECT_EQ(app.undo.undo_entries().back(), before);
    EXPECT_TRUE(app.dirty());
}

TEST_F(TaskResults, AReferenceImportReplacesTheScoreOnlyWhenNothingWasEditedMeanwhile) {
    // import_reference submits a job, so the app needs a worker. The results are still built by
    // hand below.
    app.io = workers::IoWorker::spawn();
    // Without a project path the command would ask to save first and submit nothing.
    app.project_path = data.root / "song.velmora";
    app.audition_tracks = {track("voice-1")};
    app.playing = true;
    app.playhead_tick = 480;
    // The handler needs the document remembered by this call to tell whether the score was edited
    // in the meantime.
    app.import_reference();
    ASSERT_EQ(app.reference_submitted, app.document);
    // Builds the document an import would return: the base with channel 1 turned into a reference
    // voice. The copy is not const, so the second half can add another voice to it.
    const auto with_reference = [&](const score::ScoreDocument& base) {
        auto copy = std::make_shared<score::ScoreDocument>(base);
        copy->cast_mut(score::MidiChannel(1)) = score::VocalCast::reference_audio("Guide");
        return copy;
    };
    const auto done = with_reference(*app.document);

    // Untouched meanwhile: the result's document is the document.
    handle(result::ImportReference{"/rec/guide.wav", done, 1});
    // The app takes over the result's own document, so the pointers match. Nothing is unsaved, and
    // no undo step is added.
    EXPECT_EQ(app.document, done);
    EXPECT_FALSE(app.dirty());
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_TRUE(app.audition_tracks.empty());
    EXPECT_FALSE(app.playing);
    EXPECT_EQ(app.playhead_tick, 0);
    EXPECT_TRUE(app.sound_stale());
    // The result gives channel 1, counted from zero; the status counts voices from one.
    EXPECT_EQ(app.status, "Imported reference voice /rec/guide.wav on Voice 2");
    // Cleared once the result is in, so the next import starts with a document of its own.
    EXPECT_FALSE(app.reference_submitted);

    // Edited while the job ran: the edit stays, the new voice is taken over
    // as one undo step, and the document stays unsaved.
    app.import_reference();
    // Copied out because the edit below replaces app.document, and the result has to be built on
    // the state at submission.
    const auto submitted = app.reference_submitted;
    ASSERT_TRUE(submitted);
    const auto result_document = with_reference(*submitted);
    result_document->cast_mut(score::MidiChannel(2)) = score::VocalCast::reference_audio("Second");
    app.checkpoint();
    app.edit_document().add_note_on_channel(960, 1440, 65, score::MidiChannel(0));
    // The document with the user's edit but without the new voice; it has to be the newest undo
    // entry afterwards.
    const auto edited = app.document;
    handle(result::ImportReference{"/rec/second.wav", result_document, 2});
    EXPECT_TRUE(app.dirty());
    // The result's document lacks the note added meanwhile. An unchanged count shows that the new
    // voice was merged into the edited score and did not overwrite it.
    EXPECT_EQ(app.document->notes.size(), edited->notes.size());
    EXPECT_TRUE(app.document->cast_for_reading(2).is_reference_audio());
    EXPECT_EQ(app.document->cast_for_reading(2).name, "Second");
    ASSERT_FALSE(app.undo.undo_entries().empty());
    EXPECT_EQ(app.undo.undo_entries().back(), edited);
    EXPECT_EQ(app.status, "Imported reference voice /rec/second.wav on Voice 3");
}

TEST_F(TaskResults, AVoiceReplacedByAnImportKeepsTheOtherVoicesAtTheirWallClockTimes) {
    score::ScoreDocument& document = app.edit_document();
    // Removes the fixture's note, so that the notes counted below are the ones made here.
    document.notes.clear();
    // 120 beats a minute make a beat 0.5 s long, so tick 960 at 1.0 s is two beats of 480 ticks.
    document.add_note_on_channel(960, 1440, 60, score::MidiChannel(0)); // 1.0 s at 120 bpm
    document.add_note_on_channel(0, 480, 62, score::MidiChannel(2));
    // Read after the notes above were added, so it is the first id the import may use.
    const std::uint64_t next_id = document.next_id;
    score::ScoreDocument imported;
    // Resolution, tempo and beats all differ from the target's, so ticks cannot simply be carried
    // over for the voices that stay.
    imported.ppq = 960;
    imported.replace_tempo_map({score::TempoPoint{0, 90.0}});
    imported.time_beats = 3;
    imported.add_note_on_channel(960, 1920, 70, score::MidiChannel(2));
    // Belongs to another voice than the one imported and must not show up in the result.
    imported.add_note_on_channel(0, 960, 71, score::MidiChannel(0));
    imported.add_note_on_channel(0, 960, 69, score::MidiChannel(2));
    imported.cast_mut(score::MidiChannel(2)).name = "Imported";
    // New ids follow the imported list's own order, whatever it is.
    std::reverse(imported.notes.begin(), imported.notes.end());

    // Called directly, without a result or the handler, so what the handler does around it is not
    // part of this test.
    app.replace_imported_channel(score::MidiChannel(2), imported);
    const score::ScoreDocument& result = *app.document;
    // The document takes over the resolution and metre of the import as a whole, which is why the
    // notes of the other voices need new ticks.
    EXPECT_EQ(result.ppq, 960u);
    EXPECT_EQ(result.time_beats, 3u);
    EXPECT_EQ(result.active_channel, score::MidiChannel(2));
    EXPECT_EQ(result.cast_for_reading(2).name, "Imported");
    // The kept note and the two imported ones on channel 2. They are ordered by channel and then
    // by start, so pitch 60 at tick 1440 stands before pitch 69 at tick 0.
    ASSERT_EQ(result.notes.size(), 3u);
    EXPECT_EQ(result.notes[0].midi, 60);
    // At 90 beats a minute a beat lasts two thirds of a second, so 1.0 s is 1.5 beats, and 1.5
    // times 960 is 1440.
    EXPECT_EQ(result.notes[0].start_tick, 1440u); // 1.0 s at 90 bpm and 960 ticks a beat
    EXPECT_EQ(result.notes[1].midi, 69);
    EXPECT_EQ(result.notes[2].midi, 70);
    EXPECT_EQ(result.notes[1].id.value, next_id + 1); // imported order: 70 first, then 69
    EXPECT_EQ(result.notes[2].id.value, next_id);
    // Two imported notes used two ids; the note left out used none.
    EXPECT_EQ(result.next_id, next_id + 2);
    EXPECT_FALSE(app.dirty()); // the caller marks the change
}

} // namespace
} // namespace editor::ui
