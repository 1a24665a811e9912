// Typing lyrics on the piano roll in the editor's window, driven by xdotool
// like a user: two notes drawn with the Pencil, a double-click on the first,
// two words (one of them with a non-ASCII letter) typed into the floating
// field and Enter; then the project saved with Ctrl+S and read back from the
// file with sqlite3. And Ctrl+A in the field selects the lyric it opened
// with, so that what is typed next replaces it, while Ctrl+A on the roll
// still selects every note.
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace {

using editor::ui::roll_window::roll_window_title;
using editor::ui::roll_window::RollWindow;
using editor::ui::roll_window::send_until_title;
using editor::ui::roll_window::wait_for_roll_title;
using editor::ui::roll_window::window_geometry;
using editor::ui::roll_window::WindowGeometry;

// The grid of the empty roll in a screenshot: the first band of the tinted
// row colour (#F1F5F9) down the middle of the window, and how far that row
// reaches left and right. Prints "row LEFT TOP RIGHT BOTTOM".
constexpr std::string_view kGridScript = R"PY(
import sys
from PIL import Image

img = Image.open(sys.argv[1]).convert("RGB")
px = img.load()
wx, wy, ww, wh = (int(v) for v in sys.argv[2:6])
tint = (0xF1, 0xF5, 0xF9)
x = wx + ww // 3
top = bottom = None
for y in range(wy, wy + wh):
    if px[x, y] == tint:
        if top is None:
            top = y
        bottom = y
    elif top is not None:
        break
mid = (top + bottom) // 2
left = x
while left > wx and px[left - 1, mid] != (0x33, 0x41, 0x55) and px[left - 1, mid] != (0xFF, 0xFF, 0xFF):
    left -= 1
right = x
while right + 1 < wx + ww and px[right + 1, mid] != (0xFF, 0xFF, 0xFF) and px[right + 1, mid][0] > 0xC0:
    right += 1
print("row", left, top, right + 1, bottom + 1)
)PY";

// The notes of the committed score in a project file, in time order, as
// "START LYRIC" lines ("-" for none), from the score's text that sqlite3
// prints.
constexpr std::string_view kScoreNotesScript = R"PY(
import re, sys

text = sys.stdin.read()
notes = []
for block in re.findall(r"Note\((.*?)\)\s*,?\s*(?=Note\(|\])", text, re.S):
    start = re.search(r"start_tick:\s*(\d+)", block)
    lyric = re.search(r'lyric:\s*Some\(r?#*"(.*?)"#*\)', block)
    if start:
        notes.append((int(start.group(1)), lyric.group(1) if lyric else "-"))
for start, lyric in sorted(notes):
    print(start, lyric)
)PY";

// Prints "yes" when a pixel of row y (the fourth argument) from x0 to x1
// (the second and third) of a screenshot is the pink of a note (#F472B6) or
// the light pink of one being drawn.
constexpr std::string_view kReachScript = R"PY(
import sys
from PIL import Image

img = Image.open(sys.argv[1]).convert("RGB")
x0, x1, y = (int(v) for v in sys.argv[2:5])
pinks = ((0xF4, 0x72, 0xB6), (0xF3, 0xAD, 0xD4))
seen = any(all(abs(a - b) <= 6 for a, b in zip(img.getpixel((x, y)), pink))
           for x in range(max(x0, 0), min(x1 + 1, img.width)) for pink in pinks)
print("yes" if seen else "no")
)PY";

// Gives "á" a key of its own on the X server. Without one xdotool maps a
// spare key for each such letter just while it types it, and the editor may
// read the key after the mapping is gone again: the letter is lost.
bool map_a_acute() {
    const test_support::RunResult keys = test_support::run({"xmodmap", "-pke"});
    std::istringstream lines(keys.out);
    std::string line;
    std::string spare;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string keycode;
        std::string number;
        std::string equals;
        std::string symbol;
        if (words >> keycode >> number >> equals && !(words >> symbol) && number != "8") {
            spare = number;
        }
    }
    if (spare.empty()) {
        return false;
    }
    return test_support::run({"xmodmap", "-e", "keycode " + spare + " = aacute Aacute"}).status == 0;
}

// The lyrics of a project's committed score, in time order.
std::vector<std::string> saved_lyrics(const std::filesystem::path& project) {
    const test_support::RunResult score = test_support::run(
        {"sqlite3", project.string(),
         "SELECT ron FROM snapshot_track_def WHERE track_id = '__score__' AND snapshot_id = "
         "(SELECT committed_snapshot_id FROM project_head);"});
    EXPECT_EQ(score.status, 0) << score.err;
    test_support::RunOptions to_script;
    to_script.input = score.out;
    const test_support::RunResult notes = test_support::run_python(kScoreNotesScript, {}, to_script);
    EXPECT_EQ(notes.status, 0) << notes.err;
    std::istringstream note_lines(notes.out);
    std::vector<std::string> lyrics;
    std::uint32_t start = 0;
    std::string lyric;
    while (note_lines >> start >> lyric) {
        lyrics.push_back(lyric);
    }
    return lyrics;
}

TEST(InlineLyricWindow, PencilNotesDoubleClickTypeAndEnterWriteTwoLyrics) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    ASSERT_TRUE(test_support::require_tool("xmodmap"));
    test_support::TempDir root;
    const auto project = root / "lyrics.velmora";
    editor::score::ScoreDocument empty;
    empty.name = "lyrics";
    ASSERT_TRUE(editor::project::save(project, empty, 1));

    test_support::Child editor({test_support::velmora_program(), project.string()},
                               editor::ui::roll_window::ready_editor_env(root.path()));
    const unsigned long window =
        editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - lyrics.velmora");
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "inline_lyric_");

    ASSERT_TRUE(map_a_acute());

    // A row of the grid to draw on, once the grid is drawn.
    const WindowGeometry g = window_geometry(window);
    test_support::RunResult grid;
    (void)roll.look_until("empty", [&](const editor::ui::roll_window::Look&) {
        grid = test_support::run_python(kGridScript, {(root / "empty.png").string(), std::to_string(g.x),
                                                      std::to_string(g.y), std::to_string(g.width),
                                                      std::to_string(g.height)});
        return grid.status == 0;
    });
    ASSERT_EQ(grid.status, 0) << grid.err;
    std::istringstream grid_words(grid.out);
    std::string tag;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    grid_words >> tag >> left >> top >> right >> bottom;
    ASSERT_EQ(tag, "row") << grid.out;
    ASSERT_GT(right - left, 400) << grid.out;
    const int y = (top + bottom) / 2;
    const int width = right - left;

    // The Pencil, and two notes drawn on the row by two drags, each drawn to
    // its end before the button goes up and each in place before the next:
    // a release taken in the frame of a later move would end the note there.
    roll.move(left + width / 2, y + 120);
    roll.xdotool({"key", "b"});
    const auto draw_note = [&](int x0, int x1, std::size_t count) {
        roll.move(x0, y);
        roll.xdotool({"mousedown", "1"});
        roll.move((x0 + x1) / 2, y);
        roll.move(x1, y);
        // The note drawn so far (the light pink of the one being drawn, or
        // the pink of a placed one) reaches the last grid step before x1.
        const auto reaches_end = [&](const std::string& name) {
            const test_support::RunResult run = test_support::run_python(
                kReachScript, {(root / (name + ".png")).string(), std::to_string(x1 - 44), std::to_string(x1),
                               std::to_string(y)});
            EXPECT_EQ(run.status, 0) << run.err;
            return run.out.starts_with("yes");
        };
        (void)roll.look_until("drawing",
                              [&](const editor::ui::roll_window::Look&) { return reaches_end("drawing"); });
        roll.xdotool({"mouseup", "1"});
        return roll.look_until("drawn", [&](const editor::ui::roll_window::Look& seen) {
            return seen.notes.size() == count && reaches_end("drawn");
        });
    };
    (void)draw_note(left + width / 10, left + width / 4, 1);
    const editor::ui::roll_window::Look drawn = draw_note(left + width * 4 / 10, left + width * 11 / 20, 2);
    ASSERT_EQ(drawn.notes.size(), 2u) << drawn.text;

    // A double-click on the first note opens the field over it, hiding the
    // note (again until it shows: one in the open field does no harm); the
    // field takes the keyboard in the frame after it opened, by when the
    // typed words reach it. They and Enter, each sent once, write them onto
    // the two notes, and the field closes.
    const auto first = drawn.notes[0][0] < drawn.notes[1][0] ? drawn.notes[0] : drawn.notes[1];
    roll.move((first[0] + first[2]) / 2, (first[1] + first[3]) / 2);
    const editor::ui::roll_window::Look opened =
        roll.send_until({"click", "--repeat", "2", "--delay", "60", "1"}, "field_open",
                        [](const editor::ui::roll_window::Look& seen) { return seen.notes.size() == 1; });
    ASSERT_EQ(opened.notes.size(), 1u) << "the field covers the first note: " << opened.text;
    roll.xdotool({"type", "--delay", "80", "sao sáng"});
    roll.xdotool({"key", "Return"});
    EXPECT_TRUE(wait_for_roll_title(window, "Velmora - lyrics.velmora *")) << roll_window_title(window);
    const editor::ui::roll_window::Look written = roll.look_until(
        "written", [](const editor::ui::roll_window::Look& seen) { return seen.notes.size() == 2; });
    EXPECT_EQ(written.notes.size(), 2u) << written.text;

    // Saved with Ctrl+S (again until it shows: a second saves the same),
    // the file holds the two lyrics in time order.
    ASSERT_TRUE(send_until_title({"key", "ctrl+s"}, window, "Velmora - lyrics.velmora"))
        << roll_window_title(window);
    EXPECT_EQ(saved_lyrics(project), (std::vector<std::string>{"sao", "sáng"}));

    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

TEST(InlineLyricWindow, CtrlASelectsTheWholeLyricSoThatTypingReplacesIt) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::TempDir root;
    const auto project = root / "select.velmora";
    editor::score::ScoreDocument sung;
    sung.name = "select";
    ASSERT_TRUE(sung.add_note_on_channel(960, 1920, 66, editor::score::MidiChannel(0)));
    ASSERT_TRUE(sung.add_note_on_channel(2040, 2520, 64, editor::score::MidiChannel(0)));
    for (editor::score::Note& note : sung.notes) {
        note.lyric = "la";
    }
    ASSERT_TRUE(editor::project::save(project, sung, 1));

    test_support::Child editor({test_support::velmora_program(), project.string()},
                               editor::ui::roll_window::ready_editor_env(root.path()));
    const unsigned long window =
        editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - select.velmora");
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "inline_lyric_select_all_");
    const editor::ui::roll_window::Look shown = roll.look_until(
        "shown", [](const editor::ui::roll_window::Look& look) { return look.notes.size() == 2; });
    ASSERT_EQ(shown.notes.size(), 2u) << shown.text;
    const auto note = shown.notes[0][0] < shown.notes[1][0] ? shown.notes[0] : shown.notes[1];

    // The field opens over the first note with "la", the cursor after it
    // (its blue frame shows); Ctrl+A, then "mi".
    roll.move((note[0] + note[2]) / 2, (note[1] + note[3]) / 2);
    const editor::ui::roll_window::Look field =
        roll.send_until({"click", "--repeat", "2", "--delay", "60", "1"}, "field",
                        [](const editor::ui::roll_window::Look& look) { return look.blue > 100; },
                        {note[0] - 4, note[1] - 8, note[2] + 4, note[3] + 8});
    ASSERT_GT(field.blue, 100) << field.text;
    roll.xdotool({"key", "ctrl+a"});
    roll.xdotool({"type", "--delay", "80", "mi"});
    roll.look("typed");
    roll.xdotool({"key", "Return"});
    EXPECT_TRUE(wait_for_roll_title(window, "Velmora - select.velmora *")) << roll_window_title(window);
    ASSERT_TRUE(send_until_title({"key", "ctrl+s"}, window, "Velmora - select.velmora"))
        << roll_window_title(window);
    EXPECT_EQ(saved_lyrics(project), (std::vector<std::string>{"mi", "la"}));

    // Outside a text field Ctrl+A still selects every note of the voice:
    // with the selection cleared first, Delete then removes both.
    roll.xdotool({"key", "Escape"});
    roll.xdotool({"key", "ctrl+a"});
    roll.xdotool({"key", "Delete"});
    EXPECT_TRUE(wait_for_roll_title(window, "Velmora - select.velmora *")) << roll_window_title(window);
    const editor::ui::roll_window::Look emptied = roll.look_until(
        "emptied", [](const editor::ui::roll_window::Look& look) { return look.notes.empty(); });
    EXPECT_TRUE(emptied.notes.empty()) << emptied.text;
    ASSERT_TRUE(send_until_title({"key", "ctrl+s"}, window, "Velmora - select.velmora"))
        << roll_window_title(window);
    EXPECT_TRUE(saved_lyrics(project).empty());

    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
