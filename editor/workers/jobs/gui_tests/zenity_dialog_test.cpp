// The real zenity on the test's X server, answered by xdotool as a user
// would: a typed path chosen with Return, and Escape.
#include "editor/workers/host/worker_host.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"

#include "editor/test_support/send_until.h"
#include "editor/test_support/x11_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>

namespace editor::workers {
namespace {

using namespace std::chrono_literals;

struct RealZenity : ::testing::Test {
    test_support::TempDir dir{"velmora-zenity"};
    // No portal: the helper shows the dialog. GTK keeps its settings in memory.
    test_support::ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (dir / "no-bus").string()};
    test_support::ScopedEnv gsettings{"GSETTINGS_BACKEND", "memory"};
    std::string window;
    std::unique_ptr<test_support::StillWindow> look;

    void SetUp() override {
        ASSERT_TRUE(test_support::require_tool("zenity"));
        ASSERT_TRUE(test_support::require_tool("xdotool"));
    }

    // Waits for zenity's window, gives it the keyboard focus and waits for
    // the file chooser to settle (it takes keys once it has drawn its folder).
    void focus_dialog() {
        const test_support::RunResult found = test_support::run(
            {"timeout", "120", "xdotool", "search", "--sync", "--onlyvisible", "--class", "zenity"});
        window = found.out.substr(0, found.out.find('\n'));
        ASSERT_FALSE(window.empty()) << found.err;
        EXPECT_TRUE(test_support::xdotool({"windowfocus", "--sync", window}));
        look = std::make_unique<test_support::StillWindow>(window, dir.path());
        look->settle("focused", false);
    }

    // Sends keys, once each (typed text must not come twice); with a
    // `step`, waits for the dialog to show what they did and settle.
    void keys(const std::vector<std::string>& args, const std::string& step = "") {
        EXPECT_TRUE(test_support::xdotool(args));
        if (!step.empty()) {
            look->settle(step, true);
        }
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
    keys({"key", "ctrl+l"}, "location_field");               // the location field opens
    keys({"type", "--delay", "30", take.string()}, "typed"); // and completes what was typed
    keys({"key", "Return"});
    const DialogAnswer answer = finish(chosen);
    ASSERT_TRUE(answer) << answer.error().message;
    ASSERT_TRUE(answer->has_value());
    EXPECT_EQ(answer->value(), take);

    testing::JobContextFixture job;
    std::future<IoResult> opened =
        std::async(std::launch::async, [&] { return run_io_job(job::OpenProject{}, job.context); });
    focus_dialog();
    // Escape again until the dialog has answered: a second one finds no
    // dialog.
    EXPECT_TRUE(test_support::send_until(
        [&] {
            return test_support::xdotool({"key", "Escape"});
        },
        [&] { return opened.wait_for(0s) == std::future_status::ready; }, {.again_after = 5s, .limit = 60s}));
    const IoResult result = finish(opened);
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(result)) << "result kind " << result.index();
}

} // namespace
} // namespace editor::workers
