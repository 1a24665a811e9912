/*
 * Drives the application's edit commands directly, without drawing a frame, and checks the state
 * they leave: document, selection, status line, edit flags and preview deadlines. A hand-moved
 * clock makes the deadlines exact. Edits raise edit_revision and arm a timing or pitch preview
 * depending on the editor mode, while undo, redo and a change of active voice arm none.
 */
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/application/tests/app_flags.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

struct EditCommands : ::testing::Test {
    // The settings the application writes when it ends go to this folder.
    test::PortableData data;
    test::ManualClock clock;
    // Declared last and so destroyed first, while the settings folder and the clock still exist.
    VelmoraApp app;

    void SetUp() override {
        app.clock = clock.function();
        // Starts each test with the flags down, so that a raised one comes from the test's own
        // steps.
        test::AppFlags::clear(app);
    }
    // Adds a note of 480 ticks and returns its id. The result is dereferenced unchecked, so the
    // arguments must describe a note the document accepts.
    score::NoteId add(std::uint32_t start, std::uint8_t midi, std::uint8_t channel = 0) {
        return *app.edit_document().add_note_on_channel(start, start + 480, midi,
                                                        score::MidiChannel(channel));
    }
};

TEST_F(EditCommands, CopyOrdersByStartPitchAndIdAndKeepsTheClipboardWhenNothingIsFound) {
    const auto high = add(0, 67, 0);
    const auto low = add(0, 60, 1);
    const auto later = add(480, 50, 0);
    // Selected in neither time nor pitch order. The copy has to give low (tick 0, pitch 60), high
    // (tick 0, pitch 67), then later (tick 480), although later has the lowest pitch.
    app.selection = {later, high, low};
    app.copy_selected_notes();
    ASSERT_TRUE(app.clipboard);
    std::vector<score::NoteId> ids;
    for (const score::Note& note : *app.clipboard) {
        ids.push_back(note.id);
    }
    EXPECT_EQ(ids, (std::vector<score::NoteId>{low, high, later}));
    EXPECT_EQ(app.status, "Copied 3 notes");

    // An id that no note has: the selection is not empty, yet nothing is found to copy, and the
    // three notes copied before must survive.
    app.selection = {score::NoteId{999}};
    app.copy_selected_notes();
    EXPECT_EQ(app.status, "Select notes before copying");
    EXPECT_EQ(app.clipboard->size(), 3u);

    app.begin_paste();
    EXPECT_EQ(app.paste_preview, app.clipboard);
    EXPECT_EQ(app.status, "Paste preview - move horizontally, click to place, right-click to cancel");
    VelmoraApp empty;
    empty.begin_paste();
    EXPECT_EQ(empty.status, "Velmora clipboard is empty");
}

TEST_F(EditCommands, SetActiveVoiceRefreshesTheRollButIsNoEdit) {
    add(0, 60);
    app.selection = {app.document->notes[0].id};
    // Channels count from 0 and voices from 1, so channel 15 is announced as voice 16.
    app.set_active_voice(score::MidiChannel(15));
    EXPECT_EQ(app.document->active_channel.value, 15);
    EXPECT_EQ(app.status, "Voice 16");
    EXPECT_TRUE(app.selection.empty());
    EXPECT_TRUE(app.roll_sync());
    EXPECT_TRUE(app.voice_sync());
    EXPECT_FALSE(app.dirty());
    EXPECT_FALSE(app.sound_stale());
    EXPECT_EQ(app.preview_due, PreviewDeadlines{}) << "no preview is armed";
}

// Versions of the document are compared as handles, not by content: undo must bring back the very
// object that was current before the edit, and redo the one after it.
TEST_F(EditCommands, UndoAndRedoSwapHandlesAndArmNothing) {
    const auto before = app.document;
    // Must come before the edit, since it records the version that undo returns to. It marks the
    // document dirty by itself.
    app.checkpoint();
    EXPECT_TRUE(app.dirty());
    add(0, 60);
    const auto after = app.document;
    ASSERT_NE(before, after) << "the edit copied the shared version";
    EXPECT_TRUE(before->notes.empty()) << "the undo entry never changes";

    // Clears the dirty flag, so that the one seen after the undo was set by the undo. The note
    // order flag is lowered below for the same reason.
    app.document_saved();
    app.selection = {after->notes[0].id};
    app.roll.note_order_dirty = false;
    app.do_undo();
    EXPECT_EQ(app.document, before);
    EXPECT_EQ(app.status, "Undo");
    EXPECT_TRUE(app.selection.empty());
    EXPECT_TRUE(app.roll.note_order_dirty);
    EXPECT_TRUE(app.dirty() && app.roll_sync() && app.voice_sync() && app.sound_stale());
    EXPECT_EQ(app.preview_due, PreviewDeadlines{});
    app.do_redo();
    EXPECT_EQ(app.document, after);
    EXPECT_EQ(app.status, "Redo");
    EXPECT_EQ(app.preview_due, PreviewDeadlines{});

    // Nothing to redo: nothing changes, not even the status.
    app.status = "kept";
    // An undo or redo that takes effect empties the selection, so a selection still there shows
    // that this call did nothing.
    app.selection = {after->notes[0].id};
    app.document_saved();
    app.do_redo();
    EXPECT_EQ(app.status, "kept");
    EXPECT_FALSE(app.selection.empty());
    EXPECT_FALSE(app.dirty());
}

// The id need not name a note; it only has to remain selected, because a real undo would clear it.
TEST_F(EditCommands, UndoWithNothingToUndoChangesNothing) {
    app.status = "kept";
    app.selection = {score::NoteId{4}};
    app.do_undo();
    EXPECT_EQ(app.status, "kept");
    EXPECT_EQ(app.selection.size(), 1u);
    EXPECT_FALSE(app.dirty());
}

// Follows one edit through its two waits. Scheduling a preview stores the given number as the
// current revision, and a timing result arms the pitch preview only if it carries that same
// number.
TEST_F(EditCommands, DeadlinesOfTheDefaultDebounces) {
    // Plan mode: the edit makes the timing preview due in 75 ms, the timing
    // result the pitch preview in 10,000 ms.
    app.schedule_engine_preview(app.edit_revision + 1);
    EXPECT_EQ(app.edit_revision, 1u);
    EXPECT_EQ(app.preview_due.timing_due, clock.after(milliseconds(75)));
    EXPECT_FALSE(app.preview_due.pitch_due);
    // Moves to the moment the timing preview falls due; the pitch wait is counted from here,
    // 10,075 ms after the edit.
    clock.advance(milliseconds(75));
    app.schedule_engine_pitch(1);
    EXPECT_EQ(app.preview_due.pitch_due, clock.after(milliseconds(10000)));

    // A result of an older edit arms nothing.
    app.schedule_engine_preview(2);
    // Emptied by hand, so that a deadline found afterwards could only come from the outdated
    // result 1 while the revision is 2.
    app.preview_due.pitch_due.reset();
    app.schedule_engine_pitch(1);
    EXPECT_FALSE(app.preview_due.pitch_due);

    // Pitch mode: due at once, and a shown F0 curve turns stale.
    app.mode = EditorMode::Pitch;
    // All three are filled so that their fate is visible: the curve is marked stale, while the
    // engine timing and the cached F0 are dropped.
    app.f0_vis = render_data::RenderedF0{};
    app.engine_timing = render_data::EngineTimingTrack{};
    app.cached_f0 = std::make_shared<const std::vector<float>>();
    app.schedule_engine_preview(3);
    EXPECT_EQ(app.preview_due.pitch_due, clock.after(milliseconds(0)));
    // Revision 2 had armed this deadline in plan mode; an edit in pitch mode withdraws it.
    EXPECT_FALSE(app.preview_due.timing_due);
    EXPECT_TRUE(app.f0_vis_stale());
    EXPECT_FALSE(app.engine_timing);
    EXPECT_FALSE(app.cached_f0);
}

// In pitch mode the wait is the smaller of the debounce and 80 ms: 10,000 becomes 80, while 30
// stays 30. The other modes wait for the full debounce.
TEST_F(EditCommands, PitchEffectRefreshWaitsAtMost80MsInPitchMode) {
    struct Case {
        EditorMode mode;
        std::uint64_t debounce;
        std::int64_t wait;
    };
    for (const Case& c : std::vector<Case>{{EditorMode::Pitch, 10000, 80},
                                           {EditorMode::Pitch, 30, 30},
                                           {EditorMode::Timing, 10000, 10000},
                                           {EditorMode::Plan, 30, 30}}) {
        VelmoraApp fx;
        fx.clock = clock.function();
        fx.mode = c.mode;
        fx.settings.pitch_debounce_ms = c.debounce;
        // Armed beforehand to show that the refresh cancels a pending timing preview and leaves
        // only the pitch one.
        fx.preview_due.timing_due = clock.after(milliseconds(5));
        fx.status = "before";
        fx.schedule_pitch_fx_refresh();
        EXPECT_EQ(fx.edit_revision, 1u);
        EXPECT_FALSE(fx.preview_due.timing_due);
        EXPECT_EQ(fx.preview_due.pitch_due, clock.after(milliseconds(c.wait))) << c.debounce;
        EXPECT_EQ(fx.status, c.mode == EditorMode::Pitch ? "FX chain - select F0..." : "before");
    }
}

// Everything computed under the old tempo is filled in first, then must be gone or marked stale.
// Both deadlines are cleared and no new one is armed, although the revision still rises from 0 to
// 1.
TEST_F(EditCommands, TempoChangeDropsTimingCachesAndDeadlines) {
    app.preview_due = {clock.after(milliseconds(1)), clock.after(milliseconds(2))};
    app.engine_timing = render_data::EngineTimingTrack{};
    app.engine_timing_track = "voice-1";
    app.f0_vis = render_data::RenderedF0{};
    app.roll.note_order_dirty = false;
    app.invalidate_tempo_change();
    EXPECT_EQ(app.preview_due, PreviewDeadlines{});
    EXPECT_FALSE(app.engine_timing || app.engine_timing_track);
    EXPECT_TRUE(app.f0_vis_stale());
    EXPECT_TRUE(app.roll.note_order_dirty);
    EXPECT_TRUE(app.dirty());
    EXPECT_EQ(app.edit_revision, 1u);
}

// Providers are passed on as lower-case names. The timing and mel spectrogram providers are left
// at their defaults here and come out as "cpu".
TEST_F(EditCommands, RenderSettingsNameEngineProvidersAndAtLeastOneWorker) {
    // Zero workers must still give one thread; the 6 set further down passes through unchanged.
    app.settings.cpu_workers = 0;
    app.settings.pitch_provider = studio_protocol::InferenceProvider::OpenVinoGpu;
    app.settings.vocoder_provider = studio_protocol::InferenceProvider::Cuda;
    app.settings.diagnostic_collection = false;
    const project::VocalRenderSettings got = app.vocal_render_settings();
    EXPECT_EQ(got.timing_provider, "cpu");
    EXPECT_EQ(got.pitch_provider, "openvino_gpu");
    EXPECT_EQ(got.melspec_provider, "cpu");
    EXPECT_EQ(got.vocoder_provider, "cuda");
    EXPECT_EQ(got.threads, 1u);
    EXPECT_FALSE(got.diagnostic_collection);
    app.settings.cpu_workers = 6;
    EXPECT_EQ(app.vocal_render_settings().threads, 6u);
    EXPECT_FALSE(app.active_runtime_library());
}

TEST_F(EditCommands, AssignModelStoresLossyPathTextAndArmsThePreview) {
    // The byte ff never occurs in valid UTF-8, so the stored text gets the replacement character
    // U+FFFD in its place. The escape ends after ff because r is not a hexadecimal digit.
    const std::filesystem::path path(std::string("/models/Ba\xffri"));
    app.mode = EditorMode::Timing;
    app.assign_model(score::MidiChannel(4), "Bari", "Baritone", path);
    // Looked up after the call, because an edit may replace the document with a new copy and leave
    // an earlier handle on the old version.
    const score::VocalCast& cast = app.document->casts[4];
    EXPECT_EQ(cast.model_path, "/models/Ba\uFFFDri");
    EXPECT_EQ(app.settings.default_model_path, "/models/Ba\uFFFDri");
    // The id comes from the second argument in lower case behind a fixed prefix, the display name
    // from the third argument unchanged.
    EXPECT_EQ(cast.cast_id, "zephyron.bari");
    EXPECT_EQ(cast.name, "Baritone");
    EXPECT_TRUE(app.dirty() && app.roll_sync() && app.voice_sync() && app.sound_stale());
    EXPECT_EQ(app.edit_revision, 1u);
    // Timing mode uses the same 75 ms wait as plan mode.
    EXPECT_EQ(app.preview_due.timing_due, clock.after(milliseconds(75)));
}

} // namespace
} // namespace editor::ui
