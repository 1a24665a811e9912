// The plug-ins read at start-up, on an X server: a package whose describe
// step never ends (its bundle loops) is stopped by the 10 s script limit
// once, its warning is logged once, and the window draws its first frame
// after that one limit, not after one per reading of the plug-ins.
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace editor::ui::startup_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kScriptLimit = std::chrono::seconds(10);

std::string window_name(unsigned long window) {
    std::string name = test_support::run({"xdotool", "getwindowname", std::to_string(window)}).out;
    while (!name.empty() && name.back() == '\n') {
        name.pop_back();
    }
    return name;
}

// Starts the editor on the portable data folder `root` and waits for its
// first frame, which names the demo song in the window's title; the time
// from the start to that frame, and what the editor wrote on its standard
// output until it was closed.
struct Started {
    Clock::duration first_frame{};
    std::string out;
};

Started start_and_close(const fs::path& root) {
    Started started;
    const auto start = Clock::now();
    // Warnings of every target logged: the package loader's too.
    std::vector<std::string> env = test_support::portable_env(root);
    env.push_back("VELMORA_LOG=warn");
    test_support::Child editor({test_support::velmora_program()}, env);
    EXPECT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    EXPECT_NE(window, 0u);
    const auto deadline = start + std::chrono::seconds(120);
    while (window != 0 && window_name(window) != "Velmora - Soprano" && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    started.first_frame = Clock::now() - start;
    EXPECT_EQ(window != 0 ? window_name(window) : "", "Velmora - Soprano");
    if (window != 0) {
        EXPECT_TRUE(test_support::close_dropping_edits(window));
    }
    started.out = editor.read_all_stdout();
    EXPECT_EQ(editor.wait(), 0);
    return started;
}

int count(const std::string& text, const std::string& needle) {
    int found = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) {
        ++found;
    }
    return found;
}

// How often `needle` occurs in the log files (zstd frames) under `folder`,
// as the zstd tool reads them.
int count_in_logs(const fs::path& folder, const std::string& needle) {
    int found = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path().string().ends_with(".log.zst")) {
            const test_support::RunResult text = test_support::run({"zstd", "-dcq", entry.path().string()});
            EXPECT_EQ(text.status, 0) << entry.path() << ": " << text.err;
            found += count(text.out, needle);
        }
    }
    return found;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

TEST(StartUpPlugins, APackageWhoseDescribeNeverEndsHoldsTheFirstFrameForOneLimit) {
    for (const char* tool : {"xdotool", "zstd"}) {
        ASSERT_TRUE(test_support::require_tool(tool));
    }
    const test_support::TempDir plain;
    const test_support::TempDir root;
    const fs::path package = root / "plugins" / "hook.slow";
    fs::create_directories(package);
    test_support::write_file(package / "plugin.toml", "id = \"hook.slow\"\nrole = \"hook\"\n"
                                                      "stage = \"post_pitch\"\nenabled_by_default = true\n");
    test_support::write_file(package / "plugin.iife.js", "\"use strict\";\n"
                                                         "console.log(\"describing hook.slow\");\n"
                                                         "for (;;) {}\n");
    // The same start without the package, beside it and so under the same
    // load, for what the rest of start-up takes on this machine now.
    std::future<Started> plain_start = std::async(std::launch::async, start_and_close, plain.path());
    const Started slow = start_and_close(root.path());
    const Started baseline = plain_start.get();

    // Described once (the bundle's first line printed on standard output),
    // stopped by the limit once, warned of once in the log.
    EXPECT_EQ(count(slow.out, "describing hook.slow"), 1) << slow.out;
    EXPECT_EQ(count_in_logs(root / "diagnostics" / "logs", "plugin describe failed"), 1);

    // The first frame waits for the one limit and not for a second one.
    EXPECT_GE(slow.first_frame, kScriptLimit);
    EXPECT_LT(slow.first_frame - baseline.first_frame, 2 * kScriptLimit)
        << "first frame after " << seconds(slow.first_frame) << " s, without the package after "
        << seconds(baseline.first_frame) << " s";
    std::fprintf(stderr, "first frame: %.1f s with the package, %.1f s without\n", seconds(slow.first_frame),
                 seconds(baseline.first_frame));
}

} // namespace
} // namespace editor::ui::startup_test
