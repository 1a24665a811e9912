// The editor started with hostile plug-in packages in its plugins folder: one
// whose bundle stringifies an array nested 100,000 deep (it crashed the
// editor at every start, in the describe handshake of the registry), one
// whose bundle runs a catastrophic regular expression (it held the GUI thread
// for minutes) and one that names a 2 GiB guest file six times (the editor
// read each name's copy into memory and died of it). The editor draws its
// window, stays up and closes normally; its log names each package and its
// error.
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "test_support/file_writes.h"
#include "test_support/log_entries.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fmt/format.h>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void write_hook_package(const fs::path& dir, std::string_view id, std::string_view attack,
                        std::string_view fs_table = "") {
    fs::create_directories(dir);
    test_support::write_file(
        dir / "plugin.toml",
        fmt::format("id = \"{}\"\nname = \"Hostile\"\nrole = \"hook\"\nstage = \"post_pitch\"\n"
                    "enabled_by_default = true\n{}",
                    id, fs_table));
    test_support::write_file(
        dir / "plugin.iife.js",
        fmt::format("{}\nplugin({{id: \"{}\", role: \"hook\", stage: \"post_pitch\", postPitch() {{}}}});\n",
                    attack, id));
}

TEST(HostilePackagesWindow, TheEditorDrawsItsWindowStaysUpAndLogsEachPackage) {
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    const fs::path deep = root / "plugins" / "deep-stringify";
    const fs::path regex = root / "plugins" / "catastrophic-regex";
    write_hook_package(deep, "hook.deep",
                       "JSON.stringify((() => { let a = []; for (let i = 0; i < 100000; i++) a = [a]; "
                       "return a; })());");
    write_hook_package(regex, "hook.regex", "/^(a+)+$/.test(\"a\".repeat(32) + \"!\");");
    const fs::path huge = root / "plugins" / "huge-guest";
    write_hook_package(huge, "hook.huge", "",
                       "[fs]\na = \"big.bin\"\nb = \"big.bin\"\nc = \"big.bin\"\nd = \"big.bin\"\n"
                       "e = \"big.bin\"\nf = \"big.bin\"\n");
    test_support::make_sparse_file(huge / "big.bin", std::uint64_t{2} << 30);

    const fs::path err_file = root / "stderr.txt";
    std::vector<std::string> env = test_support::portable_env(root.path());
    env.push_back("VELMORA_LOG=plugin-loader=warn");
    const auto started = Clock::now();
    test_support::Child editor(test_support::with_stderr_to(err_file, {test_support::velmora_program()}),
                               env);
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u) << test_support::read_file(err_file);

    // It draws: a capture of the window holds the editor's frame, not the
    // black of a window not drawn yet. The start-up describes every package
    // before the first frame (twice: the language discovery of the settings
    // builds the registry, then the plug-ins' reload builds it again), and
    // the regex package holds each describe for its 10 s limit.
    const fs::path png = root / "window.png";
    int colours = 0;
    double seconds_to_frame = 0;
    while (colours <= 8 && seconds_to_frame < 300) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        seconds_to_frame = std::chrono::duration<double>(Clock::now() - started).count();
        const auto captured =
            test_support::run({"import", "-window", fmt::format("{:#x}", window), png.string()});
        ASSERT_EQ(captured.status, 0) << captured.err;
        const auto counted =
            test_support::run_python("import sys\nfrom PIL import "
                                     "Image\nprint(len(Image.open(sys.argv[1]).convert('RGB').getcolors(1 << "
                                     "24)))\n",
                                     {png.string()});
        ASSERT_EQ(counted.status, 0) << counted.err;
        colours = std::stoi(counted.out);
    }
    EXPECT_GT(colours, 8) << "no frame drawn after " << seconds_to_frame << " s";
    const test_support::PngInfo info = test_support::read_png(png);
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.width, 1280);
    EXPECT_EQ(info.height, 800);
    std::printf("first frame after %.1f s\n", seconds_to_frame);

    // Still up: it answers the close button and ends normally.
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0) << test_support::read_file(err_file);

    // (Two registry builds at start-up may each log them.)
    const std::vector<std::string> warnings =
        test_support::logged_messages(root / "diagnostics" / "logs", "plugin-loader", "WARN");
    ASSERT_EQ(warnings.size(), 3u) << ::testing::PrintToString(warnings);
    // Sorted by folder: "catastrophic-regex" first.
    EXPECT_TRUE(warnings[0].starts_with("plugin describe failed " + regex.string() +
                                        ": plugin QuickJS bundle: interrupted"))
        << warnings[0];
    EXPECT_TRUE(warnings[1].starts_with("plugin describe failed " + deep.string() +
                                        ": plugin QuickJS bundle: stack overflow"))
        << warnings[1];
    EXPECT_EQ(warnings[2],
              "read plugin `hook.huge` file `a` at " + fs::canonical(huge / "big.bin").string() +
                  ": file is 2147483648 bytes, over the 268435456-byte limit for one guest file");
}

} // namespace
