// The tempo edit dialog: the bar its label names, the status texts, its
// window drawn in a headless toolkit context, and its outcome applied to
// the application: the working copy kept across frames, and Apply and
// Remove as one undo step each that keeps every note's wall-clock time.
#include "editor/score/tempo_map.h"
#include "editor/ui/application/score_dialogs_host.h"
#include "editor/ui/application/tests/app_flags.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <limits>

namespace editor::ui {
namespace {

using settings::UiLanguage;

// The bar is tick / ticks per bar + 1 in whole numbers: 1919 / 1920 is 0, so bar 1, and 1920 /
// 1920 is 1, so bar 2.
TEST(TempoDialogText, TheAnchorsBarCountsWholeBarsFromOne) {
    struct Case {
        std::uint32_t ppq;
        std::uint32_t beats;
        std::uint32_t tick;
        // 64 bits wide because the largest tick with one tick per bar gives 4294967295 + 1, which
        // no longer fits in 32.
        std::uint64_t bar;
    };
    const Case cases[] = {
        {480, 4, 0, 1},
        {480, 4, 1919, 1},
        {480, 4, 1920, 2},
        {480, 3, 1440, 2},
        {480, 6, 2879, 1}, // 6/8: six beats of 480 ticks a bar
        {480, 6, 2880, 2},
        {0, 4, 1920, 1}, // no ticks in a bar: bar 1
        {480, 0, 1920, 1},
        {0x80000000u, 4, std::numeric_limits<std::uint32_t>::max(), 1}, // a bar longer than any tick
        {1, 1, std::numeric_limits<std::uint32_t>::max(), 4294967296u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tempo_anchor_bar(c.tick, tempo_ticks_per_bar(c.ppq, c.beats)), c.bar)
            << c.ppq << " x " << c.beats << " at " << c.tick;
    }
    EXPECT_EQ(tempo_anchor_label(UiLanguage::English, 1920, 1920), "Tempo at tick 1920 (bar 2)");
    // Zero ticks per bar must not be divided by, and the label falls back to bar 1.
    EXPECT_EQ(tempo_anchor_label(UiLanguage::English, 1920, 0), "Tempo at tick 1920 (bar 1)");
}

TEST(TempoDialogText, TheAppliedTempoIsRoundedWithTiesToEven) {
    // Only the status text is rounded to whole beats. The ties 120.5 and 121.5 go to the even
    // neighbours 120 and 122, where rounding halves up would give 121 for the first.
    const std::pair<double, const char*> cases[] = {
        {120.5, "Tempo anchor at tick 960 -> 120 BPM"},  {121.5, "Tempo anchor at tick 960 -> 122 BPM"},
        {119.49, "Tempo anchor at tick 960 -> 119 BPM"}, {20.0, "Tempo anchor at tick 960 -> 20 BPM"},
        {399.75, "Tempo anchor at tick 960 -> 400 BPM"},
    };
    for (const auto& [bpm, text] : cases) {
        EXPECT_EQ(tempo_applied_status(960, bpm), text) << bpm;
    }
    EXPECT_TRUE(tempo_anchor_removable(1));
    EXPECT_FALSE(tempo_anchor_removable(0));
}

// The dialog in a headless toolkit context (a 1280 x 800 display).
struct TempoDialogWindow : ::testing::Test {
    test_support::ImGuiHarness ui;
    TempoAnchorRequest working{960, 120};
    TempoEditAction action = TempoEditAction::None;

    void draw(const FrameInput&) { action = show_tempo_dialog(working, 1920, UiLanguage::English); }
    void frame() {
        ui.frame([&](const FrameInput& input) { draw(input); });
    }
    // Two frames: a window sizes itself to new contents in the second.
    std::string shown() {
        frame();
        frame();
        return ui.drawn_text();
    }
    // Finds an item by the id the toolkit gives it: the label hashed with the window's own id as
    // seed, which is itself the hash of the window name. This holds only for items drawn without a
    // further pushed id.
    std::optional<std::pair<float, float>> item(const char* label) {
        return ui.find_item("Tempo", ImHashStr(label, 0, ImHashStr("Tempo")),
                            [&](const FrameInput& input) { draw(input); });
    }
};

TEST_F(TempoDialogWindow, CentredWithRemoveOfferedOnlyAwayFromTickZero) {
    std::string text = shown();
    EXPECT_NE(text.find("Tempoattick960(bar1)"), std::string::npos) << text;
    EXPECT_NE(text.find("120.000BPM"), std::string::npos) << text;
    EXPECT_NE(text.find("Apply"), std::string::npos) << text;
    EXPECT_NE(text.find("Remove"), std::string::npos) << text;
    EXPECT_NE(text.find("Cancel"), std::string::npos) << text;
    ImGuiWindow* window = ImGui::FindWindowByName("Tempo");
    ASSERT_NE(window, nullptr);
    // The centre of the 1280 x 800 display is (640, 400). One point of slack allows for positions
    // rounded to whole pixels.
    EXPECT_NEAR(window->Pos.x + window->Size.x * 0.5f, 640.0f, 1.0f);
    EXPECT_NEAR(window->Pos.y + window->Size.y * 0.5f, 400.0f, 1.0f);

    // The same window is drawn again with other contents, so shown() runs its two frames once more
    // before the text is read.
    working.tick = 0;
    text = shown();
    EXPECT_NE(text.find("Apply"), std::string::npos) << text;
    EXPECT_EQ(text.find("Remove"), std::string::npos) << text;
    EXPECT_NE(text.find("Cancel"), std::string::npos) << text;
}

TEST_F(TempoDialogWindow, TheFieldDragsHalfABeatPerMinuteAPointWithinItsRange) {
    shown();
    const auto field = item("##tempo-anchor-bpm");
    ASSERT_TRUE(field.has_value());
    const auto [x, y] = *field;
    // The pointer is over the field before the press, so that the press lands on an item already
    // hovered.
    ui.move_to(x, y);
    ui.press(PointerButton::Primary, x, y);
    // Twenty moves of one point at 0.5 BPM each add at most 10, hence the upper bound of 130. The
    // toolkit ignores the first few points of a drag, so the exact sum is not checked, only that
    // the value rose.
    for (int step = 1; step <= 20; ++step) {
        ui.move_to(x + static_cast<float>(step), y);
        frame();
    }
    ui.release(PointerButton::Primary, x + 20, y);
    frame();
    frame();
    EXPECT_GT(working.bpm, 120.0);
    EXPECT_LE(working.bpm, 130.0);
    // Dragging changes the working copy but is not an outcome. Only a button gives one.
    EXPECT_EQ(action, TempoEditAction::None);

    // Far to the left the field stops at 20.
    ui.press(PointerButton::Primary, x, y);
    // The drag covers 1200 points, or 600 BPM, far more than the way down to 20. The held field
    // keeps following the pointer after it has left the window.
    for (int step = 1; step <= 30; ++step) {
        ui.move_to(x - 40.0f * static_cast<float>(step), y);
        frame();
    }
    ui.release(PointerButton::Primary, 0, y);
    frame();
    frame();
    EXPECT_EQ(working.bpm, 20.0);
}

TEST_F(TempoDialogWindow, EachButtonReportsItsAction) {
    shown();
    // The dialog is drawn again whatever it reports, so one window serves for all three buttons.
    for (const auto& [label, expected] :
         {std::pair{"Apply", TempoEditAction::Apply}, std::pair{"Remove", TempoEditAction::Remove},
          std::pair{"Cancel", TempoEditAction::Cancel}}) {
        const auto at = item(label);
        ASSERT_TRUE(at.has_value()) << label;
        ui.click(at->first, at->second);
        // A button's action lasts a single frame and the next draw resets it to None, so it is
        // caught while the frames run.
        TempoEditAction seen = TempoEditAction::None;
        for (int i = 0; i < 3; ++i) {
            frame();
            if (action != TempoEditAction::None) {
                seen = action;
            }
        }
        EXPECT_EQ(seen, expected) << label;
    }
}

// The outcome applied to an application whose score has notes on both sides
// of a tempo anchor at tick 1920.
struct TempoDialogOutcome : ::testing::Test {
    VelmoraApp app;

    void SetUp() override {
        score::ScoreDocument& document = app.edit_document();
        document.replace_tempo_map({{0, 120.0}, {1920, 90.0}});
        document.add_note_on_channel(0, 480, 60, score::MidiChannel(0));
        document.add_note_on_channel(1920, 2400, 62, score::MidiChannel(0));
        document.add_note_on_channel(3840, 4800, 64, score::MidiChannel(0));
        // Building the score sets flags of its own. They are cleared last, so that any flag seen
        // later comes from the outcome under test.
        test::AppFlags::clear(app);
        app.status = "before";
    }
    // Converts each note's start and end to seconds with the current tempo map, two entries per
    // note in document order. Lists taken before and after an edit can therefore be compared index
    // by index.
    std::vector<double> note_seconds() const {
        std::vector<double> seconds;
        for (const score::Note& note : app.document->notes) {
            seconds.push_back(
                score::tick_to_seconds(app.document->ppq, app.document->tempo_map, note.start_tick));
            seconds.push_back(
                score::tick_to_seconds(app.document->ppq, app.document->tempo_map, note.end_tick));
        }
        return seconds;
    }
    bool all_flags() const { return app.dirty() && app.roll_sync() && app.voice_sync() && app.sound_stale(); }
};

TEST_F(TempoDialogOutcome, NoButtonKeepsTheEditedValueAndCancelDropsIt) {
    const DocumentSnapshot before = app.document;
    // With no button pressed, the working copy becomes the pending request again. Without that,
    // the value being dragged would be lost after each frame.
    apply_tempo_outcome(app, TempoAnchorRequest{1920, 97.5}, TempoEditAction::None);
    ASSERT_TRUE(app.tempo_request.has_value());
    EXPECT_EQ(app.tempo_request->tick, 1920u);
    EXPECT_EQ(app.tempo_request->bpm, 97.5);

    // A new request from the roll replaces the pending one, tick and tempo.
    app.tempo_request = TempoAnchorRequest{3840, 90};
    EXPECT_EQ(app.tempo_request->bpm, 90.0);

    // Nothing is pending while an outcome is applied, so cancelling means not putting the working
    // copy back.
    app.tempo_request.reset();
    apply_tempo_outcome(app, TempoAnchorRequest{1920, 97.5}, TempoEditAction::Cancel);
    EXPECT_FALSE(app.tempo_request.has_value());
    EXPECT_EQ(app.document, before);
    EXPECT_TRUE(app.undo.undo_entries().empty());
    EXPECT_EQ(app.status, "before");
    EXPECT_FALSE(app.dirty());
}

TEST_F(TempoDialogOutcome, ApplyAndRemoveAreOneUndoStepThatKeepsWallClockTimes) {
    struct Case {
        TempoEditAction action;
        TempoAnchorRequest working;
        std::vector<score::TempoPoint> map_after;
        const char* status;
    };
    // The cases cover a changed point, the same tempo applied again, a new point between two
    // others, a removal and a removal that finds nothing. In the first, the map keeps 150.5
    // although the status says 150.
    const Case cases[] = {
        {TempoEditAction::Apply,
         {1920, 150.5},
         {{0, 120.0}, {1920, 150.5}},
         "Tempo anchor at tick 1920 -> 150 BPM"},
        {TempoEditAction::Apply,
         {1920, 90.0},
         {{0, 120.0}, {1920, 90.0}},
         "Tempo anchor at tick 1920 -> 90 BPM"},
        {TempoEditAction::Apply,
         {960, 60.0},
         {{0, 120.0}, {960, 60.0}, {1920, 90.0}},
         "Tempo anchor at tick 960 -> 60 BPM"},
        {TempoEditAction::Remove, {1920, 90.0}, {{0, 120.0}}, "Tempo anchor removed"},
        // No point there: nothing moves, but the step is taken all the same.
        {TempoEditAction::Remove, {2000, 90.0}, {{0, 120.0}, {1920, 90.0}}, "Tempo anchor removed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // Document, note times and revision are taken before the outcome, as the reference for all
        // checks below.
        const DocumentSnapshot before = app.document;
        const std::vector<double> seconds = note_seconds();
        const std::uint64_t revision = app.edit_revision;
        apply_tempo_outcome(app, c.working, c.action);
        EXPECT_FALSE(app.tempo_request.has_value());
        EXPECT_EQ(app.document->tempo_map, c.map_after);
        EXPECT_EQ(app.status, c.status);
        EXPECT_TRUE(all_flags());
        // Exactly one revision per outcome, even where the tempo map ends up as it was.
        EXPECT_EQ(app.edit_revision, revision + 1);
        EXPECT_TRUE(app.roll.note_order_dirty);
        ASSERT_EQ(app.undo.undo_entries().size(), 1u);
        EXPECT_EQ(app.undo.undo_entries().back(), before) << "the snapshot is the document as it was";
        const std::vector<double> after = note_seconds();
        ASSERT_EQ(after.size(), seconds.size());
        // Times hold because ticks move. When the 90 BPM point is removed, ticks after 1920 get
        // shorter and distances from it grow by 120 / 90, so a start at 3840 goes to 1920 + 2560 =
        // 4480. Ticks are whole numbers: at 150.5 BPM the same distance becomes 3210.67 and must
        // be rounded, hence the tolerance.
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_NEAR(after[i], seconds[i], 0.002) << "note edge " << i;
        }

        // One undo must bring back the map and the note ticks together, since the edit changed
        // both.
        app.do_undo();
        EXPECT_EQ(app.document->tempo_map, before->tempo_map);
        EXPECT_EQ(app.document->notes, before->notes);
        // Emptying the undo list and the flags gives the next case the same starting point. The
        // check for exactly one undo entry depends on it.
        app.undo.clear();
        test::AppFlags::clear(app);
        app.roll.note_order_dirty = false;
    }
}

TEST_F(TempoDialogOutcome, ApplyAtTickZeroSetsTheScoresTempo) {
    // The point at tick 0 is replaced, not joined by a second one, and the document's own
    // tempo_bpm has to follow it.
    apply_tempo_outcome(app, TempoAnchorRequest{0, 100.0}, TempoEditAction::Apply);
    EXPECT_EQ(app.document->tempo_map.front().bpm, 100.0);
    EXPECT_EQ(app.document->tempo_bpm, 100.0);
    EXPECT_EQ(app.status, "Tempo anchor at tick 0 -> 100 BPM");
}

// The frame's step: the pending edit is taken out and, without a button,
// put back with the value the field holds.
TEST(TempoDialogStep, ThePendingEditIsShownAndPutBackEachFrame) {
    test_support::ImGuiHarness ui;
    VelmoraApp app;
    // Zero beats make zero ticks per bar, so the label expected below says bar 1 although the tick
    // is 1920.
    app.edit_document().time_beats = 0; // a meter without beats still shows
    app.tempo_request = TempoAnchorRequest{1920, 88.0};
    // Several frames in a row show that the request survives being taken out and put back
    // repeatedly, with its value unchanged and no undo step taken.
    for (int i = 0; i < 3; ++i) {
        ui.frame([&](const FrameInput&) { host_tempo_dialog(app); });
    }
    ASSERT_TRUE(app.tempo_request.has_value());
    EXPECT_EQ(app.tempo_request->bpm, 88.0);
    EXPECT_NE(ui.drawn_text().find("Tempoattick1920(bar1)"), std::string::npos) << ui.drawn_text();
    EXPECT_TRUE(app.undo.undo_entries().empty());
}

} // namespace
} // namespace editor::ui
