// Two editors on one project file, and a project that does not open, in the
// editor's real window, driven by xdotool like a user.
//
// Two editor processes open one project. A drags its first note up and
// saves with Ctrl+S; B, still showing the old first note, drags its second
// note and saves. B's save is refused with a notice that says so and offers
// Save As; the file keeps A's save (read back with sqlite3), B keeps its
// edit unsaved and in an autosave workspace of its own, and A's workspace
// never holds B's document. The notice's Save As then keeps B's work in a
// new file.
//
// An editor started on a project whose score text nests deeper than the
// reader allows shows the demo song and a notice naming the file, which
// stays while the status line moves on and goes when its Close button is
// clicked; the failure is on standard error and in the log file as a warning.
#include "editor/project/project_files.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/notice_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "project_store/project_store.h"
#include "test_support/build_paths.h"
#include "test_support/log_entries.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace editor::ui::project_clash_window {
namespace {

namespace fs = std::filesystem;
using editor::ui::notice_window::Notice;
using editor::ui::notice_window::notice_in;
using editor::ui::roll_window::Look;
using editor::ui::roll_window::peak_memory;
using editor::ui::roll_window::roll_window_title;
using editor::ui::roll_window::RollWindow;
using editor::ui::roll_window::wait_for_roll_title;

// The notes of the committed score of a project file, in document order, as
// "START MIDI" lines, from the score text sqlite3 prints.
constexpr std::string_view kScoreNotesScript = R"PY(
import re, sys

text = sys.stdin.read()
for block in re.findall(r"Note\((.*?)\)\s*,?\s*(?=Note\(|\])", text, re.S):
    start = re.search(r"start_tick:\s*(\d+)", block)
    midi = re.search(r"midi:\s*(\d+)", block)
    print(start.group(1), midi.group(1))
)PY";

std::string score_notes(const fs::path& project, const std::string& where) {
    return test_support::sqlite3_through_python(project, "SELECT ron FROM " + where, kScoreNotesScript);
}

std::string committed_notes(const fs::path& project) {
    return score_notes(project, "track_def WHERE track_id = '__score__'");
}

// The top-level window that the X server stacks above the others, read with
// Debian's python3-xlib.
constexpr std::string_view kTopWindowScript = R"PY(
from Xlib import display

print(display.Display().screen().root.query_tree().children[-1].id)
)PY";

// Raises an editor's window above the other, waits until the server stacks
// it on top, and gives it the keyboard.
void bring_forward(RollWindow& roll, unsigned long window) {
    roll.xdotool({"windowraise", std::to_string(window)});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (test_support::run_python(kTopWindowScript).out != std::to_string(window) + "\n" &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(test_support::run_python(kTopWindowScript).out, std::to_string(window) + "\n");
    roll.xdotool({"windowfocus", "--sync", std::to_string(window)});
}

std::array<int, 4> leftmost(const Look& look) {
    std::array<int, 4> best = look.notes.at(0);
    for (const auto& n : look.notes) {
        if (n[0] < best[0]) {
            best = n;
        }
    }
    return best;
}

std::array<int, 4> rightmost(const Look& look) {
    std::array<int, 4> best = look.notes.at(0);
    for (const auto& n : look.notes) {
        if (n[0] > best[0]) {
            best = n;
        }
    }
    return best;
}

std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (entry.path().extension() == ".velmora") {
            files.push_back(entry.path());
        }
    }
    return files;
}

TEST(ProjectClashWindow, TheSecondEditorsSaveIsRefusedAndNothingEitherSavedIsLost) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test_support::TempDir root;
    const fs::path project = root / "shared.velmora";
    editor::score::ScoreDocument song;
    song.name = "shared";
    ASSERT_TRUE(song.add_note_on_channel(480, 960, 66, editor::score::MidiChannel(0)));
    ASSERT_TRUE(song.add_note_on_channel(1440, 1920, 62, editor::score::MidiChannel(0)));
    ASSERT_TRUE(editor::project::save(project, song, 1));
    const std::string opened = committed_notes(project);
    ASSERT_EQ(opened, "480 66\n1440 62\n");

    std::vector<std::string> env = editor::ui::roll_window::ready_editor_env(root.path());
    std::erase(env, "VELMORA_LOG=off");
    env.push_back("VELMORA_LOG=velmora::project=info");
    test_support::Child a({test_support::velmora_program(), project.string()}, env);
    const unsigned long window_a =
        editor::ui::roll_window::wait_for_editor_window(a, "Velmora - shared.velmora");
    ASSERT_NE(window_a, 0u);
    // B's file dialogs: a stand-in zenity that answers "kept.velmora", and
    // no session bus, so that the portal is not asked.
    const fs::path dialogs = root / "dialogs";
    fs::create_directories(dialogs);
    const fs::path kept = root / "kept.velmora";
    test_support::write_file(dialogs / "zenity", "#!/bin/sh\necho '" + kept.string() + "'\n");
    fs::permissions(dialogs / "zenity", fs::perms::owner_all);
    std::vector<std::string> env_b = env;
    env_b.push_back("PATH=" + dialogs.string() + ":" + std::getenv("PATH"));
    env_b.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (root / "no-bus").string());
    test_support::Child b({test_support::velmora_program(), project.string()}, env_b);
    const unsigned long window_b =
        editor::ui::roll_window::wait_for_editor_window(b, "Velmora - shared.velmora");
    ASSERT_NE(window_b, 0u);
    RollWindow roll(root.path(), "project_clash_");

    // A: the first note two rows up, saved.
    bring_forward(roll, window_a);
    const Look a_shown = roll.look_until("a_shown", [](const Look& seen) { return seen.notes.size() == 2; });
    ASSERT_EQ(a_shown.notes.size(), 2u) << a_shown.text;
    roll.drag_up_two_rows(leftmost(a_shown), "a_dragged");
    ASSERT_TRUE(wait_for_roll_title(window_a, "Velmora - shared.velmora *")) << roll_window_title(window_a);
    ASSERT_TRUE(
        editor::ui::roll_window::send_until_title({"key", "ctrl+s"}, window_a, "Velmora - shared.velmora"))
        << roll_window_title(window_a);
    const std::string saved_by_a = committed_notes(project);
    EXPECT_NE(saved_by_a, opened);
    EXPECT_TRUE(saved_by_a.ends_with("\n1440 62\n")) << saved_by_a;
    const std::string head_a =
        test_support::sqlite3(project, "SELECT committed_snapshot_id FROM project_head").out;

    // B, still at the state it opened: the second note up, saved. Refused:
    // the notice shows, the title keeps its unsaved mark, the file keeps A's.
    bring_forward(roll, window_b);
    const Look b_shown = roll.look_until("b_shown", [&](const Look& seen) {
        return seen.notes.size() == 2 && leftmost(seen)[1] == leftmost(a_shown)[1];
    });
    ASSERT_EQ(b_shown.notes.size(), 2u) << b_shown.text;
    EXPECT_EQ(leftmost(b_shown)[1], leftmost(a_shown)[1]) << "B shows the first note where it was opened";
    roll.drag_up_two_rows(rightmost(b_shown), "b_dragged");
    ASSERT_TRUE(wait_for_roll_title(window_b, "Velmora - shared.velmora *")) << roll_window_title(window_b);
    // B's saves and the clicks on the notice go once each: a second save
    // would bring a second notice.
    roll.xdotool({"key", "ctrl+s"});
    Notice notice;
    (void)roll.look_until("b_refused", [&](const Look&) {
        notice = notice_in(root / "b_refused.png");
        return notice.shown;
    });
    ASSERT_TRUE(notice.shown) << "no notice over B's window";
    EXPECT_EQ(roll_window_title(window_b), "Velmora - shared.velmora *");
    EXPECT_EQ(committed_notes(project), saved_by_a);
    EXPECT_EQ(test_support::sqlite3(project, "SELECT committed_snapshot_id FROM project_head").out, head_a);

    // B's autosave workspace is one of its own in the unsaved folder (its
    // process id in the name), holding B's edit; the project's named
    // workspace, A's, holds no snapshot of B's document (and only exists
    // when a job of A's wrote it).
    const auto listing = [&] {
        std::string text;
        for (const auto& entry : fs::recursive_directory_iterator(root / "autosave")) {
            text += entry.path().string() + "\n";
        }
        return text;
    };
    const std::vector<fs::path> own = files_in(root / "autosave" / "unsaved");
    ASSERT_EQ(own.size(), 1u) << listing();
    EXPECT_TRUE(own[0].filename().string().starts_with(std::to_string(b.pid()) + "-")) << own[0];
    const std::string b_notes = committed_notes(own[0]);
    EXPECT_TRUE(b_notes.starts_with("480 66\n")) << b_notes;
    EXPECT_NE(b_notes, opened);
    EXPECT_NE(b_notes, saved_by_a);
    for (const fs::path& named : files_in(root / "autosave" / "projects")) {
        const std::string scores = score_notes(named, "snapshot_track_def WHERE track_id = '__score__'");
        EXPECT_EQ(scores.find(b_notes), std::string::npos) << named << ":\n" << scores;
    }

    std::cout << "peak memory: editor A" << peak_memory(a.pid()) << ", editor B" << peak_memory(b.pid())
              << "\n";

    // Closed, the notice goes; B's edit stays unsaved.
    roll.move(notice.close_x, notice.close_y);
    roll.xdotool({"click", "1"});
    (void)roll.look_until("b_closed", [&](const Look&) { return !notice_in(root / "b_closed.png").shown; });
    EXPECT_FALSE(notice_in(root / "b_closed.png").shown);
    EXPECT_EQ(roll_window_title(window_b), "Velmora - shared.velmora *");

    // Saved again: refused again. Its Save As keeps B's work in a new file,
    // and the shared file stays A's.
    roll.xdotool({"key", "ctrl+s"});
    (void)roll.look_until("b_refused_again", [&](const Look&) {
        notice = notice_in(root / "b_refused_again.png");
        return notice.shown;
    });
    ASSERT_TRUE(notice.shown);
    ASSERT_LT(notice.first_x, notice.close_x) << "a Save As button before Close";
    roll.move(notice.first_x, notice.close_y);
    roll.xdotool({"click", "1"});
    const bool saved_as = wait_for_roll_title(window_b, "Velmora - kept.velmora");
    roll.look("b_saved_as");
    ASSERT_TRUE(saved_as) << roll_window_title(window_b);
    EXPECT_EQ(committed_notes(kept), b_notes);
    EXPECT_EQ(committed_notes(project), saved_by_a);
    EXPECT_FALSE(notice_in(root / "b_saved_as.png").shown);

    ASSERT_TRUE(test_support::close_dropping_edits(window_b));
    EXPECT_EQ(b.wait(), 0);
    ASSERT_TRUE(test_support::close_dropping_edits(window_a));
    EXPECT_EQ(a.wait(), 0);
    EXPECT_EQ(committed_notes(project), saved_by_a);
}

TEST(ProjectClashWindow, AProjectThatDoesNotOpenIsShownUntilClosedAndLogged) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    // A score text nested deeper than the reader's limit of 128, in a key
    // the reader skips.
    const fs::path project = root / "deep.velmora";
    {
        auto store = project_store::ProjectStore::open(project);
        ASSERT_TRUE(store) << store.error().message();
        const std::string deep =
            "ScoreDocument(name: \"deep\", extra: " + std::string(300, '[') + std::string(300, ']') + ")";
        ASSERT_TRUE(store->put_track_definition("__score__", 1, deep));
    }

    std::vector<std::string> env = editor::ui::roll_window::ready_editor_env(root.path());
    std::erase(env, "VELMORA_LOG=off");
    env.push_back("VELMORA_LOG=warn");
    const fs::path stderr_file = root / "stderr.txt";
    // The editor's own process (exec), its standard error into a file.
    test_support::Child editor({"bash", "-c", "exec \"$0\" \"$1\" 2>\"$2\"", test_support::velmora_program(),
                                project.string(), stderr_file.string()},
                               env);
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u);
    RollWindow roll(root.path(), "failed_open_");
    // The demo song is on screen with the notice over it.
    Notice notice;
    Look shown = roll.look_until("failed_open", [&](const Look& seen) {
        notice = notice_in(root / "failed_open.png");
        return notice.shown && !seen.notes.empty();
    });
    ASSERT_TRUE(notice.shown);
    EXPECT_FALSE(shown.notes.empty()) << "the demo song is shown";
    std::filesystem::copy_file(root / "failed_open.png",
                               std::filesystem::path(VELMORA_BINARY_DIR) / "failed_open_notice.png",
                               std::filesystem::copy_options::overwrite_existing);

    // The failure is a warning on standard error and in the log file, with
    // the file's path.
    std::ifstream err(stderr_file);
    const std::string stderr_text((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(stderr_text.find("project did not open"), std::string::npos) << stderr_text;
    EXPECT_NE(stderr_text.find(project.string()), std::string::npos) << stderr_text;
    std::vector<nlohmann::json> logged;
    for (const auto& entry : test_support::log_entries(root / "diagnostics" / "logs")) {
        if (entry.value("target", "") == "velmora::project" &&
            entry.at("fields").value("message", "") == "project did not open") {
            logged.push_back(entry);
        }
    }
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].at("level"), "WARN");
    EXPECT_EQ(logged[0].at("fields").at("path"), project.string());
    const std::string error = logged[0].at("fields").at("error").get<std::string>();
    EXPECT_TRUE(error.starts_with("project RON error: ")) << error;
    EXPECT_NE(error.find("Nesting limit exceeded"), std::string::npos) << error;

    // Still there while the window has gone on drawing frames, until Close
    // is clicked.
    roll.move(notice.left - 40, notice.top - 40);
    const Look later = roll.look("failed_open_later");
    EXPECT_TRUE(notice_in(root / "failed_open_later.png").shown);
    roll.move(notice.close_x, notice.close_y);
    roll.xdotool({"click", "1"});
    (void)roll.look_until("failed_open_closed",
                          [&](const Look&) { return !notice_in(root / "failed_open_closed.png").shown; });
    EXPECT_FALSE(notice_in(root / "failed_open_closed.png").shown);
    EXPECT_EQ(later.notes.size(), shown.notes.size());

    std::cout << "peak memory: editor" << peak_memory(editor.pid()) << "\n";
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0);
}

} // namespace
} // namespace editor::ui::project_clash_window
