// Editing on the piano roll in the editor's window, driven by xdotool like a
// user and observed in screenshots of the X server's root window: a note
// dragged up two rows, a ruler click that moves the playhead, and a box
// selection that outlines the note.
#include "editor/project/project_files.h"
#include "test_support/build_paths.h"
#include "test_support/gui/editor_run.h"
#include "test_support/gui/x11_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

namespace {

// The pink note fills (#F472B6) as boxes, the x of the red playhead line
// (#EF4444, the longest vertical run) and the number of blue outline pixels
// (#3B82F6) inside the rectangle given as the second to fifth argument.
constexpr std::string_view kLookScript = R"PY(
import sys
from PIL import Image

img = Image.open(sys.argv[1]).convert("RGB")
w, h = img.size
px = img.load()
bx0, by0, bx1, by1 = (int(v) for v in sys.argv[2:6])

def near(c, ref, tol):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))

pink = (0xF4, 0x72, 0xB6)
seen = set()
for y in range(h):
    for x in range(w):
        if (x, y) in seen or not near(px[x, y], pink, 6):
            continue
        stack = [(x, y)]
        seen.add((x, y))
        x0 = x1 = x
        y0 = y1 = y
        n = 0
        while stack:
            cx, cy = stack.pop()
            n += 1
            x0, x1, y0, y1 = min(x0, cx), max(x1, cx), min(y0, cy), max(y1, cy)
            for nx, ny in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
                if 0 <= nx < w and 0 <= ny < h and (nx, ny) not in seen and near(px[nx, ny], pink, 6):
                    seen.add((nx, ny))
                    stack.append((nx, ny))
        if n > 200:
            print("note", x0, y0, x1 + 1, y1 + 1)

red = (0xEF, 0x44, 0x44)
best, best_x, best_top = 0, -1, -1
for x in range(w):
    run = 0
    for y in range(h):
        run = run + 1 if near(px[x, y], red, 12) else 0
        if run > best:
            best, best_x, best_top = run, x, y - run + 1
print("playhead", best_x, best_top, best)

blue = (0x3B, 0x82, 0xF6)
print("blue", sum(1 for y in range(max(by0, 0), min(by1, h)) for x in range(max(bx0, 0), min(bx1, w))
                  if near(px[x, y], blue, 10)))
)PY";

struct Look {
    std::vector<std::array<int, 4>> notes;
    int playhead_x = -1;
    int playhead_top = -1; // the canvas's top: the line runs from there down
    int playhead_length = 0;
    int blue = 0;
    std::string text;
};

class RollWindow {
public:
    explicit RollWindow(const std::filesystem::path& shots) : shots_(shots) {}

    void xdotool(std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        const test_support::RunResult result = test_support::run(args);
        EXPECT_EQ(result.status, 0) << result.err;
        // Frames follow input; give the software renderer time to draw them.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    void move(int x, int y) { xdotool({"mousemove", std::to_string(x), std::to_string(y)}); }

    Look look(const std::string& name, std::array<int, 4> box = {0, 0, 0, 0}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const auto png = shots_ / (name + ".png");
        const test_support::RunResult shot = test_support::run({"import", "-window", "root", png.string()});
        EXPECT_EQ(shot.status, 0) << shot.err;
        const test_support::RunResult check = test_support::run_python(
            kLookScript, {png.string(), std::to_string(box[0]), std::to_string(box[1]),
                          std::to_string(box[2]), std::to_string(box[3])});
        EXPECT_EQ(check.status, 0) << check.err;
        Look look;
        look.text = check.out;
        std::istringstream lines(check.out);
        std::string word;
        while (lines >> word) {
            if (word == "note") {
                std::array<int, 4> b{};
                lines >> b[0] >> b[1] >> b[2] >> b[3];
                look.notes.push_back(b);
            } else if (word == "playhead") {
                lines >> look.playhead_x >> look.playhead_top >> look.playhead_length;
            } else if (word == "blue") {
                lines >> look.blue;
            }
        }
        // Kept beside the build for looking at.
        std::filesystem::copy_file(
            png, std::filesystem::path(VELMORA_BINARY_DIR) / ("roll_editing_" + name + ".png"),
            std::filesystem::copy_options::overwrite_existing);
        return look;
    }

private:
    std::filesystem::path shots_;
};

std::string roll_window_title(unsigned long window) {
    std::string name = test_support::run({"xdotool", "getwindowname", std::to_string(window)}).out;
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

bool wait_for_roll_title(unsigned long window, const std::string& title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (roll_window_title(window) != title) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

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

    std::vector<std::string> env = test_support::portable_env(root.path());
    env.push_back("VELMORA_LOG=off");
    test_support::Child editor({test_support::velmora_program(), project.string()}, env);
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(wait_for_roll_title(window, "Velmora - stub.velmora"));
    RollWindow roll(root.path());

    // The note, found by its colour.
    const Look before = roll.look("before");
    ASSERT_EQ(before.notes.size(), 1u) << before.text;
    const auto n = before.notes[0];
    const int cx = (n[0] + n[2]) / 2;
    const int cy = (n[1] + n[3]) / 2;

    // Dragged up two rows: 36 pixels higher, the title marks the change.
    roll.move(cx, cy);
    roll.xdotool({"mousedown", "1"});
    roll.move(cx, cy - 12);
    roll.move(cx, cy - 36);
    roll.xdotool({"mouseup", "1"});
    const Look moved = roll.look("moved");
    ASSERT_EQ(moved.notes.size(), 1u) << moved.text;
    // The selected note's thicker outline takes a pixel or two off its fill.
    EXPECT_NEAR(moved.notes[0][1] + moved.notes[0][3], n[1] + n[3] - 72, 2) << moved.text;
    EXPECT_NEAR(moved.notes[0][1], n[1] - 36, 2) << moved.text;
    EXPECT_NEAR(moved.notes[0][0], n[0], 2) << moved.text;
    EXPECT_TRUE(wait_for_roll_title(window, "Velmora - stub.velmora *")) << roll_window_title(window);

    // A plain click on empty canvas clears the selection and seeks there.
    const int top = moved.notes[0][1];
    const int bottom = moved.notes[0][3];
    const std::array<int, 4> around{n[0] - 6, top - 6, n[2] + 6, bottom + 6};
    roll.move(cx, bottom + 100);
    roll.xdotool({"click", "1"});
    const Look cleared = roll.look("cleared", around);
    EXPECT_EQ(cleared.blue, 0) << "no outline on an unselected note: " << cleared.text;
    EXPECT_NEAR(cleared.playhead_x, cx, 1) << cleared.text;
    ASSERT_GT(cleared.playhead_length, 100) << cleared.text;

    // A click in the ruler (the 32 pixels from the canvas's top, where the
    // playhead line begins) moves the red line under the pointer: 3/8 into
    // the note lies no grid line or note edge within 10 pixels.
    const int ruler_x = n[0] + (n[2] - n[0]) * 3 / 8;
    roll.move(ruler_x, cleared.playhead_top + 16);
    roll.xdotool({"click", "1"});
    const Look sought = roll.look("ruler_click", around);
    EXPECT_NEAR(sought.playhead_x, ruler_x, 1) << sought.text;
    EXPECT_EQ(sought.playhead_top, cleared.playhead_top) << sought.text;

    // A box drawn around the note from empty canvas selects it: its blue
    // outline appears.
    roll.move(n[0] - 40, top - 30);
    roll.xdotool({"mousedown", "1"});
    roll.move(n[0], top);
    roll.move(n[2] + 40, bottom + 30);
    const Look boxing = roll.look("box_drawn", {n[0] - 41, top - 31, n[2] + 41, bottom + 31});
    roll.xdotool({"mouseup", "1"});
    const Look boxed = roll.look("boxed", around);
    EXPECT_GT(boxing.blue, 2 * (n[2] - n[0])) << "the rubber band: " << boxing.text;
    EXPECT_GT(boxed.blue, 2 * (n[2] - n[0])) << "an outline all round: " << boxed.text;

    ASSERT_TRUE(test_support::request_close(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
