// The bake band over the piano roll after a bake of the demo song, against
// the real engine: the start-up preview finishes the band, Ctrl+Enter bakes
// the voice stems, and once the stem is baked the band is finished again,
// green over the notes with READY beside them, not queued for good.
#include "editor/test_support/editor_run.h"
#include "editor/test_support/picture_python.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
namespace roll_window = editor::ui::roll_window;

// The bake band's phase text beside the notes, 8 points high and so drawn
// only in blends of its colour with the band's white: in the band's rows
// (those that the finished band's green (#059669) covers over the note
// whose columns are the second and third argument), the columns right of
// the fourth argument holding green blends (green above red and blue:
// READY) and those holding blends of a waiting or failed band's colours
// (blue above green: the grey #64748B of QUEUED, the blue of BAKING; red
// above green: FAILED). Prints "band TOP BOTTOM green N other N", or
// "band -1 -1 ..." without the band.
constexpr std::string_view kPhaseTextScript = R"PY(
import sys
img = picture(sys.argv[1])
x0, x1, right_of = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
span = near(img, (0x05, 0x96, 0x69))
rows = np.nonzero(span[:, x0:x1].sum(axis=1) >= 0.8 * (x1 - x0))[0]
if len(rows) == 0:
    print("band -1 -1 green 0 other 0")
    sys.exit(0)
top, bottom = int(rows.min()), int(rows.max()) + 1
text = img[top:bottom, right_of:]
r, g, b = text[..., 0], text[..., 1], text[..., 2]
green = (g - r >= 25) & (g - b >= 10)
other = ((b - r >= 15) & (b > g)) | (r - g >= 25)
print("band", top, bottom, "green", int(green.any(axis=0).sum()), "other", int(other.any(axis=0).sum()))
)PY";

struct PhaseText {
    int top = -1;
    int bottom = -1;
    int green = 0; // columns right of the notes with READY's green
    int other = 0; // with the colours of the other phases
};

PhaseText phase_text(const fs::path& png, const std::array<int, 4>& note, int right_of) {
    const test_support::RunResult run = test_support::run_python(
        test_support::picture_script(kPhaseTextScript),
        {png.string(), std::to_string(note[0]), std::to_string(note[2]), std::to_string(right_of)});
    EXPECT_EQ(run.status, 0) << run.err;
    PhaseText text;
    std::string word;
    std::istringstream words(run.out);
    words >> word >> text.top >> text.bottom >> word >> text.green >> word >> text.other;
    return text;
}

// The phase text over the notes: in the band's rows (those the finished
// band's green covers over the note whose columns are the second and third
// argument), the box left of the roll's right edge (the fourth argument)
// where the right-aligned phase text sits. Prints "box W white N text N":
// its width, how many of its pixels are the band's white (the ground the
// text must stand on to be read) and how many columns hold the text's
// green on that ground.
constexpr std::string_view kPhaseGroundScript = R"PY(
import sys
img = picture(sys.argv[1])
x0, x1, right = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
span = near(img, (0x05, 0x96, 0x69))
rows = np.nonzero(span[:, x0:x1].sum(axis=1) >= 0.8 * (x1 - x0))[0]
if len(rows) == 0:
    print("box 0 white 0 text 0")
    sys.exit(0)
top, bottom = int(rows.min()), int(rows.max()) + 1
box = img[top:bottom, right - 40:right - 6]
r, g, b = box[..., 0], box[..., 1], box[..., 2]
white = (r >= 235) & (g >= 235) & (b >= 235)
text = (g - r >= 25) & (g - b >= 10) & ~white
print("box", box.shape[1], "white", int(white.sum()), "text", int((text.any(axis=0) & white.any(axis=0)).sum()))
)PY";

int voice_one_stems(const fs::path& root) {
    const std::optional<fs::path> workspace = test_support::workspace_project(root);
    if (!workspace) {
        return 0;
    }
    const test_support::RunResult count =
        test_support::sqlite3(*workspace, "SELECT count(*) FROM audio_track WHERE track_id = 'voice-1'");
    return count.status == 0 ? std::atoi(count.out.c_str()) : 0;
}

TEST(BakeBandWindow, ABakeOfTheDemoEndsWithTheBandGreenAndReady) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::TempDir root;
    test_support::Child editor({test_support::velmora_program()},
                               roll_window::singing_editor_env(root.path()));
    const unsigned long window = roll_window::wait_for_editor_window(editor, "Velmora - Soprano");
    ASSERT_NE(window, 0u);
    roll_window::RollWindow screen(root.path(), "bake_band_");

    // The start-up preview of the active voice finishes the band.
    const auto finished = [&](const std::string& name) {
        return [&root, name](const roll_window::Look& look) {
            return !look.notes.empty() &&
                   roll_window::finished_band_rows(root / (name + ".png"), look.notes.front()) >= 6;
        };
    };
    const roll_window::Look previewed = screen.look_until("previewed", finished("previewed"));
    ASSERT_TRUE(finished("previewed")(previewed)) << previewed.text;
    EXPECT_EQ(voice_one_stems(root.path()), 0);

    // Zoomed out, and scrolled until the song's last notes end well inside
    // the roll: the band's phase text, right of the notes, lies on white.
    const roll_window::WindowGeometry where = roll_window::window_geometry(window);
    screen.move(where.x + where.width / 2, where.y + 300);
    screen.xdotool({"key", "--repeat", "12", "--delay", "20", "ctrl+minus"});
    // The inspector takes the window's last 288 points.
    const int roll_right = where.x + where.width - 290;
    const auto last_note_end = [](const roll_window::Look& look) {
        int end = -1;
        for (const std::array<int, 4>& note : look.notes) {
            end = std::max(end, note[2]);
        }
        return end;
    };
    roll_window::Look whole;
    (void)test_support::send_until(
        [] {
            return test_support::xdotool({"keydown", "shift", "click", "5", "keyup", "shift"});
        },
        [&] {
            whole = screen.look("whole");
            return whole.notes.size() >= 2 && last_note_end(whole) < roll_right - 150;
        },
        {.again_after = std::chrono::milliseconds(500), .limit = std::chrono::seconds(90)});
    ASSERT_LT(last_note_end(whole), roll_right - 150) << whole.text;

    // Ctrl+Enter bakes; the stem in the workspace shows the bake ran.
    screen.xdotool({"key", "ctrl+Return"});
    EXPECT_TRUE(test_support::wait_until(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            return voice_one_stems(root.path()) > 0;
        },
        std::chrono::seconds(180)))
        << "no stem of voice 1 was baked";

    // The band is finished once more: green over the notes, and READY in
    // green beside them instead of QUEUED in grey.
    const roll_window::Look baked = screen.look_until("baked", finished("baked"));
    ASSERT_TRUE(finished("baked")(baked)) << baked.text;
    int right_of = 0;
    for (const std::array<int, 4>& note : baked.notes) {
        right_of = std::max(right_of, note[2]);
    }
    const PhaseText text = phase_text(root / "baked.png", baked.notes.front(), right_of + 4);
    EXPECT_EQ(text.bottom - text.top, 8);
    EXPECT_GT(text.green, 10);
    EXPECT_EQ(text.other, 0);

    // Zoomed in again at the song's start, the notes run under the phase
    // text at the roll's right edge: READY stands on the band's white, not
    // green on the green of the baked notes.
    roll_window::Look under;
    (void)test_support::send_until(
        [] {
            return test_support::xdotool({"key", "--repeat", "12", "--delay", "20", "ctrl+equal", "keydown",
                                          "shift", "click", "--repeat", "20", "4", "keyup", "shift"});
        },
        [&] {
            under = screen.look("under");
            return !under.notes.empty() && last_note_end(under) >= roll_right - 2 &&
                   roll_window::finished_band_rows(root.path() / "under.png", under.notes.front()) >= 6;
        },
        {.again_after = std::chrono::milliseconds(500), .limit = std::chrono::seconds(90)});
    ASSERT_GE(last_note_end(under), roll_right - 2) << under.text;
    const test_support::RunResult ground = test_support::run_python(
        test_support::picture_script(kPhaseGroundScript),
        {(root.path() / "under.png").string(), std::to_string(under.notes.front()[0]),
         std::to_string(under.notes.front()[2]), std::to_string(roll_right)});
    ASSERT_EQ(ground.status, 0) << ground.err;
    std::istringstream words(ground.out);
    std::string word;
    int width = 0;
    int white = 0;
    int text_columns = 0;
    words >> word >> width >> word >> white >> word >> text_columns;
    EXPECT_GT(white, width * 3) << ground.out;
    EXPECT_GT(text_columns, 10) << ground.out;

    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
