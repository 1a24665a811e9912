// The key bindings in the editor's window, typed with xdotool like a user
// and observed in screenshots: a chord rebound in the settings file fires its
// action while the old one no longer does, the arrow keys move the selected
// notes a row up and Ctrl+Z moves them back, and a focused lyrics field keeps
// Ctrl+Z for itself while F12 still shows the developer badge; Ctrl+Enter
// bakes against the scripted engine, with the task strip's moving stripe and
// the status strip's cancel button.
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/picture_python.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace {

using editor::ui::roll_window::Look;
using editor::ui::roll_window::RollWindow;

// The pixels within `tolerance` of a colour inside a rectangle of a PNG:
// their number and bounding box ("count N box X0 Y0 X1 Y1").
constexpr std::string_view kColourScript = R"PY(
import sys

img = picture(sys.argv[1])
h, w, _ = img.shape
ref = tuple(int(v) for v in sys.argv[2:5])
tol = int(sys.argv[5])
x0, y0, x1, y1 = (int(v) for v in sys.argv[6:10])
x0, y0 = max(x0, 0), max(y0, 0)
x1, y1 = max(min(x1, w), x0), max(min(y1, h), y0)
ys, xs = np.nonzero(near(img[y0:y1, x0:x1], ref, tol))
if len(xs):
    print("count", len(xs), "box", x0 + xs.min(), y0 + ys.min(), x0 + xs.max() + 1, y0 + ys.max() + 1)
else:
    print("count 0 box", 10**9, 10**9, -1, -1)
)PY";

struct ColourCount {
    int count = 0;
    std::array<int, 4> box{};
};

ColourCount colour_count(const std::filesystem::path& png, std::array<int, 3> rgb, int tolerance,
                         std::array<int, 4> rect) {
    std::vector<std::string> args{png.string()};
    for (int v : rgb) {
        args.push_back(std::to_string(v));
    }
    args.push_back(std::to_string(tolerance));
    for (int v : rect) {
        args.push_back(std::to_string(v));
    }
    const test_support::RunResult run =
        test_support::run_python(test_support::picture_script(kColourScript), args);
    EXPECT_EQ(run.status, 0) << run.err;
    ColourCount out;
    std::istringstream words(run.out);
    std::string word;
    words >> word >> out.count >> word >> out.box[0] >> out.box[1] >> out.box[2] >> out.box[3];
    return out;
}

using editor::ui::roll_window::window_geometry;
using editor::ui::roll_window::WindowGeometry;

TEST(KeyBindingsWindow, ReboundChordArrowsUndoAndAFocusedLyricsField) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    // Two notes side by side on the middle row of the first view (MIDI 66).
    const auto project = root / "keys.velmora";
    editor::score::ScoreDocument stub;
    stub.name = "keys";
    stub.add_note_on_channel(960, 1920, 66, editor::score::MidiChannel(0));
    stub.add_note_on_channel(1920, 2880, 66, editor::score::MidiChannel(0));
    ASSERT_TRUE(editor::project::save(project, stub, 1));
    // "Select all" moves from Ctrl+A to Ctrl+B.
    std::filesystem::create_directories(root / "config");
    std::ofstream(root / "config" / "settings.ron")
        << "(\n  keybinds: {\n    select_all: (ctrl: true, alt: false, shift: false, key: \"B\"),\n  },\n)\n";

    test_support::Child editor({test_support::velmora_program(), project.string()},
                               editor::ui::roll_window::ready_editor_env(root.path()));
    const unsigned long window =
        editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - keys.velmora");
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "key_bindings_");

    const Look before = roll.look_until("before", [](const Look& seen) { return seen.notes.size() == 2; });
    ASSERT_EQ(before.notes.size(), 2u) << before.text;
    const auto& a = before.notes[0];
    const auto& b = before.notes[1];
    const std::array<int, 4> around{std::min(a[0], b[0]) - 6, a[1] - 30, std::max(a[2], b[2]) + 6, a[3] + 6};
    // The keyboard goes to the window under the pointer: empty canvas.
    roll.move((a[0] + b[2]) / 2, a[3] + 120);

    // The old chord selects nothing: seen once a ruler click sent after it
    // has moved the playhead (input is taken in order; the click, which
    // does no harm twice, goes until it shows). The new chord selects both
    // notes (again until it shows: a second select-all selects the same).
    roll.xdotool({"keydown", "ctrl", "key", "a", "keyup", "ctrl"});
    // Left of the notes (a line across one would split its fill), as far
    // from a grid line as 3/8 into a note.
    const int ruler_x = a[0] - (a[2] - a[0]) * 3 / 8;
    const Look old_chord = roll.send_until(
        {"mousemove", std::to_string(ruler_x), std::to_string(before.playhead_top + 16), "click", "1"},
        "old_chord", [&](const Look& seen) { return std::abs(seen.playhead_x - ruler_x) <= 1; }, around);
    EXPECT_NEAR(old_chord.playhead_x, ruler_x, 1) << old_chord.text;
    EXPECT_EQ(old_chord.blue, 0) << old_chord.text;
    roll.move((a[0] + b[2]) / 2, a[3] + 120);
    const Look new_chord = roll.send_until(
        {"keydown", "ctrl", "key", "b", "keyup", "ctrl"}, "new_chord",
        [&](const Look& seen) { return seen.blue > a[2] - a[0]; }, around);
    EXPECT_GT(new_chord.blue, a[2] - a[0]) << new_chord.text;

    // Up: both notes one row (18 pixels) higher; Ctrl+Z: back.
    const auto moved_by = [&](int rows) {
        return [&before, rows](const Look& seen) {
            if (seen.notes.size() != 2) {
                return false;
            }
            for (std::size_t i = 0; i < 2; ++i) {
                const int middle = seen.notes[i][1] + seen.notes[i][3];
                if (std::abs(middle - (before.notes[i][1] + before.notes[i][3] - 36 * rows)) > 3) {
                    return false;
                }
            }
            return true;
        };
    };
    // Keys that must not come twice go once: the window has shown that it
    // takes input.
    roll.xdotool({"key", "Up"});
    const Look up = roll.look_until("up", moved_by(1), around);
    ASSERT_EQ(up.notes.size(), 2u) << up.text;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(up.notes[i][1] + up.notes[i][3], before.notes[i][1] + before.notes[i][3] - 36, 3)
            << up.text;
        EXPECT_NEAR(up.notes[i][0], before.notes[i][0], 2) << up.text;
    }
    roll.xdotool({"keydown", "ctrl", "key", "z", "keyup", "ctrl"});
    const Look undone = roll.look_until("undone", moved_by(0), around);
    ASSERT_EQ(undone.notes.size(), 2u) << undone.text;
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(undone.notes[i][1] + undone.notes[i][3], before.notes[i][1] + before.notes[i][3], 3)
            << undone.text;
    }

    // Moved once more, then the lyrics field takes the keyboard: Ctrl+Z is
    // the field's, the notes stay up. The field is the two-line box of the
    // lyrics panel, which stands on the 23-point status row.
    roll.xdotool({"keydown", "ctrl", "key", "b", "keyup", "ctrl"});
    roll.xdotool({"key", "Up"});
    (void)roll.look_until("up_again", moved_by(1), around);
    const WindowGeometry geometry = window_geometry(window);
    ASSERT_GT(geometry.height, 200);
    roll.move((a[0] + b[2]) / 2, geometry.bottom() - 63);
    roll.xdotool({"click", "1"});
    // Taken after the click, by the field.
    roll.xdotool({"keydown", "ctrl", "key", "z", "keyup", "ctrl"});
    // No badge before F12 is sent.
    const std::array<int, 4> status_row = geometry.status_row();
    (void)roll.look("lyrics_focused", around);
    // Small text is smoothed into the white: pixels near the colour count.
    EXPECT_EQ(colour_count(root / "lyrics_focused.png", {219, 39, 119}, 60, status_row).count, 0);

    // F12 still reaches the editor: the badge appears in the status row.
    roll.xdotool({"key", "F12"});
    ColourCount badge;
    (void)roll.look_until("debug_badge", [&](const Look&) {
        badge = colour_count(root / "debug_badge.png", {219, 39, 119}, 60, status_row);
        return badge.count > 10;
    });
    EXPECT_GT(badge.count, 10) << "the badge's text in its own colour";
    EXPECT_LT(badge.box[2] - badge.box[0], 60) << "one short word";
    // F12 again hides the badge and the developer windows that cover the
    // notes; the editor took the Ctrl+Z before both, so the notes it shows
    // then are where Ctrl+Z left them.
    roll.xdotool({"key", "F12"});
    const Look focused = roll.look_until(
        "debug_hidden",
        [&](const Look& seen) {
            return seen.notes.size() == 2 &&
                   colour_count(root / "debug_hidden.png", {219, 39, 119}, 60, status_row).count == 0;
        },
        around);
    ASSERT_EQ(focused.notes.size(), 2u) << focused.text;
    EXPECT_NEAR(focused.notes[0][1] + focused.notes[0][3], a[1] + a[3] - 36, 3) << focused.text;

    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

// The widest horizontal run of pixels within 2 of the bar's blue stripe as
// the toolkit blends it: the stored premultiplied (21, 46, 86, 89) turned to
// straight alpha, over the bar's background (241, 245, 249). Prints "run
// LENGTH X Y" and the expected colour.
constexpr std::string_view kStripeScript = R"PY(
import sys

pr, pg, pb, a = 21, 46, 86, 89
straight = [min(255, round(c * 255 / a)) for c in (pr, pg, pb)]
bg = (241, 245, 249)
alpha = a / 255
want = [round(s * alpha + b * (1 - alpha)) for s, b in zip(straight, bg)]
img = picture(sys.argv[1])
h, w, _ = img.shape
mask = near(img, want, 2)
run = np.zeros(h, dtype=int)
longest = np.zeros(h, dtype=int)
start = np.full(h, -1)
for x in range(w):
    run = (run + 1) * mask[:, x]
    longer = run > longest
    longest = np.where(longer, run, longest)
    start = np.where(longer, x - run + 1, start)
y = int(np.argmax(longest))
best = (int(longest[y]), int(start[y]), y) if longest[y] > 0 else (0, -1, -1)
print("run", *best, "want", *want)
)PY";

struct Stripe {
    int length = 0;
    int x = -1;
    int y = -1;
    std::string text;
};

Stripe find_stripe(const std::filesystem::path& png) {
    const test_support::RunResult run =
        test_support::run_python(test_support::picture_script(kStripeScript), {png.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    Stripe stripe;
    stripe.text = run.out;
    std::istringstream words(run.out);
    std::string word;
    words >> word >> stripe.length >> stripe.x >> stripe.y;
    return stripe;
}

TEST(KeyBindingsWindow, BakeShowsTheMovingStripeAndTheCancelButton) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    const auto project = root / "bake.velmora";
    editor::score::ScoreDocument stub;
    stub.name = "bake";
    stub.add_note_on_channel(960, 1920, 66, editor::score::MidiChannel(0));
    // Bound to the voice the data folder gets below: a voice bound to none
    // is refused before the engine is asked.
    stub.cast_mut(editor::score::MidiChannel(0)).model_path = (root / "models" / "TONE").string();
    ASSERT_TRUE(editor::project::save(project, stub, 1));

    // The scripted engine answers the handshake and then keeps the bake's
    // first request running until it is cancelled.
    std::vector<std::string> env = editor::ui::roll_window::ready_editor_env(root.path());
    // And a language package for the voice, without which the bake stops
    // before it asks the engine anything too.
    std::filesystem::create_directories(root / "plugins");
    std::filesystem::copy(VELMORA_SOURCE_DIR "/editor/tests/data/plugins/lang.vi.test",
                          root / "plugins" / "lang.vi.test", std::filesystem::copy_options::recursive);
    env.push_back("QUILLSTONE_BIN=" VELMORA_BINARY_DIR "/tests/fake_quillstone");
    env.push_back("FAKE_QUILLSTONE_RULES=ModelSectionsKeepAlive=silent");
    env.push_back("FAKE_QUILLSTONE_LOG=" + (root / "fake.log").string());
    test_support::Child editor({test_support::velmora_program(), project.string()}, env);
    const unsigned long window =
        editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - bake.velmora");
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "key_bindings_");
    const WindowGeometry geometry = window_geometry(window);
    ASSERT_GT(geometry.height, 200);
    const std::array<int, 4> status_row = geometry.status_row();

    roll.move(600, 300);
    // Idle once the start's own work is done: the note drawn, no stripe,
    // and no button in the status row (the opening's timing preview shows
    // its Cancel there while it runs, which on a loaded machine outlasts
    // the first frames).
    const auto buttons_in_status_row = [&](const std::filesystem::path& png) {
        return colour_count(png, {241, 245, 249}, 1, status_row).count;
    };
    (void)roll.look_until("idle", [&](const Look& seen) {
        return seen.notes.size() == 1 && find_stripe(root / "idle.png").length == 0 &&
               buttons_in_status_row(root / "idle.png") == 0;
    });
    const int buttons_idle = buttons_in_status_row(root / "idle.png");
    EXPECT_EQ(find_stripe(root / "idle.png").length, 0);

    roll.xdotool({"keydown", "ctrl", "key", "Return", "keyup", "ctrl"});
    // The engine child is up once the fake has read its second request.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream log(root / "fake.log");
        const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        if (text.find("ModelSectionsKeepAlive") != std::string::npos) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The stripe, and the stripe again at another place.
    Stripe first;
    (void)roll.look_until("baking_1", [&](const Look&) {
        first = find_stripe(root / "baking_1.png");
        return first.length >= 50;
    });
    Stripe second;
    (void)roll.look_until("baking_2", [&](const Look&) {
        second = find_stripe(root / "baking_2.png");
        return second.length >= 50 && second.x != first.x;
    });
    // A stripe 72 pixels wide (the text may cross part of it) on one row of
    // the task strip, at another place a moment later.
    EXPECT_GE(first.length, 50) << first.text;
    EXPECT_LE(first.length, 72) << first.text;
    EXPECT_GE(second.length, 50) << second.text;
    EXPECT_NE(first.x, second.x) << first.text << " / " << second.text;
    // The cancel button: a filled button more in the status row.
    const int buttons_baking = buttons_in_status_row(root / "baking_2.png");
    EXPECT_GT(buttons_baking, buttons_idle + 200);

    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
