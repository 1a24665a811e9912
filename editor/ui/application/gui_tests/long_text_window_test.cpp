// Texts far longer than any the editor means to show, in its real window.
//
// A MIDI file whose two lyric events hold kLyricBytes each (written here with
// the editor's own MIDI writer) is imported through Ctrl+I, the file dialog
// (a stand-in zenity) and the import dialog's Import button: the editor goes
// on drawing frames with the lyrics panel showing the cut lyrics, and a
// Ctrl+S saves a project whose lyrics hold 4096 bytes each, read back with
// sqlite3. An editor started on that project draws its frames too. (The
// import's own tests read lyrics of hundreds of megabytes.)
//
// A project whose score names a slur kSlurBytes long fails to open: the
// notice shows the start of the reader's message and stays on the screen
// with its Close button, which closes it.
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/score/score_text.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/picture_python.h"
#include "editor/test_support/send_until.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/notice_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "project_store/project_store.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace editor::ui::long_text_window {
namespace {

namespace fs = std::filesystem;
using notice_window::Notice;
using notice_window::notice_in;
using roll_window::Look;
using roll_window::RollWindow;

// Lyrics of tens of thousands of glyphs, far past what a lyric holds, and
// a slur whose name the reader's message quotes, so that the message drawn
// whole would take more vertices than one draw command of the toolkit holds
// (65,536: four a glyph).
constexpr std::size_t kLyricBytes = 30'000;
constexpr std::size_t kSlurBytes = 30'000;

// The import dialog in a screenshot: its title bar is the only long run of
// the toolkit's title grey (#D1D1D1); below it, the last row with two button
// fills (#F1F5F9) starting at the dialog's left edge holds Cancel and
// Import. Prints "import X Y" (the middle of Import), or "none".
constexpr std::string_view kImportButtonScript = R"PY(
import sys

img = picture(sys.argv[1])
h, w, _ = img.shape

def runs(mask):
    out, start = [], None
    for x, on in enumerate(list(mask) + [False]):
        if on and start is None:
            start = x
        elif not on and start is not None:
            out.append((start, x))
            start = None
    return out

title = near(img, (0xD1, 0xD1, 0xD1))
found = None
for y in range(h):
    long = [r for r in runs(title[y]) if r[1] - r[0] >= 200]
    if long:
        found = (y, long[0])
        break
if not found:
    print("none")
    sys.exit(0)
y0, (left, right) = found
fill = near(img[:, left:right], (0xF1, 0xF5, 0xF9))
row = None
for y in range(y0 + 20, min(y0 + 600, h)):
    buttons = [r for r in runs(fill[y]) if r[1] - r[0] >= 20]
    if len(buttons) == 2 and buttons[0][0] < 12:
        row = (y, buttons)
if not row:
    print("none")
    sys.exit(0)
y, buttons = row
a, b = buttons[1]
print("import", left + (a + b) // 2, y - 8)
)PY";

struct ImportButton {
    bool shown = false;
    int x = 0;
    int y = 0;
};

ImportButton import_button_in(const fs::path& png) {
    const test_support::RunResult run =
        test_support::run_python(test_support::picture_script(kImportButtonScript), {png.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    ImportButton button;
    std::istringstream words(run.out);
    std::string word;
    words >> word;
    if (word == "import") {
        button.shown = true;
        words >> button.x >> button.y;
    }
    return button;
}

// The byte lengths of the lyrics of the committed score of a project and of
// its lyrics panel text, as "lyric N" and "batch N" lines, from the score
// text sqlite3 prints (strings in the score text are plain quoted strings
// with backslash escapes; the lyrics here need none).
constexpr std::string_view kLyricLengthsScript = R"PY(
import re, sys

text = sys.stdin.read()
for lyric in re.findall(r'lyric: Some\("([^"\\]*)"\)', text):
    print("lyric", len(lyric.encode()))
batch = re.search(r'batch_lyrics: "([^"\\]*)"', text)
print("batch", len(batch.group(1).encode()) if batch else -1)
)PY";

std::string stored_lyric_lengths(const fs::path& project) {
    return test_support::sqlite3_through_python(
        project, "SELECT ron FROM track_def WHERE track_id = '__score__'", kLyricLengthsScript);
}

bool running(const test_support::Child& editor) {
    return ::kill(editor.pid(), 0) == 0;
}

// Looks until `seen` holds or `editor` has ended.
Look look_while_running(RollWindow& roll, const test_support::Child& editor, const std::string& name,
                        const std::function<bool(const Look&)>& seen) {
    return roll.look_until(name, [&](const Look& look) { return seen(look) || !running(editor); });
}

// Several frames, each a screenshot apart, drawn while the editor lives.
void survives_frames(RollWindow& roll, const test_support::Child& editor, const std::string& name) {
    for (int i = 0; i < 4; ++i) {
        (void)roll.look(name + "_" + std::to_string(i));
        ASSERT_TRUE(running(editor)) << "the editor ended while drawing " << name;
    }
}

TEST(LongTextWindow, TwoLongLyricsImportCutAndTheEditorDrawsOn) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::TempDir root;
    const fs::path midi = root / "long lyrics.mid";
    {
        score::ScoreDocument song;
        ASSERT_TRUE(song.add_note_on_channel(480, 960, 66, score::MidiChannel(0)));
        ASSERT_TRUE(song.add_note_on_channel(1440, 1920, 62, score::MidiChannel(0)));
        song.notes[0].lyric = std::string(kLyricBytes, 'a');
        song.notes[1].lyric = std::string(kLyricBytes, 'b');
        const auto bytes = im_export::export_midi(song);
        ASSERT_TRUE(bytes) << bytes.error();
        test_support::write_file(
            midi, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    }
    const fs::path project = root / "saved.velmora";
    // The file dialogs: a stand-in zenity that picks the MIDI file to open
    // and names the project to save, and writes a line for each call.
    const fs::path dialogs = root / "dialogs";
    fs::create_directories(dialogs);
    const fs::path calls = dialogs / "calls";
    test_support::write_file(dialogs / "zenity", "#!/bin/sh\necho \"$*\" >>'" + calls.string() +
                                                     "'\ncase \"$*\" in\n*--save*) echo '" +
                                                     project.string() + "' ;;\n*) echo '" + midi.string() +
                                                     "' ;;\nesac\n");
    fs::permissions(dialogs / "zenity", fs::perms::owner_all);
    std::vector<std::string> env = roll_window::ready_editor_env(root.path());
    env.push_back("PATH=" + dialogs.string() + ":" + std::getenv("PATH"));
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string());

    test_support::Child editor({test_support::velmora_program()}, env);
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "long_text_");
    const Look demo = roll.look_until("demo", [](const Look& seen) { return seen.notes.size() > 2; });
    ASSERT_GT(demo.notes.size(), 2u) << demo.text;
    roll.xdotool({"windowfocus", "--sync", std::to_string(window)});
    // Ctrl+I goes again only when the editor asked for no file after it (a
    // second would queue a second import).
    ASSERT_TRUE(test_support::send_until(
        [&] {
            return test_support::xdotool({"key", "ctrl+i"});
        },
        [&] { return fs::exists(calls) || !running(editor); }, {.again_after = std::chrono::seconds(20)}))
        << "the editor asked for no file";
    ImportButton button;
    (void)look_while_running(roll, editor, "import_dialog", [&](const Look&) {
        button = import_button_in(root / "import_dialog.png");
        return button.shown;
    });
    ASSERT_TRUE(button.shown) << "no import dialog";
    // Clicked once: the dialog is drawn, and the window takes input.
    roll.move(button.x, button.y);
    roll.xdotool({"click", "1"});

    // The imported score's two notes, with the lyrics panel below them.
    const Look imported =
        look_while_running(roll, editor, "imported", [](const Look& seen) { return seen.notes.size() == 2; });
    ASSERT_EQ(imported.notes.size(), 2u) << imported.text;
    survives_frames(roll, editor, "imported");

    // A second Ctrl+S saves the same again.
    ASSERT_TRUE(roll_window::send_until_title({"key", "ctrl+s"}, window, "Velmora - saved.velmora"))
        << roll_window::roll_window_title(window);
    survives_frames(roll, editor, "saved");
    std::cout << "peak memory: editor" << roll_window::peak_memory(editor.pid()) << "\n";
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
    // Each lyric kept its first 4096 bytes; the panel's text, their join,
    // is 8193 bytes.
    EXPECT_EQ(stored_lyric_lengths(project), "lyric 4096\nlyric 4096\nbatch 8193\n");

    // The next start, on the saved project.
    test_support::Child again({test_support::velmora_program(), project.string()}, env);
    const unsigned long reopened = roll_window::wait_for_editor_window(again, "Velmora - saved.velmora");
    ASSERT_NE(reopened, 0u);
    const Look shown = roll.look_until("reopened", [](const Look& seen) { return seen.notes.size() == 2; });
    EXPECT_EQ(shown.notes.size(), 2u) << shown.text;
    survives_frames(roll, again, "reopened");
    ASSERT_TRUE(test_support::close_dropping_edits(reopened));
    EXPECT_EQ(again.wait(), 0);
}

TEST(LongTextWindow, ALongErrorShowsInANoticeThatCloses) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    // A slur mark the reader does not know, kSlurBytes long: the reader's
    // error message quotes it.
    const fs::path project = root / "unknown slur.velmora";
    {
        score::ScoreDocument song;
        ASSERT_TRUE(song.add_note_on_channel(0, 480, 60, score::MidiChannel(0)));
        std::string text = *score::to_score_text(song);
        const std::size_t slur = text.find("slur: None");
        ASSERT_NE(slur, std::string::npos);
        text.replace(slur, 10, "slur: Some(" + std::string(kSlurBytes, 'X') + ")");
        auto store = project_store::ProjectStore::open(project);
        ASSERT_TRUE(store) << store.error().message();
        ASSERT_TRUE(store->put_track_definition("__score__", 1, text));
    }
    const std::vector<std::string> env = roll_window::ready_editor_env(root.path());
    test_support::Child editor({test_support::velmora_program(), project.string()}, env);
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "long_text_");
    Notice notice;
    const Look shown = roll.look_until("notice", [&](const Look& seen) {
        notice = notice_in(root / "notice.png");
        return notice.shown && !seen.notes.empty();
    });
    ASSERT_TRUE(notice.shown);
    EXPECT_FALSE(shown.notes.empty()) << "the demo song is shown";
    // The whole notice, its Close button too, is on the screen.
    const roll_window::WindowGeometry geometry = roll_window::window_geometry(window);
    EXPECT_GE(notice.top, geometry.y);
    EXPECT_LE(notice.bottom, geometry.bottom());
    survives_frames(roll, editor, "notice");

    // Clicked once: the notice is drawn, and the window takes input.
    roll.move(notice.close_x, notice.close_y);
    roll.xdotool({"click", "1"});
    (void)roll.look_until("notice_closed",
                          [&](const Look&) { return !notice_in(root / "notice_closed.png").shown; });
    EXPECT_FALSE(notice_in(root / "notice_closed.png").shown);
    survives_frames(roll, editor, "notice_closed");
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
} // namespace editor::ui::long_text_window
