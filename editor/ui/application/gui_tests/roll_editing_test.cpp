// Editing on the piano roll in the editor's window, driven by xdotool like a
// user and observed in screenshots of the X server's root window: a note
// dragged up two rows, a ruler click that moves the playhead, and a box
// selection that outlines the note.
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

using editor::ui::roll_window::Look;
using editor::ui::roll_window::roll_window_title;
using editor::ui::roll_window::RollWindow;
using editor::ui::roll_window::wait_for_roll_title;

TEST(RollEditing, DragRulerClickAndBoxSelectionInTheWindow) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    // One note in the middle row of the first view (MIDI 66), two beats
    // from tick 960.
    const auto project = root / "stub.velmora";
    editor::score::ScoreDocument stub;
    stub.name = "stub";
    stub.add_note_on_channel(960, 1920, 66, editor::score::MidiChannel(0));
    ASSERT_TRUE(editor::project::save(project, stub, 1));

    test_support::Child editor({test_support::velmora_program(), project.string()},
                               editor::ui::roll_window::ready_editor_env(root.path()));
    const unsigned long window =
        editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - stub.velmora");
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path());

    // The note, found by its colour once the roll is drawn.
    const Look before = roll.look_until("before", [](const Look& seen) { return seen.notes.size() == 1; });
    ASSERT_EQ(before.notes.size(), 1u) << before.text;
    const auto n = before.notes[0];
    const int cx = (n[0] + n[2]) / 2;

    // Dragged up two rows: 36 pixels higher, the title marks the change.
    const Look dragged = roll.drag_up_two_rows(n, "dragged");
    ASSERT_EQ(dragged.notes.size(), 1u) << dragged.text;
    // The release ends the drag: the title marks the change.
    EXPECT_TRUE(wait_for_roll_title(window, "Velmora - stub.velmora *")) << roll_window_title(window);
    const Look moved = roll.look("moved");
    ASSERT_EQ(moved.notes.size(), 1u) << moved.text;
    // The selected note's thicker outline takes a pixel or two off its fill.
    EXPECT_NEAR(moved.notes[0][1] + moved.notes[0][3], n[1] + n[3] - 72, 2) << moved.text;
    EXPECT_NEAR(moved.notes[0][1], n[1] - 36, 2) << moved.text;
    EXPECT_NEAR(moved.notes[0][0], n[0], 2) << moved.text;

    // A plain click on empty canvas clears the selection and seeks there
    // (again until it shows: a second click does the same).
    const int top = moved.notes[0][1];
    const int bottom = moved.notes[0][3];
    const std::array<int, 4> around{n[0] - 6, top - 6, n[2] + 6, bottom + 6};
    roll.move(cx, bottom + 100);
    const Look cleared = roll.send_until(
        {"click", "1"}, "cleared",
        [&](const Look& seen) { return seen.blue == 0 && std::abs(seen.playhead_x - cx) <= 1; }, around);
    EXPECT_EQ(cleared.blue, 0) << "no outline on an unselected note: " << cleared.text;
    EXPECT_NEAR(cleared.playhead_x, cx, 1) << cleared.text;
    ASSERT_GT(cleared.playhead_length, 100) << cleared.text;

    // A click in the ruler (the 32 pixels from the canvas's top, where the
    // playhead line begins) moves the red line under the pointer: 3/8 into
    // the note lies no grid line or note edge within 10 pixels.
    const int ruler_x = n[0] + (n[2] - n[0]) * 3 / 8;
    roll.move(ruler_x, cleared.playhead_top + 16);
    const Look sought = roll.send_until(
        {"click", "1"}, "ruler_click",
        [&](const Look& seen) { return std::abs(seen.playhead_x - ruler_x) <= 1; }, around);
    EXPECT_NEAR(sought.playhead_x, ruler_x, 1) << sought.text;
    EXPECT_EQ(sought.playhead_top, cleared.playhead_top) << sought.text;

    // A box drawn around the note from empty canvas selects it: its blue
    // outline appears.
    roll.move(n[0] - 40, top - 30);
    roll.xdotool({"mousedown", "1"});
    roll.move(n[0], top);
    roll.move(n[2] + 40, bottom + 30);
    const Look boxing =
        roll.look_until("box_drawn", [&](const Look& seen) { return seen.blue > 2 * (n[2] - n[0]); },
                        {n[0] - 41, top - 31, n[2] + 41, bottom + 31});
    roll.xdotool({"mouseup", "1"});
    const Look boxed = roll.look_until(
        "boxed", [&](const Look& seen) { return seen.blue > 2 * (n[2] - n[0]); }, around);
    EXPECT_GT(boxing.blue, 2 * (n[2] - n[0])) << "the rubber band: " << boxing.text;
    EXPECT_GT(boxed.blue, 2 * (n[2] - n[0])) << "an outline all round: " << boxed.text;

    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
