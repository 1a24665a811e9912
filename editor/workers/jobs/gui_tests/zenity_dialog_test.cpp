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
#include <cstdlib>
#include <filesystem>
#include <future>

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

    // Waits for zenity's window, gives it the keyboard focus and waits for
    // the file chooser to settle (it takes keys once it has drawn its folder).
    void focus_dialog() {
        const test_support::RunResult found = test_support::run(
            {"timeout", "30", "xdotool", "search", "--sync", "--onlyvisible", "--class", "zenity"});
        window = found.out.substr(0, found.out.find('\n'));
        ASSERT_FALSE(window.empty()) << found.err;
        EXPECT_EQ(test_support::run({"xdotool", "windowfocus", "--sync", window}).status, 0);
        settle("focused", false);
    }

    // Sends keys; with a `step`, waits for the dialog to show what they did
    // and settle.
    void keys(const std::vector<std::string>& args, const std::string& step = "") {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const test_support::RunResult sent = test_support::run(argv);
        EXPECT_EQ(sent.status, 0) << sent.err;
        if (!step.empty()) {
            settle(step, true);
        }
    }

    // Takes pictures of the dialog until two in a row differ in no more
    // pixels than a blinking text cursor covers, and (with `changed`) the
    // last differs from the settled picture before by more than that; a
    // minute at most.
    void settle(const std::string& step, bool changed) {
        namespace fs = std::filesystem;
        const fs::path before = dir / (step + "_before.png");
        const fs::path now = dir / (step + ".png");
        const fs::path settled = dir / "settled.png";
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        bool first = true;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!first) {
                fs::copy_file(now, before, fs::copy_options::overwrite_existing);
            }
            if (test_support::run({"import", "-window", window, now.string()}).status != 0) {
                first = true;
                continue;
            }
            const bool still = !first && pixels_apart(before, now) <= kCursorPixels;
            first = false;
            if (still && (!changed || pixels_apart(settled, now) > kCursorPixels)) {
                fs::copy_file(now, settled, fs::copy_options::overwrite_existing);
                return;
            }
        }
        ADD_FAILURE() << "the dialog did not settle after " << step;
    }

    // The number of pixels two pictures differ in, as PIL reads them (all
    // of them when one is missing or the sizes differ).
    static int pixels_apart(const std::filesystem::path& a, const std::filesystem::path& b) {
        const test_support::RunResult counted = test_support::run_python(
            "import os, sys\n"
            "from PIL import Image, ImageChops\n"
            "if not os.path.exists(sys.argv[1]):\n"
            "    print(10**9)\n"
            "    sys.exit(0)\n"
            "x = Image.open(sys.argv[1]).convert('RGB')\n"
            "y = Image.open(sys.argv[2]).convert('RGB')\n"
            "if x.size != y.size:\n"
            "    print(10**9)\n"
            "    sys.exit(0)\n"
            "print(sum(1 for p in ImageChops.difference(x, y).getdata() if p != (0, 0, 0)))\n",
            {a.string(), b.string()});
        EXPECT_EQ(counted.status, 0) << counted.err;
        return std::atoi(counted.out.c_str());
    }

    // A text cursor's pixels: a line a font high, smoothed.
    static constexpr int kCursorPixels = 80;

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
    keys({"key", "Escape"});
    const IoResult result = finish(opened);
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(result)) << "result kind " << result.index();
}

} // namespace
} // namespace editor::workers
