// The editor's window on an X server (each test program runs under
// xvfb-run): first-frame captures, the window's identity, and the Vulkan
// renderer with its fallback to OpenGL.
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>

namespace {

using test_support::RunOptions;
using test_support::RunResult;

// Options for a run whose portable environment is built from `root`. Entries of `extra` come last,
// after the log switch. The capture tests compare stderr whole, so one more line there would fail
// them.
RunOptions in(const std::filesystem::path& root, std::vector<std::string> extra = {}) {
    RunOptions options;
    options.extra_env = test_support::portable_env(root);
    options.extra_env.push_back("VELMORA_LOG=off");
    options.extra_env.insert(options.extra_env.end(), extra.begin(), extra.end());
    return options;
}

// Judges the file twice: pngcheck must accept it and report its size and pixel format, and
// read_png must give no error and the mode RGBA. The ASSERT leaves this helper only, so the
// calling test goes on after it.
void expect_rgba_1280x800(const std::filesystem::path& png) {
    ASSERT_TRUE(test_support::require_tool("pngcheck"));
    const RunResult check = test_support::run({"pngcheck", png.string()});
    EXPECT_EQ(check.status, 0) << check.out;
    EXPECT_NE(check.out.find("(1280x800, 32-bit RGB+alpha, non-interlaced"), std::string::npos) << check.out;
    const test_support::PngInfo info = test_support::read_png(png);
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.mode, "RGBA");
}

// Nothing closes the window from outside here: the program has to write its capture and end with
// status 0 on its own. Each case gets a fresh folder, so no settings or picture carry over.
TEST(WindowCapture, EndsByItselfWithTheWrittenLineAndAnRgbaPng) {
    struct Case {
        std::string name;
        std::string settings; // settings.ron text; empty: none
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"plan fixture", "", {"--debug-capture-mode=plan"}},
        {"reactive", "(run_mode: Reactive)", {"--debug-capture-mode=timing"}},
        {"vulkan settings", "(renderer: Vulkan, present_mode: Fifo)", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root;
        if (!c.settings.empty()) {
            std::filesystem::create_directories(root / "config");
            test_support::write_file(root / "config" / "settings.ron", c.settings);
        }
        const auto png = root / "c.png";
        std::vector<std::string> args = {"--debug-capture-screen=" + png.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = test_support::run_velmora(args, in(root.path()));
        EXPECT_EQ(result.status, 0) << result.err;
        // Compared whole, so the Vulkan case also fails if the notice of a fallback to OpenGL is
        // printed.
        EXPECT_EQ(result.err, "velmora: debug screen capture written to " + png.string() + "\n");
        expect_rgba_1280x800(png);
        // The settings file was read, not set aside as unreadable.
        EXPECT_FALSE(std::filesystem::exists(root / "config" / "settings.ron.bad"));
    }
}

// A capture that fails is not a failed run: the status stays 0 and only stderr tells of it.
TEST(WindowCapture, MissingFolderFailsAndStillClosesExistingFileIsReplaced) {
    test_support::TempDir root;
    const auto missing = root / "no" / "c.png";
    RunResult result =
        test_support::run_velmora({"--debug-capture-screen=" + missing.string()}, in(root.path()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "velmora: debug screen capture failed: No such file or directory (os error 2)\n");
    // The program must not create the folder it was pointed to.
    EXPECT_FALSE(std::filesystem::exists(root / "no"));

    const auto existing = root / "old.png";
    // 3 << 20 is 3,145,728 bytes. Writing over the start of the old file without cutting it would
    // keep that length, so a smaller file shows that the old content is gone. The pixels alone are
    // 1280 * 800 * 4 = 4,096,000 bytes, so the size check also counts on the PNG's compression.
    test_support::write_file(existing, std::string(3 << 20, 'z'));
    result = test_support::run_velmora({"--debug-capture-screen=" + existing.string()}, in(root.path()));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_LT(std::filesystem::file_size(existing), 3u << 20);
    expect_rgba_1280x800(existing);
}

// Starts the editor without a capture, so that its window stays open.
struct OpenEditor {
    // `args` follow the program's name. stderr goes to a file under `root`, so err() can be asked
    // while the child runs as well as after its end.
    explicit OpenEditor(const std::filesystem::path& root, std::vector<std::string> args = {},
                        std::vector<std::string> env = {})
        : err_file(root / "stderr.txt") {
        std::vector<std::string> argv = {test_support::velmora_program()};
        argv.insert(argv.end(), args.begin(), args.end());
        argv = test_support::with_stderr_to(err_file, argv);
        // The returned vector lives until the loop ends, so its strings can be moved out.
        for (std::string& entry : test_support::portable_env(root)) {
            env.push_back(std::move(entry));
        }
        env.push_back("VELMORA_LOG=off");
        child = std::make_unique<test_support::Child>(argv, env);
    }
    std::string err() const { return test_support::read_file(err_file); }

    std::filesystem::path err_file;
    std::unique_ptr<test_support::Child> child;
};

TEST(MainWindow, ClassIconAndCloseButton) {
    ASSERT_TRUE(test_support::require_tool("xprop"));
    // Declared before the editor, so that the folder is removed after the editor's child handle is
    // gone.
    test_support::TempDir root;
    OpenEditor editor(root.path());
    ASSERT_TRUE(editor.child->started());
    const unsigned long window = test_support::wait_for_window(editor.child->pid());
    ASSERT_NE(window, 0u) << editor.err();
    // An icon of 256 x 256 holds 65,536 values of four bytes, 262,144 bytes in all; -len lets
    // xprop read that far into a property.
    const std::string props =
        test_support::xprop(window, {"-len", "1000000", "WM_CLASS", "_NET_WM_ICON", "WM_NAME"});
    EXPECT_NE(props.find("WM_CLASS(STRING) = \"velmora\", \"velmora\""), std::string::npos)
        << props.substr(0, 400);
    EXPECT_NE(props.find("Icon (256 x 256)"), std::string::npos);
    // Only the fixed start of the title is compared.
    EXPECT_NE(props.find("WM_NAME(STRING) = \"Velmora - "), std::string::npos);
    // The close button's message ends the program normally.
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.child->wait(), 0) << editor.err();
}

// Runs the same command with and without a usable Vulkan driver. Either way a window must appear
// and closing it must end the program with status 0; the mapped libraries and stderr tell which
// renderer was used.
TEST(MainWindow, VulkanStartsOnLavapipeAndFallsBackToOpenGl) {
    struct Case {
        std::string name;
        std::vector<std::string> env;
        bool falls_back;
    };
    // VK_ICD_FILENAMES replaces the Vulkan loader's own search for drivers, so naming an absent
    // file leaves it none.
    const Case cases[] = {
        {"lavapipe", {}, false},
        {"missing driver file", {"VK_ICD_FILENAMES=/nonexistent/icd.json"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root;
        OpenEditor editor(root.path(), {"--renderer=vulkan", "project.velmora"}, c.env);
        const unsigned long window = test_support::wait_for_window(editor.child->pid());
        ASSERT_NE(window, 0u) << editor.err();
        // Lavapipe, Mesa's Vulkan driver, is loaded only when Vulkan draws.
        const std::string maps =
            test_support::read_file("/proc/" + std::to_string(editor.child->pid()) + "/maps");
        // The map is read before the window is closed, as it goes away with the process.
        EXPECT_EQ(maps.find("libvulkan_lvp.so") != std::string::npos, !c.falls_back);
        ASSERT_TRUE(test_support::close_dropping_edits(window));
        EXPECT_EQ(editor.child->wait(), 0);
        // Read after the child has ended, so that the text is complete.
        const std::string err = editor.err();
        if (c.falls_back) {
            EXPECT_TRUE(err.starts_with("velmora: the Vulkan renderer failed to start (")) << err;
            EXPECT_NE(err.find("; retrying with OpenGL. For a stable diagnostic run use --renderer=opengl\n"),
                      std::string::npos)
                << err;
            // One newline: the notice is a single line and nothing follows it.
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        } else {
            EXPECT_EQ(err, "");
        }
    }
}

} // namespace
