// Lyrics in every script the editor's fonts cover, drawn on the piano roll
// of the editor's window on both renderers: Vietnamese and Greek, baked with
// the window's first frames, and kana, kanji and Hangul, whose glyphs join
// the font atlas a moment later (or before the first frame, when the
// document's lyrics need them). Each note's lyric must show a glyph of its
// own, not the replacement glyph a character without one is drawn with (a
// note sings "\uFFFD" itself, as the picture of that glyph). The last
// screenshot is kept beside the build (lyric_scripts_opengl_lyrics.png,
// lyric_scripts_vulkan_lyrics.png) to be looked at.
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

#include <algorithm>
#include <array>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using editor::ui::roll_window::Look;
using editor::ui::roll_window::RollWindow;

// The lyrics in time order, half a beat each (all in view), rising so that
// no two notes share a row: the replacement character first.
const std::vector<std::string> kLyrics = {"\uFFFD", "ệ", "λ", "の", "歌", "노"};

// The white of each note's lyric (green above 190, where the pink fill's
// is 114) as a mask, for the note boxes given as "LEFT,TOP,RIGHT,BOTTOM"
// arguments after the screenshot, each mask as large as the smallest box and
// aligned at the box's top-left corner; prints "ink I COUNT" for each note
// and "differ I J COUNT" for each pair (how many pixels of their masks
// differ).
constexpr std::string_view kLyricMasksScript = R"PY(
import sys

img = picture(sys.argv[1])
white = img[..., 1] >= 190
boxes = [tuple(int(v) for v in arg.split(",")) for arg in sys.argv[2:]]
width = min(b[2] - b[0] for b in boxes)
height = min(b[3] - b[1] for b in boxes)
masks = [white[b[1]:b[1] + height, b[0]:b[0] + width] for b in boxes]
for i, mask in enumerate(masks):
    print("ink", i, int(mask.sum()))
    for j in range(i + 1, len(masks)):
        print("differ", i, j, int((mask != masks[j]).sum()))
)PY";

// The notes' lyrics as a look at the window shows them.
struct Lyrics {
    std::vector<int> ink;
    std::vector<std::vector<int>> differ; // [i][j], i < j
    std::string text;

    // One lyric inked in each note, no two alike.
    bool all_drawn() const {
        if (ink.size() != kLyrics.size()) {
            return false;
        }
        for (std::size_t i = 0; i < ink.size(); ++i) {
            if (ink[i] < 4) {
                return false;
            }
            for (std::size_t j = i + 1; j < ink.size(); ++j) {
                if (differ[i][j] < 4) {
                    return false;
                }
            }
        }
        return true;
    }
};

// Looks at the screen (`roll` keeps its screenshots in `shots`).
Lyrics read_lyrics(RollWindow& roll, const std::filesystem::path& shots) {
    const Look seen = roll.look("lyrics");
    Lyrics lyrics;
    lyrics.text = seen.text;
    if (seen.notes.size() != kLyrics.size()) {
        return lyrics;
    }
    std::vector<std::array<int, 4>> notes = seen.notes;
    std::sort(notes.begin(), notes.end());
    std::vector<std::string> args = {(shots / "lyrics.png").string()};
    for (const auto& n : notes) {
        args.push_back(std::to_string(n[0]) + "," + std::to_string(n[1]) + "," + std::to_string(n[2]) + "," +
                       std::to_string(n[3]));
    }
    const test_support::RunResult run =
        test_support::run_python(test_support::picture_script(kLyricMasksScript), args);
    EXPECT_EQ(run.status, 0) << run.err;
    lyrics.text += run.out;
    lyrics.ink.assign(notes.size(), 0);
    lyrics.differ.assign(notes.size(), std::vector<int>(notes.size(), 0));
    std::istringstream words(run.out);
    std::string word;
    std::size_t i = 0;
    std::size_t j = 0;
    while (words >> word) {
        if (word == "ink" && words >> i && i < notes.size()) {
            words >> lyrics.ink[i];
        } else if (word == "differ" && words >> i >> j && i < notes.size() && j < notes.size()) {
            words >> lyrics.differ[i][j];
        }
    }
    return lyrics;
}

TEST(LyricScriptsWindow, EveryCoveredScriptDrawsItsOwnGlyphsOnBothRenderers) {
    ASSERT_TRUE(test_support::require_tool("import"));
    for (const std::string renderer : {"opengl", "vulkan"}) {
        SCOPED_TRACE(renderer);
        test_support::TempDir root;
        const auto project = root / "scripts.velmora";
        editor::score::ScoreDocument document;
        document.name = "scripts";
        for (std::size_t k = 0; k < kLyrics.size(); ++k) {
            const auto start = static_cast<std::uint32_t>(k * 240);
            const auto id = document.add_note_on_channel(
                start, start + 240, static_cast<std::uint8_t>(60 + 2 * k), editor::score::MidiChannel(0));
            ASSERT_TRUE(id.has_value());
            document.find_note(*id)->lyric = kLyrics[k];
        }
        document.sort_notes();
        ASSERT_TRUE(editor::project::save(project, document, 1));

        test_support::Child editor(
            {test_support::velmora_program(), "--renderer=" + renderer, project.string()},
            editor::ui::roll_window::ready_editor_env(root.path()));
        const unsigned long window =
            editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - scripts.velmora");
        ASSERT_NE(window, 0u);

        // What the window shows settles once the CJK glyphs are in; a loaded
        // machine may take minutes.
        RollWindow roll(root.path(), "lyric_scripts_" + renderer + "_");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        Lyrics lyrics = read_lyrics(roll, root.path());
        while (!lyrics.all_drawn() && std::chrono::steady_clock::now() < deadline) {
            lyrics = read_lyrics(roll, root.path());
        }
        EXPECT_TRUE(lyrics.all_drawn()) << lyrics.text;
        ASSERT_TRUE(test_support::close_dropping_edits(window));
        EXPECT_EQ(editor.wait(), 0);
    }
}

// A document whose lyrics need CJK glyphs shows them from the first frame:
// the editor's start-up events (VELMORA_LOG) tell the glyphs added before
// the first frame is presented; with lyrics of other scripts, after it.
TEST(LyricScriptsWindow, CjkLyricsHaveTheirGlyphsFromTheFirstFrame) {
    struct Case {
        std::string name;
        std::vector<std::string> lyrics;
        bool before_first_frame;
    };
    const Case cases[] = {
        {"kanji and Hangul", {"歌", "노"}, true},
        {"Vietnamese and Greek", {"ệ", "λ"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root;
        const auto project = root / "first.velmora";
        editor::score::ScoreDocument document;
        document.name = "first";
        for (std::size_t k = 0; k < c.lyrics.size(); ++k) {
            const auto start = static_cast<std::uint32_t>(k * 480);
            const auto id =
                document.add_note_on_channel(start, start + 480, 60, editor::score::MidiChannel(0));
            ASSERT_TRUE(id.has_value());
            document.find_note(*id)->lyric = c.lyrics[k];
        }
        ASSERT_TRUE(editor::project::save(project, document, 1));
        test_support::make_render_ready(root.path());
        std::vector<std::string> env = test_support::portable_env(root.path());
        env.push_back("VELMORA_LOG=velmora::startup=debug");
        const auto err_file = root / "stderr.txt";
        test_support::Child editor(
            test_support::with_stderr_to(err_file, {test_support::velmora_program(), project.string()}), env);
        const unsigned long window =
            editor::ui::roll_window::wait_for_editor_window(editor, "Velmora - first.velmora");
        ASSERT_NE(window, 0u);
        // Both events are told within moments of the window's start; a loaded
        // machine may take minutes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        std::string err = test_support::read_file(err_file);
        while ((err.find("CJK glyphs added") == std::string::npos ||
                err.find("first frame presented") == std::string::npos) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            err = test_support::read_file(err_file);
        }
        ASSERT_TRUE(test_support::close_dropping_edits(window));
        EXPECT_EQ(editor.wait(), 0);
        const std::size_t added = err.find("CJK glyphs added");
        const std::size_t presented = err.find("first frame presented");
        ASSERT_NE(added, std::string::npos) << err;
        ASSERT_NE(presented, std::string::npos) << err;
        EXPECT_EQ(added < presented, c.before_first_frame) << err;
    }
}

} // namespace
