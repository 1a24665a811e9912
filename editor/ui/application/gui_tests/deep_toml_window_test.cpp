// The editor started with a plug-in's "plugin.toml" and the default voice's
// "info.toml" each holding a table header nested 100,000 deep. toml++ used to
// recurse through such a header until the stack ran out, and the editor died
// at every start. Now the editor draws its window, the plug-in is listed as
// failed with the parse error, the voice reads as not installed (so the setup
// opens over the window, as for any voice whose description does not read),
// and the editor closes normally.
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/setup/gui_tests/editor_screen.h"
#include "test_support/log_entries.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using editor::ui::wizard_test::EditorScreen;
using editor::ui::wizard_test::ScreenLook;

TEST(DeepTomlWindow, APluginAndAVoiceNestedTooDeeplyAreReadAsBrokenFiles) {
    ASSERT_TRUE(test_support::require_tool("import"));
    test_support::TempDir root;
    test_support::make_render_ready(root.path());
    std::string deep = "[t";
    for (int i = 1; i < 100000; ++i) {
        deep += ".t";
    }
    deep += "]\nx = 1\n";
    const fs::path voice_info = root / "models" / "TONE" / "info.toml";
    test_support::write_file(voice_info, deep);
    const fs::path manifest = root / "plugins" / "deep" / "plugin.toml";
    fs::create_directories(manifest.parent_path());
    test_support::write_file(
        manifest, "id = \"hook.deep\"\nname = \"Deep\"\nrole = \"hook\"\nstage = \"post_pitch\"\n" + deep);

    const fs::path err_file = root / "stderr.txt";
    std::vector<std::string> env = test_support::portable_env(root.path());
    env.push_back("VELMORA_LOG=plugin-loader=warn");
    test_support::Child editor(test_support::with_stderr_to(err_file, {test_support::velmora_program()}),
                               env);
    ASSERT_TRUE(editor.started());
    const unsigned long window = test_support::wait_for_window(editor.pid());
    ASSERT_NE(window, 0u) << test_support::read_file(err_file);

    // It draws, with the setup over the window: the voice is not installed.
    EditorScreen screen(window, root.path(), "deep_toml_");
    ScreenLook seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (!(seen = screen.look("start")).wizard && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_GT(seen.painted_percent, 50) << seen.text;
    EXPECT_TRUE(seen.wizard.has_value()) << seen.text;

    // Still up: it answers the close button and ends normally.
    ASSERT_TRUE(test_support::close_dropping_edits(window));
    EXPECT_EQ(editor.wait(), 0) << test_support::read_file(err_file).substr(0, 4000);

    // (Two registry builds at start-up may each log it.)
    const std::vector<std::string> warnings =
        test_support::logged_messages(root / "diagnostics" / "logs", "plugin-loader", "WARN");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("manifest parse error " + manifest.string() +
                                        ": plugin.toml: TOML parse error at line 5, column 258\n"))
        << warnings[0].substr(0, 300);
    EXPECT_TRUE(warnings[0].ends_with("\nexceeded maximum nesting depth of 128"))
        << warnings[0].substr(0, 300);
    // Of the header's line of 200,000 characters, a short excerpt.
    EXPECT_LT(warnings[0].size(), 600u) << warnings[0].substr(0, 300);
}

} // namespace
