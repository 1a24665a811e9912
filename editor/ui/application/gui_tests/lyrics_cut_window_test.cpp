// Lyrics the editor cuts or refuses, told in its real window.
//
// A project whose one lyric is 5,000 bytes long opens with the lyric cut and
// a notice that says so, before anything is written to the file.
//
// A project whose lyrics panel text holds 70,000 bytes: in the panel's text
// field, the whole text copied (Ctrl+A, Ctrl+C) and pasted at its end
// (Ctrl+End, Ctrl+V) would make 140,000 bytes, past what the field holds.
// Nothing is inserted, and the panel says why beside its word count, in the
// warning colour.
#include "editor/score/score_text.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/picture_python.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/notice_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "project_store/project_store.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace editor::ui::lyrics_cut_window {
namespace {

namespace fs = std::filesystem;
using notice_window::Notice;
using notice_window::notice_in;
using roll_window::Look;
using roll_window::RollWindow;

// The lyrics panel's text field in a screenshot: the widest band of rows
// filled with the text fields' colour (#F8FAFC) across most of the window,
// low in it. Below the field, the row of the word count: the pixels there in
// the warning colour (#D97706, alone or blended into white) are the panel's
// note. Prints "field X Y BOTTOM NOTE" (the field's middle, its last row, the
// note's pixel count), or "none".
constexpr std::string_view kLyricsFieldScript = R"PY(
import sys

img = picture(sys.argv[1])
left, top, width, height = (int(v) for v in sys.argv[2:6])
img = img[top:top + height, left:left + width]
fill = near(img, (0xF8, 0xFA, 0xFC))
rows = [y for y in range(height // 2, height) if fill[y].sum() >= 0.6 * width]
if not rows:
    print("none")
    sys.exit(0)
# The last band of such rows.
last = rows[-1]
first = last
while first - 1 in rows:
    first -= 1
cols = np.nonzero(fill[(first + last) // 2])[0]
r, g, b = img[..., 0], img[..., 1], img[..., 2]
warning = (r >= 200) & (r - g >= 30) & (g - b >= 40)
note = int(warning[last + 2:last + 22].sum())
print("field", left + int(cols.mean()), top + (first + last) // 2, top + last, note)
)PY";

struct LyricsField {
    bool shown = false;
    int x = 0;
    int y = 0;
    int bottom = 0;
    int note_pixels = 0;
};

LyricsField lyrics_field_in(const fs::path& png, const roll_window::WindowGeometry& window) {
    const test_support::RunResult run =
        test_support::run_python(test_support::picture_script(kLyricsFieldScript),
                                 {png.string(), std::to_string(window.x), std::to_string(window.y),
                                  std::to_string(window.width), std::to_string(window.height)});
    EXPECT_EQ(run.status, 0) << run.err;
    LyricsField field;
    std::istringstream words(run.out);
    std::string word;
    words >> word;
    if (word == "field") {
        field.shown = true;
        words >> field.x >> field.y >> field.bottom >> field.note_pixels;
    }
    return field;
}

// A project of two sung notes whose score row is `song`'s text.
void write_project(const fs::path& project, const score::ScoreDocument& song) {
    auto store = project_store::ProjectStore::open(project);
    ASSERT_TRUE(store) << store.error().message();
    ASSERT_TRUE(store->put_track_definition("__score__", 1, *score::to_score_text(song)));
}

score::ScoreDocument two_notes() {
    score::ScoreDocument song;
    EXPECT_TRUE(song.add_note_on_channel(480, 960, 66, score::MidiChannel(0)));
    EXPECT_TRUE(song.add_note_on_channel(1440, 1920, 62, score::MidiChannel(0)));
    song.notes[0].lyric = "la";
    song.notes[1].lyric = "li";
    return song;
}

TEST(LyricsCutWindow, AProjectWhoseLyricIsCutOpensWithANotice) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::TempDir root;
    const fs::path project = root / "long lyric.velmora";
    score::ScoreDocument song = two_notes();
    song.notes[0].lyric = std::string(5000, 'l');
    write_project(project, song);
    const std::string stored = test_support::sqlite3(project, "SELECT ron FROM track_def").out;

    test_support::Child editor({test_support::velmora_program(), project.string()},
                               roll_window::ready_editor_env(root.path()));
    const unsigned long window = roll_window::wait_for_editor_window(editor, "Velmora - long lyric.velmora");
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "lyrics_cut_");
    Notice notice;
    const Look shown = roll.look_until("notice", [&](const Look& seen) {
        notice = notice_in(root / "notice.png");
        return notice.shown && !seen.notes.empty();
    });
    ASSERT_TRUE(notice.shown) << "no notice of the cut lyric";
    EXPECT_FALSE(shown.notes.empty()) << "the song is shown under the notice";
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
    EXPECT_TRUE(test_support::sqlite3(project, "SELECT ron FROM track_def").out == stored)
        << "the file keeps the whole lyric";
}

TEST(LyricsCutWindow, APastePastWhatThePanelHoldsInsertsNothingAndSaysWhy) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    const fs::path project = root / "long text.velmora";
    score::ScoreDocument song = two_notes();
    while (song.meta.batch_lyrics.size() < 70'000) {
        song.meta.batch_lyrics += "la li ";
    }
    write_project(project, song);

    test_support::Child editor({test_support::velmora_program(), project.string()},
                               roll_window::ready_editor_env(root.path()));
    const unsigned long window = roll_window::wait_for_editor_window(editor, "Velmora - long text.velmora");
    ASSERT_NE(window, 0u);
    const roll_window::WindowGeometry geometry = roll_window::window_geometry(window);
    RollWindow roll(root.path(), "lyrics_cut_");
    LyricsField field;
    (void)roll.look_until("field", [&](const Look& seen) {
        field = lyrics_field_in(root / "field.png", geometry);
        return field.shown && seen.notes.size() == 2;
    });
    ASSERT_TRUE(field.shown) << "no lyrics field";
    EXPECT_EQ(field.note_pixels, 0) << "no note before the paste";

    // Into the field, copy all, paste at the end: again until the note
    // shows, for a key the editor did not take.
    roll.xdotool({"windowfocus", "--sync", std::to_string(window)});
    for (int attempt = 0; attempt < 20 && field.note_pixels < 100; ++attempt) {
        roll.move(field.x, field.y);
        roll.xdotool({"click", "1"});
        for (const char* chord : {"ctrl+a", "ctrl+c", "ctrl+End", "ctrl+v"}) {
            roll.xdotool({"key", chord});
        }
        for (int look = 0; look < 5 && field.note_pixels < 100; ++look) {
            (void)roll.look("pasted");
            field = lyrics_field_in(root / "pasted.png", geometry);
        }
    }
    EXPECT_GE(field.note_pixels, 100) << "no note of the refused paste";
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
} // namespace editor::ui::lyrics_cut_window
