// Dialogs through the helper program, with a stand-in zenity or kdialog on
// PATH that records its argument vector and answers as the test says. No
// session bus is reachable, so the portal is never asked.
#include "editor/workers/host/dialog_helper.h"
#include "editor/workers/host/worker_host.h"

#include "base/thread_stop.h"
#include "editor/workers/host/tests/stand_in_helper.h"
#include "test_support/scoped_env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace editor::workers {
namespace {

using Argv = std::vector<std::string>;
using testing::StandInHelper;

// Every dialog the jobs open, with the arguments each helper receives.
struct DialogCase {
    // Only labels the failure messages.
    const char* job;
    std::function<DialogAnswer()> show;
    Argv zenity;
    Argv kdialog;
};

// Builds the table that ties each dialog to two expected argument vectors. The entries must follow
// the exact order in which a helper receives its arguments, since the test compares whole vectors.
std::vector<DialogCase> job_dialogs() {
    // The lambda keeps the DialogPick and not the braced table, whose storage may be gone by the
    // time `show` runs.
    const auto open = [](std::initializer_list<StaticFilter> table) {
        return [pick = DialogPick::static_filters(table)] { return WorkerHost::pick_file(pick); };
    };
    const auto save = [](std::initializer_list<StaticFilter> table, std::string name) {
        return [pick = DialogPick::static_filters(table), name] { return WorkerHost::save_file(pick, name); };
    };
    const std::string fs = "--file-selection";
    const std::string save_flags = "--confirm-overwrite";
    // The two programs take filters differently. zenity gets one argument per filter, name first:
    // "Legacy JSON | *.velmora.json *.json". kdialog gets a single argument with the globs first
    // and the filters separated by line feeds. It also takes the proposed name as a bare argument,
    // which is empty for an open dialog.
    return {
        {"LoadF0FxPreset",
         open({{"Velmora F0 FX preset", {"f0fxp.ron"}}}),
         {fs, "--file-filter=Velmora F0 FX preset | *.f0fxp.ron"},
         {"--getopenfilename", "", "*.f0fxp.ron|Velmora F0 FX preset"}},
        {"SaveF0FxPreset",
         save({{"Velmora F0 FX preset", {"f0fxp.ron"}}}, "Bright.f0fxp.ron"),
         {fs, "--save", save_flags, "--filename=Bright.f0fxp.ron",
          "--file-filter=Velmora F0 FX preset | *.f0fxp.ron"},
         {"--getsavefilename", "Bright.f0fxp.ron", "*.f0fxp.ron|Velmora F0 FX preset"}},
        {"OpenProject",
         open({{"Velmora project", {"velmora"}},
               {"Legacy Velmora RON", {"velmora.ron", "ron"}},
               {"Legacy JSON", {"velmora.json", "json"}}}),
         {fs, "--file-filter=Velmora project | *.velmora",
          "--file-filter=Legacy Velmora RON | *.velmora.ron *.ron",
          "--file-filter=Legacy JSON | *.velmora.json *.json"},
         {"--getopenfilename", "",
          "*.velmora|Velmora project\n*.velmora.ron *.ron|Legacy Velmora RON\n*.velmora.json *.json|Legacy "
          "JSON"}},
        {"SaveProject",
         save({{"Velmora project", {"velmora"}}}, "Untitled.velmora"),
         {fs, "--save", save_flags, "--filename=Untitled.velmora",
          "--file-filter=Velmora project | *.velmora"},
         {"--getsavefilename", "Untitled.velmora", "*.velmora|Velmora project"}},
        {"ChooseScore",
         open({{"Score", {"mid", "midi", "musicxml", "xml"}}}),
         {fs, "--file-filter=Score | *.mid *.midi *.musicxml *.xml"},
         {"--getopenfilename", "", "*.mid *.midi *.musicxml *.xml|Score"}},
        {"ImportPluginFormat",
         open({{"Plugin format", {"bin"}}}),
         {fs, "--file-filter=Plugin format | *.bin"},
         {"--getopenfilename", "", "*.bin|Plugin format"}},
        {"ExportLabels",
         save({{"Sinsy full-context lab", {"lab"}}}, "Song.ch2.lab"),
         {fs, "--save", save_flags, "--filename=Song.ch2.lab",
          "--file-filter=Sinsy full-context lab | *.lab"},
         {"--getsavefilename", "Song.ch2.lab", "*.lab|Sinsy full-context lab"}},
        {"ExportPluginFormat",
         save({{"Plugin format", {"txt"}}}, "Song.txt"),
         {fs, "--save", save_flags, "--filename=Song.txt", "--file-filter=Plugin format | *.txt"},
         {"--getsavefilename", "Song.txt", "*.txt|Plugin format"}},
        {"ImportReference",
         open({{"Reference audio", {"wav", "flac"}}}),
         {fs, "--file-filter=Reference audio | *.wav *.flac"},
         {"--getopenfilename", "", "*.wav *.flac|Reference audio"}},
        {"PrepareVoiceStemExport (one voice)",
         save({{"Wave audio", {"wav"}}}, "Song - Alto.wav"),
         {fs, "--save", save_flags, "--filename=Song - Alto.wav", "--file-filter=Wave audio | *.wav"},
         {"--getsavefilename", "Song - Alto.wav", "*.wav|Wave audio"}},
        {"PrepareVoiceStemExport (all voices)",
         [] { return WorkerHost::pick_folder(); },
         {fs, "--directory"},
         {"--getexistingdirectory"}},
    };
}

// Runs 11 dialogs against both programs, 22 rounds in all. The comparison of whole vectors also
// catches an extra argument, which is how a title or a start folder would show up.
TEST(HelperDialog, EveryJobDialogGivesTheHelperItsFiltersInOrderWithoutTitleOrFolder) {
    for (const char* helper : {"zenity", "kdialog"}) {
        for (const DialogCase& dialog : job_dialogs()) {
            StandInHelper stand_in;
            stand_in.install(helper, "/home/ana/Chosen File.velmora\n");
            const DialogAnswer answer = dialog.show();
            ASSERT_TRUE(answer) << dialog.job << ": " << answer.error().message;
            ASSERT_TRUE(answer->has_value()) << dialog.job;
            EXPECT_EQ(answer->value(), "/home/ana/Chosen File.velmora") << dialog.job;
            // Converted to std::string because comparing two `const char*` would compare
            // addresses.
            EXPECT_EQ(stand_in.recorded(), std::string(helper) == "zenity" ? dialog.zenity : dialog.kdialog)
                << helper << " for " << dialog.job;
        }
    }
}

// A document named with 150 kB: the name proposed is cut to the 255 bytes a
// file's name may hold, its extension kept; whole, it was more than one
// argument may be ("Argument list too long") and every Save As failed.
TEST(HelperDialog, AProposedNameIsCutToWhatAFileNameHolds) {
    for (const char* helper : {"zenity", "kdialog"}) {
        StandInHelper stand_in;
        stand_in.install(helper, "/home/ana/Chosen.velmora\n");
        const DialogAnswer answer =
            WorkerHost::save_file(DialogPick::static_filters({{"Velmora project", {"velmora"}}}),
                                  std::string(150'000, 'n') + ".velmora");
        ASSERT_TRUE(answer) << helper << ": " << answer.error().message;
        ASSERT_TRUE(answer->has_value()) << helper;
        // ".velmora" takes 8 bytes, which leaves 255 - 8 = 247 for the stem.
        const std::string proposed = std::string(247, 'n') + ".velmora";
        const std::vector<std::string> recorded = stand_in.recorded();
        // Only the presence of the name is checked here, attached to its flag for zenity and bare
        // for kdialog; the order of arguments is covered by the test above.
        if (std::string(helper) == "zenity") {
            EXPECT_NE(std::find(recorded.begin(), recorded.end(), "--filename=" + proposed), recorded.end());
        } else {
            EXPECT_NE(std::find(recorded.begin(), recorded.end(), proposed), recorded.end());
        }
    }
}

TEST(HelperDialog, ZenityIsPreferredOverKdialog) {
    StandInHelper stand_in;
    // If kdialog were picked, its status 3 would turn the answer into an error, so the "/a" below
    // can come only from zenity.
    stand_in.install("kdialog", "", "", "exit 3");
    stand_in.install("zenity", "/a\n");
    const DialogAnswer answer = WorkerHost::pick_folder();
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ(answer->value(), "/a");
}

TEST(HelperDialog, ExitStatusesAndOutputBecomeAnswersOrErrors) {
    // Status 1 is a dismissal even with text on standard error, while another status is an error
    // that quotes this text without its outer blanks. Only one line feed is taken off the output,
    // because a file name may itself end in one: "/tmp/odd\n\n" gives "/tmp/odd\n". A success with
    // nothing before the line feed is an error, not a dismissal.
    const struct {
        const char* what;
        std::string out;
        std::string err;
        std::string ending;
        std::optional<std::string> path; // the chosen path, when the answer is one
        std::string error;               // else the error, "" for a dismissal
    } cases[] = {
        {"a path", "/tmp/take one.wav\n", "", "exit 0", "/tmp/take one.wav", ""},
        {"only the final line feed goes", "/tmp/odd\n\n", "", "exit 0", "/tmp/odd\n", ""},
        {"a dismissal", "", "", "exit 1", std::nullopt, ""},
        {"a dismissal with chatter", "", "Gtk-Message: no transient parent", "exit 1", std::nullopt, ""},
        {"another status", "", "  zenity: bad option\n", "exit 5", std::nullopt,
         "File dialog: zenity exited with status 5: zenity: bad option"},
        {"a signal", "", "", "kill -9 $$", std::nullopt, "File dialog: zenity was stopped by signal 9"},
        {"no path on success", "\n", "", "exit 0", std::nullopt,
         "File dialog: the dialog program answered without a path"},
    };
    for (const auto& c : cases) {
        StandInHelper stand_in;
        stand_in.install("zenity", c.out, c.err, c.ending);
        const DialogAnswer answer = WorkerHost::pick_file(DialogPick::static_filters({{"Score", {"mid"}}}));
        // Rows with an error text end here; for the rest an error is itself the failure.
        if (!c.error.empty()) {
            ASSERT_FALSE(answer) << c.what;
            EXPECT_EQ(answer.error().message, c.error) << c.what;
            continue;
        }
        ASSERT_TRUE(answer) << c.what << ": " << answer.error().message;
        // An expected that holds an empty optional is a dismissal, so this line tells a path from
        // a dismissal.
        EXPECT_EQ(answer->has_value(), c.path.has_value()) << c.what;
        if (c.path && answer->has_value()) {
            EXPECT_EQ(answer->value().native(), *c.path) << c.what;
        }
    }
}

// Stops the thread while its dialog is open, and checks both that the helper ends early and that
// the result reads as if the user had cancelled.
TEST(HelperDialog, AStoppedLaneTakesItsDialogDownAsADismissal) {
    // A helper that would wait a minute for its user.
    StandInHelper stand_in({"sleep"});
    // `exec` lets sleep take over the shell's process, so ending the helper leaves no child of it
    // running.
    stand_in.install("zenity", "", "", "exec sleep 60");
    // Lives outside the block because the lane writes it; it is read only after the lane has been
    // joined.
    std::optional<DialogAnswer> answer;
    const auto started = std::chrono::steady_clock::now();
    {
        std::jthread lane([&](std::stop_token stop) {
            // Makes the jthread's own stop token the one that the dialog code asks about on this
            // thread.
            base::ThreadStopScope stopping(std::move(stop));
            answer = WorkerHost::pick_file(DialogPick::static_filters({{"Score", {"mid"}}}));
        });
        // The dialog is up once the helper has written down its arguments.
        for (int i = 0; i < 2000 && !std::filesystem::exists(stand_in.record); ++i) {
            // At most 2000 rounds of 5 ms, about 10 seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Fails if the loop above ran out. Leaving the test here still stops and joins the lane,
        // through the jthread's destructor.
        ASSERT_TRUE(std::filesystem::exists(stand_in.record));
    } // the lane is stopped and waited for
    // The limit lies between the 10 seconds the start may take and the 60 seconds of the sleep, so
    // a helper left to run its course would miss it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30))
        << "the helper was killed";
    // Three layers are opened in turn: the lane stored an answer, the answer is not an error, and
    // it holds no path.
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(answer->has_value()) << answer->error().message;
    EXPECT_FALSE(answer->value().has_value()) << "read as dismissed";
}

// Both situations must come back as errors with advice, because a dismissal would look to the user
// as if nothing had happened.
TEST(HelperDialog, NoHelperOrNoDisplayIsAClearErrorNotADismissal) {
    {
        StandInHelper empty_path; // nothing installed
        const DialogAnswer answer = WorkerHost::pick_folder();
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message,
                  "File dialog: no dialog program found: install zenity (or kdialog)");
    }
    {
        StandInHelper stand_in;
        stand_in.install("zenity", "/never\n");
        // nullopt removes the variable for as long as the object lives.
        test_support::ScopedEnv no_display{"DISPLAY", std::nullopt};
        const DialogAnswer answer = WorkerHost::save_file(DialogPick{}, "a.lab");
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().message,
                  "File dialog: no display to show it on: set DISPLAY or WAYLAND_DISPLAY");
        EXPECT_FALSE(std::filesystem::exists(stand_in.record)); // never started
        // DISPLAY is still unset here, so this shows that WAYLAND_DISPLAY alone is enough.
        test_support::ScopedEnv wayland{"WAYLAND_DISPLAY", "wayland-0"};
        EXPECT_TRUE(WorkerHost::save_file(DialogPick{}, "a.lab"));
    }
}

TEST(HelperDialog, ReplaceStemsBoxIsAWarningQuestionWithOkAndCancel) {
    const std::vector<std::filesystem::path> existing{"/out/Song - Alto.wav", "/out/Song - Bass.wav"};
    const std::string text = "The following files already exist and will be replaced:\n\n- /out/Song - "
                             "Alto.wav\n- /out/Song - Bass.wav";
    // The text is checked by itself first, so a wording change fails here and not only inside the
    // long argument vectors below.
    EXPECT_EQ(replace_stems_text(existing), text);
    // Status 1 is a plain "no" here: the answer is a value of false, not an error.
    for (const auto& [ending, confirmed] : {std::pair{"exit 0", true}, std::pair{"exit 1", false}}) {
        StandInHelper stand_in;
        stand_in.install("zenity", "", "", ending);
        const auto answer = WorkerHost::confirm_replace_stems(existing);
        ASSERT_TRUE(answer) << answer.error().message;
        EXPECT_EQ(*answer, confirmed);
        // "--no-markup" belongs to the expectation because the text contains file names, in which
        // "&" or "<" must not be read as markup.
        EXPECT_EQ(stand_in.recorded(),
                  (Argv{"--question", "--title=Replace existing stems?", "--text=" + text, "--no-markup",
                        "--icon-name=dialog-warning", "--ok-label=OK", "--cancel-label=Cancel"}));
    }
    StandInHelper kde;
    kde.install("kdialog", "", "", "exit 0");
    ASSERT_TRUE(WorkerHost::confirm_replace_stems(existing));
    EXPECT_EQ(kde.recorded(), (Argv{"--title", "Replace existing stems?", "--warningyesno", text,
                                    "--yes-label", "OK", "--no-label", "Cancel"}));
}

} // namespace
} // namespace editor::workers
