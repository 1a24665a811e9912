// Dialogs through the desktop portal: a private session bus (dbus-daemon)
// and a stand-in portal in Debian's python3 that records every call and
// answers as the test says.
#include "editor/workers/host/portal_file_chooser.h"
#include "editor/workers/host/worker_host.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace editor::workers {
namespace {

// Stops a child the test started; never a process group or "every process"
// (a pid of 0 or -1), which is what a child that failed to start would ask.
void stop(const test_support::Child& child, int signal) {
    if (child.pid() > 0) {
        ::kill(child.pid(), signal);
    }
}

// One line of a child's standard output, without its line feed.
std::string read_line(int fd) {
    std::string line;
    char c = 0;
    // Reads one byte at a time, so nothing after the line feed is taken from the pipe. End of file
    // or an error also ends the line, which gives an empty string for a child that failed to
    // start.
    while (::read(fd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

// A session bus of the test's own; the process talks to it while the object lives.
struct PrivateSessionBus {
    // The members depend on their order: the daemon starts, its address is read from its output,
    // and the environment variable is set from that. "--nofork" keeps the daemon in the child
    // process itself, so that the pid signalled at the end is the right one.
    test_support::Child daemon{{"dbus-daemon", "--session", "--nofork", "--print-address"}};
    std::string address = read_line(daemon.stdout_fd());
    test_support::ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS", address};

    ~PrivateSessionBus() { stop(daemon, SIGTERM); }
};

struct FakePortal {
    test_support::TempDir dir{"velmora-portal"};
    std::filesystem::path record = dir / "calls.jsonl";
    std::filesystem::path control = dir / "control.json";
    std::unique_ptr<test_support::Child> portal;

    explicit FakePortal(const std::string& bus_address) {
        // Written before the process starts, so that a plan is there for the first call.
        answer(R"({"response": 0, "uris": ["file:///home/ana/My%20Song.velmora"]})");
        portal = std::make_unique<test_support::Child>(
            std::vector<std::string>{test_support::kPython3,
                                     VELMORA_SOURCE_DIR "/editor/workers/host/tests/fake_portal.py",
                                     record.string(), control.string()},
            std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + bus_address});
        // Blocks until the portal reports that it is up, so no test calls too early. EXPECT is
        // used because ASSERT returns from the function, which a constructor does not allow.
        EXPECT_EQ(read_line(portal->stdout_fd()), "ready");
    }
    ~FakePortal() { stop(*portal, SIGTERM); }

    void answer(const std::string& plan) const { test_support::write_file(control, plan); }

    // Parses one JSON value per complete line. No file yet means no calls, and text after the last
    // line feed is left out, so a line still being written is not parsed.
    std::vector<nlohmann::json> calls() const {
        std::vector<nlohmann::json> out;
        if (!std::filesystem::exists(record)) {
            return out;
        }
        const std::string text = test_support::read_file(record);
        std::size_t start = 0;
        for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
            out.push_back(nlohmann::json::parse(text.substr(start, end - start)));
            start = end + 1;
        }
        return out;
    }
};

// One dialog together with the method and options the portal should see for it.
struct PortalCase {
    const char* job;
    std::function<DialogAnswer()> show;
    const char* method;
    const char* options; // every option but handle_token, as JSON
};

// Covers the same 11 dialogs as the table for the helper programs, with the portal's view of each.
// The rows must stay in the order the test shows them, because calls are matched to rows by index.
std::vector<PortalCase> portal_dialogs() {
    const auto open = [](std::initializer_list<StaticFilter> table) {
        return [pick = DialogPick::static_filters(table)] { return WorkerHost::pick_file(pick); };
    };
    const auto save = [](std::initializer_list<StaticFilter> table, std::string name) {
        return [pick = DialogPick::static_filters(table), name] { return WorkerHost::save_file(pick, name); };
    };
    // Each glob is a pair whose 0 is the kind append_filters sends. The folder choice is an
    // OpenFile call with "directory" and no filters.
    return {
        {"LoadF0FxPreset", open({{"Velmora F0 FX preset", {"f0fxp.ron"}}}), "OpenFile",
         R"({"filters": [["Velmora F0 FX preset", [[0, "*.f0fxp.ron"]]]]})"},
        {"SaveF0FxPreset", save({{"Velmora F0 FX preset", {"f0fxp.ron"}}}, "Bright.f0fxp.ron"), "SaveFile",
         R"({"current_name": "Bright.f0fxp.ron", "filters": [["Velmora F0 FX preset", [[0, "*.f0fxp.ron"]]]]})"},
        {"OpenProject",
         open({{"Velmora project", {"velmora"}},
               {"Legacy Velmora RON", {"velmora.ron", "ron"}},
               {"Legacy JSON", {"velmora.json", "json"}}}),
         "OpenFile",
         R"({"filters": [["Velmora project", [[0, "*.velmora"]]],
                         ["Legacy Velmora RON", [[0, "*.velmora.ron"], [0, "*.ron"]]],
                         ["Legacy JSON", [[0, "*.velmora.json"], [0, "*.json"]]]]})"},
        {"SaveProject", save({{"Velmora project", {"velmora"}}}, "Untitled.velmora"), "SaveFile",
         R"({"current_name": "Untitled.velmora", "filters": [["Velmora project", [[0, "*.velmora"]]]]})"},
        {"ChooseScore", open({{"Score", {"mid", "midi", "musicxml", "xml"}}}), "OpenFile",
         R"({"filters": [["Score", [[0, "*.mid"], [0, "*.midi"], [0, "*.musicxml"], [0, "*.xml"]]]]})"},
        {"ImportPluginFormat", open({{"Plugin format", {"bin"}}}), "OpenFile",
         R"({"filters": [["Plugin format", [[0, "*.bin"]]]]})"},
        {"ExportLabels", save({{"Sinsy full-context lab", {"lab"}}}, "Song.ch2.lab"), "SaveFile",
         R"({"current_name": "Song.ch2.lab", "filters": [["Sinsy full-context lab", [[0, "*.lab"]]]]})"},
        {"ExportPluginFormat", save({{"Plugin format", {"txt"}}}, "Song.txt"), "SaveFile",
         R"({"current_name": "Song.txt", "filters": [["Plugin format", [[0, "*.txt"]]]]})"},
        {"ImportReference", open({{"Reference audio", {"wav", "flac"}}}), "OpenFile",
         R"({"filters": [["Reference audio", [[0, "*.wav"], [0, "*.flac"]]]]})"},
        {"PrepareVoiceStemExport (one voice)", save({{"Wave audio", {"wav"}}}, "Song - Alto.wav"), "SaveFile",
         R"({"current_name": "Song - Alto.wav", "filters": [["Wave audio", [[0, "*.wav"]]]]})"},
        {"PrepareVoiceStemExport (all voices)", [] { return WorkerHost::pick_folder(); }, "OpenFile",
         R"({"directory": true})"},
    };
}

// Shows all dialogs first and compares the recorded calls afterwards, with one portal giving its
// default answer throughout. The "%20" in that answer must arrive as a space.
TEST(PortalDialog, EveryJobDialogSendsItsFiltersNameOrFolderFlagAndDecodesTheAnsweredUri) {
    PrivateSessionBus bus;
    FakePortal portal(bus.address);
    const std::vector<PortalCase> dialogs = portal_dialogs();
    for (const PortalCase& dialog : dialogs) {
        const DialogAnswer answer = dialog.show();
        ASSERT_TRUE(answer) << dialog.job << ": " << answer.error().message;
        ASSERT_TRUE(answer->has_value()) << dialog.job;
        EXPECT_EQ(answer->value(), "/home/ana/My Song.velmora") << dialog.job;
    }
    const std::vector<nlohmann::json> calls = portal.calls();
    // Guards the indexing below: one call per dialog, none repeated.
    ASSERT_EQ(calls.size(), dialogs.size());
    std::set<std::string> tokens;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A copy, from which the varying token is erased so that the rest can be compared exactly;
        // an unexpected extra option would then fail too.
        nlohmann::json options = calls[i]["options"];
        const std::string token = options["handle_token"];
        tokens.insert(token);
        EXPECT_TRUE(token.starts_with("velmora_")) << token;
        options.erase("handle_token");
        EXPECT_EQ(calls[i]["method"], dialogs[i].method) << dialogs[i].job;
        EXPECT_EQ(calls[i]["parent_window"], "") << dialogs[i].job;
        EXPECT_EQ(calls[i]["title"], "") << dialogs[i].job;
        EXPECT_EQ(options, nlohmann::json::parse(dialogs[i].options)) << dialogs[i].job;
        // The types are checked separately because JSON does not show them: a 0 looks the same
        // whether it was sent as a signed or an unsigned number.
        if (options.contains("filters")) {
            EXPECT_EQ(calls[i]["filters_signature"], "(sa(us))") << dialogs[i].job;
        }
    }
    EXPECT_EQ(tokens.size(), calls.size()); // a fresh token for every request
}

// Covers what follows an accepted call. Of two URIs the first counts, response 1 is a dismissal,
// and response 2, an empty list or a URI that is not a local file is an error with its own text.
TEST(PortalDialog, ResponsesGiveAPathADismissalOrAnError) {
    PrivateSessionBus bus;
    FakePortal portal(bus.address);
    const struct {
        const char* plan;
        std::optional<std::string> path;
        std::string error; // "" when the answer is not an error
    } cases[] = {
        {R"({"response": 0, "uris": ["file:///tmp/take%201.wav", "file:///tmp/other.wav"]})",
         "/tmp/take 1.wav", ""},
        {R"({"response": 1})", std::nullopt, ""},
        {R"({"response": 2})", std::nullopt,
         "File dialog: the desktop portal ended the dialog with response 2"},
        {R"({"response": 0, "uris": []})", std::nullopt,
         "File dialog: the desktop portal answered without a file"},
        {R"({"response": 0, "uris": ["https://example.org/a.wav"]})", std::nullopt,
         "File dialog: the desktop portal answered with `https://example.org/a.wav`, not a local file"},
        {R"({"response": 0, "uris": ["file:///tmp/real.wav"], "spoof_first": true})", "/tmp/real.wav", ""},
    };
    for (const auto& c : cases) {
        // Replaces the plan before each dialog, so one bus and one portal serve all rows.
        portal.answer(c.plan);
        const DialogAnswer answer =
            WorkerHost::pick_file(DialogPick::static_filters({{"Reference audio", {"wav"}}}));
        if (!c.error.empty()) {
            ASSERT_FALSE(answer) << c.plan;
            EXPECT_EQ(answer.error().message, c.error);
            continue;
        }
        ASSERT_TRUE(answer) << c.plan << ": " << answer.error().message;
        // Must hold before `*c.path` is compared, since a dismissal has no path on either side.
        ASSERT_EQ(answer->has_value(), c.path.has_value()) << c.plan;
        if (c.path) {
            EXPECT_EQ(answer->value().native(), *c.path);
        }
    }
}

// Checks the fallback twice, first on a bus without a portal and then without a bus. Each time
// run_portal_dialog must give nullopt, and the WorkerHost call must then reach the helper.
TEST(PortalDialog, ABusWithoutAPortalOrNoBusAtAllFallsBackToTheHelper) {
    PrivateSessionBus bus; // nobody owns the portal's name there
    test_support::TempDir dir{"velmora-portal"};
    const std::filesystem::path bin = dir / "bin";
    std::filesystem::create_directories(bin);
    // Prints a fixed path whatever its arguments, so a result of "/from/helper" shows that this
    // script ran.
    test_support::write_file(bin / "zenity", "#!/bin/sh\necho /from/helper\n");
    ::chmod((bin / "zenity").c_str(), 0755);
    // PATH holds this directory alone, so a zenity or kdialog installed on the machine is not
    // found. The script still works because /bin/sh is named in full and echo is built into the
    // shell.
    test_support::ScopedEnv path{"PATH", bin.string()};
    // The helper route gives an error when no display is set. The script opens no window, so the
    // display need not exist.
    test_support::ScopedEnv display{"DISPLAY", ":72"};
    // Tests the optional itself: an error inside an answer would count as true and fail here.
    EXPECT_FALSE(run_portal_dialog({DialogKind::OpenFile, {}, {}, {}, {}}));
    const DialogAnswer folder = WorkerHost::pick_folder();
    ASSERT_TRUE(folder && folder->has_value());
    EXPECT_EQ(folder->value(), "/from/helper");
    // Names a socket that was not created, so connecting fails; the earlier bus still runs but is
    // no longer the one asked.
    test_support::ScopedEnv no_bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "gone").string()};
    EXPECT_FALSE(run_portal_dialog({DialogKind::OpenFile, {}, {}, {}, {}}));
    const DialogAnswer answer = WorkerHost::pick_file(DialogPick{});
    ASSERT_TRUE(answer && answer->has_value());
    EXPECT_EQ(answer->value(), "/from/helper");
}

// Exercises the has_owner question in run_portal_dialog: the call fails with an error reply, and
// only the vanished owner tells a portal that quit from one that refused.
TEST(PortalDialog, APortalThatQuitsBeforeAnsweringTheCallWentAwayAndDidNotRefuse) {
    PrivateSessionBus bus;
    FakePortal portal(bus.address);
    portal.answer(R"({"quit_before_reply": true})");
    const DialogAnswer answer = WorkerHost::pick_folder();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "File dialog: the desktop portal went away before answering");
    // The call did reach the portal, and it was not sent a second time.
    EXPECT_EQ(portal.calls().size(), 1u);
}

TEST(PortalDialog, APortalThatGoesAwayWhileTheDialogIsOpenIsAnError) {
    PrivateSessionBus bus;
    FakePortal portal(bus.address);
    // The 60-second delay keeps the answer from arriving before the portal is killed.
    portal.answer(R"({"response": 0, "uris": ["file:///late"], "delay_ms": 60000})");
    // A second thread is needed because pick_folder blocks this one until the portal is gone.
    std::thread killer([&] {
        std::error_code error;
        // Waits until the call has been recorded. While the file does not exist, file_size sets
        // `error`, which keeps the loop going. It gives up after 1000 rounds of 10 ms, about 10
        // seconds.
        for (int wait = 0; wait < 1000 && (std::filesystem::file_size(portal.record, error) == 0 || error);
             ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // SIGKILL leaves the portal no chance to answer or say goodbye, so the news has to come
        // from the bus, as a name that lost its owner.
        stop(*portal.portal, SIGKILL);
    });
    const DialogAnswer answer = WorkerHost::pick_folder();
    // Joined before the first ASSERT, because a failing one returns, and destroying a thread that
    // is still joinable ends the whole program.
    killer.join();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "File dialog: the desktop portal went away before answering");
}

} // namespace
} // namespace editor::workers
