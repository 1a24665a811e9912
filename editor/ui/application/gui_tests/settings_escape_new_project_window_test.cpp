// Two small things of the editor's window, typed with xdotool like a user
// and seen in screenshots: Escape closes the settings window that Ctrl+,
// opened; and after the roll was zoomed in away from its start, File > New
// (Ctrl+N) shows the new project from the roll's start, its playhead line
// where it stood at first.
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/picture_python.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using editor::ui::roll_window::Look;
using editor::ui::roll_window::roll_window_title;
using editor::ui::roll_window::RollWindow;

// Prints "floating N": the number of rows holding a run of at least 400
// pixels of the toolkit's title greys (active 209, inactive 245), the title
// bar of a floating window as wide as the settings window.
constexpr std::string_view kFloatingScript = R"PY(
import sys

img = picture(sys.argv[1])
title = near(img, (209, 209, 209)) | near(img, (245, 245, 245))
rows = 0
for row in title:
    edges = np.flatnonzero(np.diff(np.concatenate(([0], row.astype(int), [0]))))
    if len(edges) and (edges[1::2] - edges[0::2]).max() >= 400:
        rows += 1
print("floating", rows)
)PY";

int floating_rows(const std::filesystem::path& png) {
    const test_support::RunResult run =
        test_support::run_python(test_support::picture_script(kFloatingScript), {png.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    std::istringstream words(run.out);
    std::string word;
    int rows = -1;
    words >> word >> rows;
    return rows;
}

TEST(SettingsEscapeNewProjectWindow, EscapeClosesSettingsAndNewStartsAtTheRollsStart) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    const auto project = root / "start.velmora";
    editor::score::ScoreDocument score;
    score.name = "start";
    score.add_note_on_channel(0, 960, 66, editor::score::MidiChannel(0));
    ASSERT_TRUE(editor::project::save(project, score, 1));

    test_support::Child editor({test_support::velmora_program(), project.string()},
                               editor::ui::roll_window::ready_editor_env(root.path()));
    const unsigned long window =
        editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - start.velmora");
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "settings_escape_new_");
    const editor::ui::roll_window::WindowGeometry where = editor::ui::roll_window::window_geometry(window);
    roll.move(where.x + where.width / 2, where.y + where.height / 2);

    // Ctrl+, opens the settings window; Escape closes it. Each goes until
    // it shows: a second opens what is open, or closes nothing.
    const Look first = roll.look_until("first", [](const Look& seen) { return seen.notes.size() == 1; });
    EXPECT_EQ(floating_rows(root / "first.png"), 0);
    roll.send_until({"key", "ctrl+comma"}, "settings",
                    [&](const Look&) { return floating_rows(root / "settings.png") > 0; });
    EXPECT_GT(floating_rows(root / "settings.png"), 0) << "the settings window opened";
    roll.send_until({"key", "Escape"}, "escaped",
                    [&](const Look&) { return floating_rows(root / "escaped.png") == 0; });
    EXPECT_EQ(floating_rows(root / "escaped.png"), 0) << "Escape closed the settings window";

    // Zoomed in about the middle, the roll leaves its start: the playhead
    // line at tick 0 moves out of sight (more zoom only takes it further).
    ASSERT_GT(first.playhead_x, where.x) << first.text;
    const Look zoomed = roll.send_until({"key", "--repeat", "6", "ctrl+equal"}, "zoomed",
                                        [&](const Look& l) { return l.playhead_x != first.playhead_x; });
    ASSERT_NE(zoomed.playhead_x, first.playhead_x) << zoomed.text;

    // A new project shows the roll from its start again: Ctrl+N once (a
    // second would start another), the window having shown that it takes
    // input.
    roll.xdotool({"key", "ctrl+n"});
    const Look fresh = roll.look_until(
        "new", [&](const Look& l) { return l.playhead_x == first.playhead_x && l.notes.empty(); });
    EXPECT_NE(roll_window_title(window), "Velmora - start.velmora");
    EXPECT_TRUE(fresh.notes.empty()) << fresh.text;
    EXPECT_EQ(fresh.playhead_x, first.playhead_x) << fresh.text;

    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
