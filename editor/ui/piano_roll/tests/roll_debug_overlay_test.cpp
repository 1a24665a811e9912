/*
 * Checks the debug overlay of the piano roll, both the four text lines of its panel and the shapes
 * it draws. The text tests set up the fixture's state and compare whole strings, so a change of
 * wording or number format shows up here. The last test runs real frames and looks for each
 * diagnostic by its exact colour, with the mode and the developer switch varied.
 */
#include "editor/ui/piano_roll/roll_debug_overlay.h"
#include "editor/ui/piano_roll/tests/phone_events_fixture.h"
#include "editor/ui/piano_roll/tests/roll_frame_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using namespace editor::ui;
using editor::score::NoteId;
using roll_test::Drawn;
using roll_test::RollFixture;

TEST(RollDebugOverlay, PanelLinesOfAnEmptyScore) {
    RollFixture roll;
    roll.state.zoom = 0.35f;
    roll.state.scroll_y = 432;
    const PianoRollArgs args = roll.args();
    const std::array<std::string, 4> lines = debug_panel_lines(args, roll.state);
    EXPECT_EQ(lines[0], "mode=Plan tool=Pointer  snap=true q=Eighth");
    // The selection, the focused timing phone and the drag each have a placeholder when absent.
    EXPECT_EQ(lines[1], "play=0.0 stop  scroll=(0,432)  px/tick=0.350");
    EXPECT_EQ(lines[2], "sel=[-]  tnode=-  drag=none  phones=0  t-edits=0");
    // The channel is shown counting from 1: the stored 0 reads as 1, and the 2 set in the next
    // test reads as 3.
    EXPECT_EQ(lines[3], "notes=0  ch=1  F12=debug");
}

TEST(RollDebugOverlay, PanelLinesNameTheGestureSelectionAndEdits) {
    RollFixture roll;
    const NoteId a = roll.add(0, 480, 60);
    const NoteId b = roll.add(480, 960, 62);
    const NoteId c = roll.add(960, 1440, 64);
    // Two notes count as timing edits: the first for its nudge and the third for its offset of 3.
    // The second has offsets, but all are zero, so it adds nothing and the panel shows t-edits=2.
    roll.document.find_note(a)->timing_nudge_ticks = 5;
    roll.document.find_note(b)->timing_boundary_offsets = {0, 0};
    roll.document.find_note(c)->timing_boundary_offsets = {0, 3};
    roll.document.active_channel = editor::score::MidiChannel(2);
    roll.selection = {a, c};
    roll.state.focused_timing_phone = TimingPhone{b, 2};
    roll.events = {roll_test::phone("a", a.value, "p1", 0, 5, 0, 1, editor::phoneme::PhoneRole::Anchor)};
    const struct {
        DragState drag;
        const char* text;
    } drags[] = {
        {drag::Create{0, 60, 480}, "Create"},
        {drag::Move{{a, c}, {}, {}}, "Move x2"},
        {drag::Resize{b, ResizeEdge::Right, 0, 0}, "Resize n2 Right"},
        {drag::TimingShift{b, 1, {}, 0, -12}, "Timing n2[1] off=-12"},
        {drag::Seek{}, "Seek"},
    };
    for (const auto& d : drags) {
        roll.state.drag = d.drag;
        // The arguments are built afresh for each gesture, after the drag is stored in the state.
        PianoRollArgs args = roll.args();
        args.mode = EditorMode::Timing;
        args.tool = EditTool::SplitJoin;
        args.quantize = editor::score::Quantize::ThirtySecond;
        args.snap_notes = false;
        args.playing = true;
        // Shown with one decimal, so 12.34 reads as 12.3.
        args.playhead_tick = 12.34;
        const std::array<std::string, 4> lines = debug_panel_lines(args, roll.state);
        EXPECT_EQ(lines[0], "mode=Timing tool=SplitJoin  snap=false q=ThirtySecond");
        EXPECT_EQ(lines[1], "play=12.3 PLAY  scroll=(0,0)  px/tick=1.000");
        // Only the drag text differs between the rounds. The names n1 to n3 rely on a new document
        // numbering its notes from 1.
        EXPECT_EQ(lines[2], fmt::format("sel=[n1,n3]  tnode=n2[2]  drag={}  phones=1  t-edits=2", d.text));
        EXPECT_EQ(lines[3], "notes=3  ch=3  F12=debug");
    }
}

TEST(RollDebugOverlay, DiagnosticsByMode) {
    RollFixture roll;
    roll.add(0, 480, 60);
    const Rgba8 note_box{16, 185, 129, 220};
    const Rgba8 edge_fill{234, 88, 12, 72};
    const Rgba8 ruler_zone{59, 130, 246, 200};
    const Rgba8 panel{15, 23, 42, 200};
    const auto frame = [&](EditorMode mode, bool on) {
        Drawn drawn;
        // The mode and the switch go in through the callback because the fixture rebuilds its
        // arguments on every run.
        roll.run(
            [&](PianoRollArgs& a) {
                a.mode = mode;
                a.dev_tools = on;
            },
            &drawn);
        return drawn;
    };
    const Drawn plan = frame(EditorMode::Plan, true);
    EXPECT_TRUE(plan.bounds_of(note_box).has_value());
    EXPECT_TRUE(plan.bounds_of(edge_fill).has_value());
    EXPECT_TRUE(plan.bounds_of(ruler_zone).has_value());
    const auto box = plan.bounds_of(panel);
    ASSERT_TRUE(box.has_value());
    // The panel hangs from the grid's lower left corner: x from 58 to 478, its top at 728 - 62 =
    // 666.
    EXPECT_NEAR(box->x0, roll_test::kGridLeft + 2, 0.01);
    EXPECT_NEAR(box->x1 - box->x0, 420, 0.01);
    EXPECT_NEAR(box->y0, roll_test::kGridBottom - 62, 0.01);
    const Drawn pitch = frame(EditorMode::Pitch, true);
    // Note boxes and edge zones are absent in Pitch mode, while the ruler zone and the panel stay.
    EXPECT_FALSE(pitch.bounds_of(note_box).has_value());
    EXPECT_FALSE(pitch.bounds_of(edge_fill).has_value());
    EXPECT_TRUE(pitch.bounds_of(ruler_zone).has_value());
    EXPECT_TRUE(pitch.bounds_of(panel).has_value());
    // Plan mode again, which drew both shapes with the switch on, so their absence is due to the
    // switch.
    const Drawn off = frame(EditorMode::Plan, false);
    EXPECT_FALSE(off.bounds_of(ruler_zone).has_value());
    EXPECT_FALSE(off.bounds_of(panel).has_value());
}

} // namespace
