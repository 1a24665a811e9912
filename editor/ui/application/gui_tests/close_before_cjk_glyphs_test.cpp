// The editor's window closed as soon as it shows, again and again: each time
// before the CJK glyphs, which a worker bakes while the first frames show,
// have joined the atlas (the start-up log names no such step). The worker
// ends with the application, before the window's toolkit context and SDL:
// every run exits with status 0 and leaves no sanitizer report.
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/gui_tests/roll_window.h"
#include "test_support/log_entries.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The start-up steps one run logged, in order.
std::vector<std::string> startup_steps(const fs::path& root) {
    std::vector<std::string> steps;
    for (const nlohmann::json& entry : test_support::log_entries(root / "diagnostics" / "logs")) {
        if (entry.value("target", "") == "velmora::startup" && entry.contains("fields")) {
            steps.push_back(entry.at("fields").value("message", ""));
        }
    }
    return steps;
}

TEST(CloseBeforeCjkGlyphs, TheWindowClosedAtOnceEndsCleanlyEveryTime) {
    constexpr int kRuns = 5;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        test_support::TempDir root;
        std::vector<std::string> env = editor::ui::roll_window::ready_editor_env(root.path());
        std::erase(env, "VELMORA_LOG=off");
        env.push_back("VELMORA_LOG=velmora::startup=debug");
        // Sanitizer reports go to files of their own, which the run must not
        // leave.
        test_support::send_sanitizer_reports(env, root.path());
        test_support::Child editor({test_support::velmora_program()}, env);
        // The close goes as soon as the window exists: the first frame takes
        // it, while the glyphs are still being baked.
        test_support::PendingClose close(editor.pid());
        ASSERT_TRUE(close.send()) << "no editor window to close";
        EXPECT_EQ(editor.wait(), 0);
        EXPECT_EQ(test_support::sanitizer_reports(root.path()), "");
        const std::vector<std::string> steps = startup_steps(root.path());
        EXPECT_NE(std::find(steps.begin(), steps.end(), "first frame presented"), steps.end())
            << ::testing::PrintToString(steps);
        EXPECT_EQ(std::find(steps.begin(), steps.end(), "CJK glyphs added"), steps.end())
            << ::testing::PrintToString(steps);
    }
}

} // namespace
