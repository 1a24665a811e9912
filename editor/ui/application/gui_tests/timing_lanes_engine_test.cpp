// The Timing mode against the real engine: the editor started on a project
// whose voice is the tiny voice bundle, with the test language package in its
// portable data folder and the built quillstone beside it. Pressing 2 shows
// the engine's phone boxes in the ENGINE lane once the timing preview lands,
// and dragging a phone boundary on the grid with xdotool marks the project
// changed in the title.
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

using editor::ui::roll_window::roll_window_title;
using editor::ui::roll_window::RollWindow;
using editor::ui::roll_window::wait_for_roll_title;

// The bottom strip of a screenshot: the ENGINE half found by its teal tint
// (#0F767A at alpha 20 over the strip's #F1F5F9), the engine's phone boxes
// inside it by their fill (#0D9488 at alpha 0x52 over that tint, or #C2410C
// at alpha 0x58 for the rows of the private acoustic preview), and the
// EDITED lane's phone boxes above it by their role colours at alpha 0x44 over
// white (0x18 for pauses), each blend computed here with straight alpha.
constexpr std::string_view kStripScript = R"PY(
import sys
from PIL import Image

img = Image.open(sys.argv[1]).convert("RGB")
w, h = img.size
px = img.load()

def blend(under, rgb, alpha):
    return tuple(round(u + (c - u) * alpha / 255) for u, c in zip(under, rgb))

def near(c, ref, tol):
    return all(abs(a - b) <= tol for a, b in zip(c, ref))

tint = blend((0xF1, 0xF5, 0xF9), (0x0F, 0x76, 0x7A), 20)
rows = [y for y in range(h) if sum(1 for x in range(w) if near(px[x, y], tint, 1)) > 200]
if not rows:
    print("band -1 -1")
    sys.exit(0)
top, bottom = min(rows), max(rows) + 1
print("band", top, bottom)

def boxes(ref, y0, y1, tol):
    seen = set()
    found = []
    for y in range(y0, y1):
        for x in range(w):
            if (x, y) in seen or not near(px[x, y], ref, tol):
                continue
            stack = [(x, y)]
            seen.add((x, y))
            x0 = x1 = x
            n = 0
            while stack:
                cx, cy = stack.pop()
                n += 1
                x0, x1 = min(x0, cx), max(x1, cx)
                for nx, ny in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
                    if 0 <= nx < w and y0 <= ny < y1 and (nx, ny) not in seen and near(px[nx, ny], ref, tol):
                        seen.add((nx, ny))
                        stack.append((nx, ny))
            if n >= 20:
                found.append((x0, x1 + 1))
    return sorted(found)

engine = [(x0, x1, "timing") for x0, x1 in boxes(blend(tint, (0x0D, 0x94, 0x88), 0x52), top, bottom, 3)]
engine += [(x0, x1, "private") for x0, x1 in boxes(blend(tint, (0xC2, 0x41, 0x0C), 0x58), top, bottom, 3)]
for x0, x1, kind in sorted(engine):
    print("engine", x0, x1, kind)
roles = {"pre": (0xDB, 0x27, 0x77), "anchor": (0x05, 0x96, 0x69), "tail": (0x25, 0x63, 0xEB),
         "breath": (0x47, 0x55, 0x69)}
edited = []
for name, rgb in roles.items():
    for alpha, kind in ((0x44, name), (0x18, "pause")):
        for x0, x1 in boxes(blend((255, 255, 255), rgb, alpha), max(top - 40, 0), top, 3):
            edited.append((x0, x1, kind))
for x0, x1, kind in sorted(edited):
    print("edited", x0, x1, kind)
)PY";

struct LaneBox {
    int x0 = 0;
    int x1 = 0;
    // EDITED lane: the role ("pre", "anchor", ...) or "pause"; ENGINE lane:
    // "timing" or "private".
    std::string kind;
};

struct Strip {
    int top = -1; // the ENGINE half's rows
    int bottom = -1;
    std::vector<LaneBox> engine;
    std::vector<LaneBox> edited;
    std::string text;
};

Strip read_strip(const fs::path& png) {
    const test_support::RunResult run = test_support::run_python(kStripScript, {png.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    Strip strip;
    strip.text = run.out;
    std::istringstream words(run.out);
    std::string word;
    while (words >> word) {
        if (word == "band") {
            words >> strip.top >> strip.bottom;
        } else if (word == "engine") {
            LaneBox box;
            words >> box.x0 >> box.x1 >> box.kind;
            strip.engine.push_back(box);
        } else if (word == "edited") {
            LaneBox box;
            words >> box.x0 >> box.x1 >> box.kind;
            strip.edited.push_back(box);
        }
    }
    return strip;
}

// Presses 2, waits for the engine's boxes, then drags the boundary in front
// of the first vowel; returns early on a failed assertion, so that the test
// still closes the window.
void press_two_and_drag_a_boundary(RollWindow& roll, unsigned long window, const fs::path& shots) {
    // Plan mode has no lanes; 2 switches to Timing mode.
    roll.move(600, 300);
    (void)roll.look_until("plan",
                          [](const editor::ui::roll_window::Look& seen) { return seen.notes.size() == 3; });
    EXPECT_EQ(read_strip(shots / "plan.png").top, -1);
    // Again until the lanes show: a second 2 keeps Timing mode.
    (void)roll.send_until({"key", "2"}, "timing_mode", [&](const editor::ui::roll_window::Look&) {
        return read_strip(shots / "timing_mode.png").top > 0;
    });

    // The timing preview runs on the engine; its boxes land in the ENGINE
    // half, one per source phone of the plan (the trailing pause included).
    Strip strip;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int shot = 0;
    do {
        roll.look("timing");
        strip = read_strip(shots / "timing.png");
        ++shot;
    } while (strip.engine.empty() && std::chrono::steady_clock::now() < deadline);
    ASSERT_GT(strip.top, 0) << strip.text;
    ASSERT_FALSE(strip.engine.empty()) << "after " << shot << " screenshots: " << strip.text;
    ASSERT_GE(strip.edited.size(), 6u) << strip.text;
    // The tiny voice attaches private acoustic rows: the lane is split, the
    // pauses in the engine's fill and at least the three sung vowels in the
    // private fill. Both lanes span the same time, and each engine pause
    // begins within a few pixels of an edited phone.
    const auto count = [&](std::string_view kind) {
        return std::count_if(strip.engine.begin(), strip.engine.end(),
                             [&](const LaneBox& box) { return box.kind == kind; });
    };
    EXPECT_GE(count("timing"), 4) << strip.text;
    EXPECT_GE(count("private"), 3) << strip.text;
    EXPECT_NEAR(strip.engine.front().x0, strip.edited.front().x0, 2) << strip.text;
    EXPECT_NEAR(strip.engine.back().x1, strip.edited.back().x1, 2) << strip.text;
    for (const LaneBox& engine : strip.engine) {
        if (engine.kind != "timing") {
            continue;
        }
        int nearest = 1 << 20;
        for (const LaneBox& edited : strip.edited) {
            nearest = std::min(nearest, std::abs(edited.x0 - engine.x0));
        }
        EXPECT_LE(nearest, 4) << "engine box at " << engine.x0 << ": " << strip.text;
    }

    // The boundary in front of the first vowel: the start of the first
    // anchor box that follows a consonant box.
    int handle = -1;
    for (std::size_t i = 1; i < strip.edited.size() && handle < 0; ++i) {
        if (strip.edited[i].kind == "anchor" && strip.edited[i - 1].kind == "pre") {
            handle = strip.edited[i].x0;
        }
    }
    ASSERT_GT(handle, 0) << strip.text;
    EXPECT_EQ(roll_window_title(window), "Velmora - sung.velmora");

    // Pressed on the grid well above the strip, then dragged 30 pixels into
    // the vowel in steps, like a hand; released once the lane shows the
    // boundary there (a release taken in the frame of the last move would
    // end the drag short of it).
    const int y = strip.top - 36 - 120;
    const auto vowel_at_pointer = [&](const Strip& seen) {
        return std::ranges::any_of(seen.edited, [&](const LaneBox& box) {
            return box.kind == "anchor" && std::abs(box.x0 - (handle + 30)) <= 3;
        });
    };
    roll.move(handle, y);
    roll.xdotool({"mousedown", "1"});
    roll.move(handle + 10, y);
    roll.move(handle + 20, y);
    roll.move(handle + 30, y);
    (void)roll.look_until("dragging", [&](const editor::ui::roll_window::Look&) {
        return vowel_at_pointer(read_strip(shots / "dragging.png"));
    });
    roll.xdotool({"mouseup", "1"});
    EXPECT_TRUE(wait_for_roll_title(window, "Velmora - sung.velmora *")) << roll_window_title(window);

    // The edited vowel now starts further right, where the pointer let go
    // (within a few pixels: the offset is whole ticks).
    roll.look("dragged");
    const Strip moved = read_strip(shots / "dragged.png");
    EXPECT_TRUE(vowel_at_pointer(moved)) << "handle at " << handle << ": " << moved.text;
}

TEST(TimingLanesEngine, PressingTwoShowsEngineBoxesAndABoundaryDragMarksTheTitle) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    // The portable data folder: the test language package and the tiny voice.
    test_support::add_test_language_package(root.path(), "lang.vi.test");
    const fs::path voice = root / "models" / "tiny";
    fs::create_directories(voice.parent_path());
    fs::copy(fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice", voice,
             fs::copy_options::recursive);

    // Three sung notes of the test lexicon, a beat each with a rest between.
    const auto project = root / "sung.velmora";
    editor::score::ScoreDocument song;
    song.name = "sung";
    const char* lyrics[] = {"ma", "ba", "to"};
    for (std::uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(song.add_note_on_channel(960 + k * 480, 960 + k * 480 + 420,
                                             static_cast<std::uint8_t>(64 + k),
                                             editor::score::MidiChannel(0)));
        song.notes.back().lyric = lyrics[k];
    }
    song.cast_mut(editor::score::MidiChannel(0)).model_path = voice.string();
    ASSERT_TRUE(editor::project::save(project, song, 1));

    // The engine beside the editor finds ONNX Runtime through the variable
    // the editor passes on to it.
    std::vector<std::string> env = editor::ui::roll_window::ready_editor_env(root.path());
    env.push_back("QUILLSTONE_ORT_LIB=" VELMORA_ORT_LIBRARY);
    test_support::Child editor({test_support::velmora_program(), project.string()}, env);
    const unsigned long window =
        editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - sung.velmora");
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "timing_lanes_engine_");

    press_two_and_drag_a_boundary(roll, window, root.path());

    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
