/*
 * Drives the application through the work of a frame against a clock that moves only when a test
 * advances it, so that deadlines and playback positions come out exact. Some tests call one step
 * directly and read the ViewportCommands it fills in; others run whole frames and look at the
 * windows, the title or the repaint request. Preview deadlines depend on shared state: the plan on
 * hand, the flag that asks for a new one, and whether one is being made. Tests that expect jobs or
 * saves to be taken up must spawn the I/O worker first.
 */
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"

#include "editor/settings/settings_file.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <thread>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

// GoogleTest builds a new object for each test, so armed deadlines, flags and the clock's position
// do not carry over from one test to the next.
struct FrameUpdate : ::testing::Test, test::AppWithFrames {
    // A plan of the current document: none is asked for or being made.
    void give_plan() {
        phoneme::PhoneEvent event;
        event.label = "a";
        app.phone_events = std::make_shared<const std::vector<phoneme::PhoneEvent>>(1, event);
        // A plan alone is not enough: while this flag is set the plan counts as out of date, and a
        // due timing deadline would wait instead of submitting.
        test::AppFlags::roll_sync(app) = false;
    }
};

TEST_F(FrameUpdate, ADeadlineNotYetDueAsksForARepaintWhenItFallsDue) {
    app.preview_due.timing_due = clock.after(milliseconds(30));
    ViewportCommands commands;
    app.fire_preview_deadline(commands);
    EXPECT_EQ(commands.repaint_after, milliseconds(30));
    EXPECT_TRUE(app.preview_due.timing_due);
}

TEST_F(FrameUpdate, ATimingDeadlineWithoutAPlanWaitsIn50MsStepsWhileOneIsMade) {
    app.preview_due.timing_due = clock.after(milliseconds(0));
    app.plan_in_flight = true;
    // The deadline is 0, 50 and then 100 ms overdue in the three passes, yet the wait asked for
    // stays 50 ms: it is a fixed polling step, not worked out from the deadline.
    for (int i = 0; i < 3; ++i) {
        ViewportCommands commands;
        app.fire_preview_deadline(commands);
        EXPECT_EQ(commands.repaint_after, milliseconds(50));
        EXPECT_TRUE(app.preview_due.timing_due);
        clock.advance(milliseconds(50));
    }
    // With no plan asked for or being made the deadline is dropped; so is a
    // pitch deadline without a plan, plan in flight or not.
    app.plan_in_flight = false;
    // Both signs of a coming plan have to be off, the request flag as well as the plan in flight,
    // before the timing deadline is dropped.
    test::AppFlags::roll_sync(app) = false;
    ViewportCommands commands;
    app.fire_preview_deadline(commands);
    EXPECT_FALSE(app.preview_due.timing_due);
    EXPECT_FALSE(commands.repaint_after);
    app.plan_in_flight = true;
    app.preview_due.pitch_due = clock.after(milliseconds(0));
    app.fire_preview_deadline(commands);
    EXPECT_FALSE(app.preview_due.pitch_due);
    EXPECT_FALSE(commands.repaint_after);
}

// After an edit the plan on hand is an older document's: a due timing
// deadline waits while the new one is asked for or made, and a due pitch
// deadline is dropped (the new plan arms the previews again).
TEST_F(FrameUpdate, ADueDeadlineWaitsForThePlanOfTheEditedDocument) {
    // With a worker running, a preview that is not submitted below is held back by the outdated
    // plan and not by the lack of a lane to run on.
    app.io = workers::IoWorker::spawn();
    struct Case {
        const char* name;
        bool roll_sync;
        bool plan_in_flight;
    };
    for (const Case c : {Case{"plan asked for", true, false}, Case{"plan being made", false, true}}) {
        SCOPED_TRACE(c.name);
        give_plan();
        test::AppFlags::roll_sync(app) = c.roll_sync;
        app.plan_in_flight = c.plan_in_flight;
        app.preview_due.timing_due = clock.after(milliseconds(0));
        ViewportCommands commands;
        app.fire_preview_deadline(commands);
        EXPECT_EQ(commands.repaint_after, milliseconds(50));
        EXPECT_TRUE(app.preview_due.timing_due);
        // Cleared by hand because an armed timing deadline is looked at first and would keep the
        // pitch deadline from being reached.
        app.preview_due.timing_due.reset();
        app.preview_due.pitch_due = clock.after(milliseconds(0));
        app.fire_preview_deadline(commands);
        EXPECT_FALSE(app.preview_due.pitch_due);
        EXPECT_FALSE(app.preview_submitted);
    }
}

TEST_F(FrameUpdate, WithBothDeadlinesArmedOnlyTheTimingOneIsLookedAt) {
    give_plan();
    app.preview_due.timing_due = clock.after(milliseconds(20));
    app.preview_due.pitch_due = clock.after(milliseconds(0));
    ViewportCommands commands;
    app.fire_preview_deadline(commands);
    // The repaint is asked for in 20 ms, the time left to the timing deadline, although the pitch
    // deadline is due already.
    EXPECT_EQ(commands.repaint_after, milliseconds(20));
    EXPECT_TRUE(app.preview_due.pitch_due) << "the due pitch deadline waits";
    EXPECT_FALSE(app.preview_submitted);
}

TEST_F(FrameUpdate, DueDeadlinesWithAPlanSubmitTheEnginePreview) {
    app.io = workers::IoWorker::spawn();
    give_plan();
    // Channels count from 0 and track ids from 1, so channel 2 becomes "voice-3" in the preview
    // target below.
    app.edit_document().active_channel = score::MidiChannel(2);
    app.preview_due.timing_due = clock.after(milliseconds(0));
    app.preview_due.pitch_due = clock.after(milliseconds(0));
    ViewportCommands commands;
    // One call handles one deadline at most. With both due, this call submits the timing preview
    // and leaves the pitch deadline armed for the second call.
    app.fire_preview_deadline(commands);
    EXPECT_FALSE(app.preview_due.timing_due);
    EXPECT_TRUE(app.preview_due.pitch_due);
    EXPECT_TRUE(app.preview_submitted);
    EXPECT_EQ(app.preview_target.track_id, "voice-3");
    EXPECT_EQ(app.preview_target.state, PreviewTarget::State::Track);
    EXPECT_EQ(app.status, "Inferring engine timing...");

    // The timing job is on the Engine lane now: the pitch job is queued
    // behind it.
    app.preview_target.track_id = "kept";
    app.fire_preview_deadline(commands);
    EXPECT_FALSE(app.preview_due.pitch_due);
    EXPECT_EQ(app.status, "Queued - select F0 (FX chain)...");
    EXPECT_EQ(app.preview_target.track_id, "kept") << "a pitch preview keeps the target";
}

TEST_F(FrameUpdate, PlaybackEndsOnceAtTheScoresEnd) {
    app.playing = true;
    app.play_anchor_seconds = 0;
    app.play_anchor_instant = *clock.now;
    // At 120 bpm and 480 ticks a quarter, playback covers 960 ticks a second: 3 seconds bring the
    // playhead to 2880.
    clock.advance(milliseconds(3000));
    app.follow_playback_position();
    EXPECT_TRUE(app.playing);
    EXPECT_NEAR(app.playhead_tick, 2880, 1e-6);
    // Now 9 seconds in, past the 8 seconds of an empty score. The playhead is held at the end tick
    // 7680 instead of running on to 8640, and playback stops.
    clock.advance(milliseconds(6000));
    app.follow_playback_position();
    EXPECT_FALSE(app.playing);
    EXPECT_FALSE(app.play_anchor_instant);
    EXPECT_EQ(app.playhead_tick, 7680) << "16 quarter notes without notes";
    EXPECT_EQ(app.status, "Playback finished");
    // Replaced so that a second "Playback finished" would be seen. Once playback has stopped,
    // following the position must leave the status alone.
    app.status = "later";
    app.follow_playback_position();
    EXPECT_EQ(app.status, "later");
}

TEST_F(FrameUpdate, PlaybackStartsItsAnchorAtThePlayhead) {
    app.playing = true;
    app.playhead_tick = 960; // one second in
    // No anchor instant is set, so the first call makes one from the playhead: 960 ticks are 1.0
    // second. After 500 ms more the position is 1.5 seconds, which is tick 1440.
    app.follow_playback_position();
    EXPECT_EQ(app.play_anchor_seconds, 1.0);
    ASSERT_TRUE(app.play_anchor_instant);
    clock.advance(milliseconds(500));
    app.follow_playback_position();
    EXPECT_NEAR(app.playhead_tick, 1440, 1e-6);
}

TEST_F(FrameUpdate, OneMixerFlipAFrame) {
    EXPECT_TRUE(app.mixer_expanded);
    // The argument says whether a flip was asked for in this frame, not which state is wanted:
    // true turns the present state round and false leaves it as it is.
    app.apply_mixer_toggle(true);
    EXPECT_FALSE(app.mixer_expanded);
    app.apply_mixer_toggle(false);
    EXPECT_FALSE(app.mixer_expanded);
    app.apply_mixer_toggle(true);
    EXPECT_TRUE(app.mixer_expanded);
}

TEST_F(FrameUpdate, PanelsTakeTheirPlacesInCallOrder) {
    // Adds the program's own 34-pixel title strip at the top, which pushes the toolbar down to 34
    // and the panels below it to 74.
    app.settings.custom_frame = true;
    frame();
    frame();
    struct Expected {
        const char* id;
        ImVec2 pos;
        ImVec2 size;
    };
    const float row = ImGui::GetFrameHeight() + 2 * ImGui::GetStyle().WindowPadding.y;
    // The lyrics panel: its title row, a two-line field and the word count.
    const float lyrics = 80;
    const float bottom = row + lyrics;
    // Each panel takes its place from what the earlier ones left. The strip, toolbar, status and
    // lyrics span all 1280 pixels; the inspector then takes 288 on the right, so the mixer, the
    // render status and the centre get 992. Above the lyrics, 220 for the mixer and 22 for the
    // render status make the 242 taken off the centre's height. Changing the order of the calls
    // moves these edges.
    const std::vector<Expected> panels = {
        {"velmora_csd", {0, 0}, {1280, 34}},
        {"toolbar", {0, 34}, {1280, 40}},
        {"status", {0, 800 - row}, {1280, row}},
        {"lyrics", {0, 800 - bottom}, {1280, lyrics}},
        {"inspector", {1280 - 288, 74}, {288, 800 - bottom - 74}},
        {"voice_mixer_expanded", {0, 800 - bottom - 220}, {992, 220}},
        {"render_status", {0, 800 - bottom - 242}, {992, 22}},
        {"central", {0, 74}, {992, 800 - bottom - 242 - 74}},
    };
    for (const Expected& panel : panels) {
        const ImGuiWindow* window = ImGui::FindWindowByName(panel.id);
        ASSERT_NE(window, nullptr) << panel.id;
        EXPECT_FLOAT_EQ(window->Pos.x, panel.pos.x) << panel.id;
        EXPECT_FLOAT_EQ(window->Pos.y, panel.pos.y) << panel.id;
        EXPECT_FLOAT_EQ(window->Size.x, panel.size.x) << panel.id;
        EXPECT_FLOAT_EQ(window->Size.y, panel.size.y) << panel.id;
    }
}

TEST_F(FrameUpdate, TheMixerAnimatesBetweenItsHeights) {
    frame();
    app.apply_mixer_toggle(true);
    // The first frame after the flip must land strictly between the two heights. A repaint delay
    // of zero asks for the next frame at once, without which an idle window would stop halfway.
    const ViewportCommands moving = frame();
    EXPECT_EQ(moving.repaint_after, milliseconds(0)) << "the animation asks for frames";
    EXPECT_GT(app.mixer.height, kMixerCollapsedHeight);
    EXPECT_LT(app.mixer.height, kMixerExpandedHeight);
    for (int i = 0; i < 10; ++i) {
        frame();
    }
    // Compared exactly, so the animation has to end on the collapsed height and not merely come
    // near it. The collapsed mixer is a window with a name of its own.
    EXPECT_EQ(app.mixer.height, kMixerCollapsedHeight);
    EXPECT_NE(ImGui::FindWindowByName("voice_mixer_collapsed"), nullptr);
}

TEST_F(FrameUpdate, TheTitleIsSentOnlyWhenItChanges) {
    // Renaming the document this way does not mark it as changed, so the title has no star until
    // document_edited is called. A project path then takes the place of the document's name, and
    // the star stays.
    app.edit_document().name = "Ballad";
    EXPECT_EQ(frame().title, std::optional<std::string>("Velmora - Ballad"));
    EXPECT_FALSE(frame().title);
    app.document_edited(DocumentEdit::Unrendered);
    EXPECT_EQ(frame().title, std::optional<std::string>("Velmora - Ballad *"));
    app.project_path = std::filesystem::path("/songs/ballad.velmora");
    EXPECT_EQ(frame().title, std::optional<std::string>("Velmora - ballad.velmora *"));
    EXPECT_FALSE(frame().title);
}

TEST_F(FrameUpdate, AnIdleReactiveFrameAsksForNoRepaint) {
    app.settings.run_mode = settings::RunMode::Reactive;
    // Either of these flags may leave work for the next frame, so both are cleared before the
    // frames that are to be idle.
    test::AppFlags::roll_sync(app) = test::AppFlags::voice_sync(app) = false;
    frame();
    const ViewportCommands idle = frame();
    EXPECT_FALSE(idle.repaint_after);
    test::AppFlags::roll_sync(app) = true;
    EXPECT_EQ(frame().repaint_after, milliseconds(0));
    app.settings.run_mode = settings::RunMode::Continuous;
    EXPECT_EQ(frame().repaint_after, milliseconds(0));
    ASSERT_TRUE(app.frame_ms.last_frame_ms);
    EXPECT_GE(*app.frame_ms.last_frame_ms, 0.0f);
    // One sample for each of the four frames run above: two idle ones, one with the flag set and
    // one in continuous mode.
    EXPECT_EQ(app.frame_ms.size(), 4u);
}

TEST_F(FrameUpdate, ChangedSettingsAreSavedAndEditingThemBackSavesNothing) {
    app.io = workers::IoWorker::spawn();
    app.settings.snap_notes = !app.settings.snap_notes;
    frame();
    ASSERT_TRUE(app.settings_save.pending);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The save runs on a worker thread and its result is taken in during a frame, so the loop has
    // to keep running frames and not just sleep. The limit uses the real clock, as the test's
    // clock does not move by itself.
    while (app.settings_save.pending && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(5));
        frame();
    }
    ASSERT_FALSE(app.settings_save.pending);
    EXPECT_EQ(app.settings_save.saved, app.settings);
    EXPECT_TRUE(std::filesystem::exists(data.root / "config" / "settings.ron"));

    // Back and forth within one frame's reach: nothing to save.
    app.settings.snap_notes = !app.settings.snap_notes;
    app.settings.snap_notes = !app.settings.snap_notes;
    frame();
    EXPECT_FALSE(app.settings_save.pending);
}

// A setting changed while the Filesystem lane could not take its save (here
// it has no thread at all) is written when the application ends, not lost
// with the lane's queue; settings equal to the saved copy write nothing.
TEST(SettingsAtExit, SettingsTheLaneNeverSavedAreWrittenWhenTheApplicationEnds) {
    // The data folder is declared before the blocks that hold the application, so it still exists
    // when the application's destructor writes into it.
    test::PortableData data;
    test_support::ImGuiHarness ui;
    const std::filesystem::path file = data.root / "config" / "settings.ron";
    {
        VelmoraApp app;
        app.settings = test::test_settings(data.root.path());
        app.settings_save.saved = app.settings;
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    settings::AppSettings changed;
    {
        VelmoraApp app;
        app.settings = test::test_settings(data.root.path());
        app.settings_save.saved = app.settings;
        app.roll_fonts = PianoRollSurface{ui.fonts().sans, ui.fonts().phosphor};
        app.settings.snap_notes = !app.settings.snap_notes;
        ViewportCommands commands;
        ui.frame([&](const FrameInput& input) { app.ui(input, commands); });
        // No worker was spawned, so the frame saw the change but could not start a save. That
        // leaves the write to the end of this block.
        ASSERT_FALSE(app.settings_save.pending);
        // Copied while the application still exists, for comparison with the file once it is gone.
        changed = app.settings;
    }
    ASSERT_TRUE(std::filesystem::exists(file));
    settings::AppSettings other = changed;
    // The settings passed to the reader differ from the expected ones in this field, so getting
    // `changed` back shows that the value came from the file and not from the argument.
    other.snap_notes = !changed.snap_notes;
    EXPECT_EQ(settings::read_settings_file(file, other), changed);
}

TEST_F(FrameUpdate, LeavingPlanModeDropsTheInspectorsNoteTargets) {
    app.inspector.lyric_note = score::NoteId{1};
    app.inspector.lyric_buffer = "la";
    app.inspector.phoneme_buffer = "l a";
    // Setting Plan mode keeps the lyric target. Going on to Timing clears the target and its text,
    // while the phoneme text stays.
    app.set_mode(EditorMode::Plan);
    EXPECT_TRUE(app.inspector.lyric_note);
    app.set_mode(EditorMode::Timing);
    EXPECT_FALSE(app.inspector.lyric_note);
    EXPECT_TRUE(app.inspector.lyric_buffer.empty());
    EXPECT_EQ(app.inspector.phoneme_buffer, "l a");
}

} // namespace
} // namespace editor::ui
