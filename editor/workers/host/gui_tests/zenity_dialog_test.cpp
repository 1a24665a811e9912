// The real zenity on the test's X server, answered by xdotool as a user
// would: a typed path chosen with Return, and Escape.
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"

#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <thread>

namespace editor::workers {
namespace {

using namespace std::chrono_literals;

struct RealZenity : ::testing::Test {
    test_support::TempDir dir{"velmora-zenity"};
    // No portal: the helper shows the dialog. GTK keeps its settings in memory.
    test_support::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()};
    test_support::ScopedEnv gsettings{"GSETTINGS_BACKEND", "memory"};
    std::string window;

    void SetUp() override {
        ASSERT_TRUE(test_support::require_tool("zenity"));
        ASSERT_TRUE(test_support::require_tool("xdotool"));
    }

    // Waits for zenity's window and gives it the keyboard focus.
    void focus_dialog() {
        const test_support::RunResult found = test_support::run(
            {"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--class", "zenity"});
        window = found.out.substr(0, found.out.find('\n'));
        ASSERT_FALSE(window.empty()) << found.err;
        EXPECT_EQ(test_support::run({"xdotool", "windowfocus", "--sync", window}).status, 0);
        std::this_thread::sleep_for(1s); // the file chooser settles before it takes keys
    }

    void keys(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const test_support::RunResult sent = test_support::run(argv);
        EXPECT_EQ(sent.status, 0) << sent.err;
    }

    // Waits for the dialog's answer; a dialog still open after a minute is
    // closed by killing its own process, so that the test ends.
    template <class T> T finish(std::future<T>& pending) {
        if (pending.wait_for(60s) != std::future_status::ready) {
            ADD_FAILURE() << "the dialog did not close";
            const test_support::RunResult pid = test_support::run({"xdotool", "getwindowpid", window});
            const int zenity = std::atoi(pid.out.c_str());
            if (zenity > 0) {
                ::kill(zenity, SIGKILL);
            }
        }
        return pending.get();
    }
};

TEST_F(RealZenity, ATypedPathIsChosenAndEscapeEndsTheJobCancelled) {
    const std::filesystem::path take = dir / "take one.wav";
    test_support::write_file(take, "RIFF");
    std::future<DialogAnswer> chosen = std::async(std::launch::async, [] {
        return WorkerHost::pick_file(DialogPick::static_filters({{"Reference audio", {"wav", "flac"}}}));
    });
    focus_dialog();
    keys({"key", "ctrl+l"});
    std::this_thread::sleep_for(500ms); // the location field opens
    keys({"type", "--delay", "30", take.string()});
    std::this_thread::sleep_for(500ms); // the field completes what was typed
    keys({"key", "Return"});
    const DialogAnswer answer = finish(chosen);
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(answer->value(), take);

    testing::JobContextFixture job;
    std::future<IoResult> opened =
        std::async(std::launch::async, [&] { return run_io_job(job::OpenProject{}, job.context); });
    focus_dialog();
    keys({"key", "Escape"});
    const IoResult result = finish(opened);
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(result)) << "result kind " << result.index();
}

} // namespace
} // namespace editor::workers
