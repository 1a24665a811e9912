// The plug-ins window and the unsaved-changes guard in a real window on the
// X server, in English and Vietnamese: the plug-ins window over real
// packages (rows, a hook time, check messages, load diagnostics), then the
// guard asking about quitting and then saving. The pictures are kept in the
// build folder (captures/) to be looked at.
#include "editor/plugins/store/plugin_registry.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/shell/plugins/plugins_dialog.h"
#include "editor/ui/shell/unsaved/unsaved_dialog.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace editor::ui {
namespace {

namespace fs = std::filesystem;

// Indexed by the capture stage, so the order must match stages 0 to 2 below.
constexpr const char* kShellCaptureNames[] = {"plugins_dialog", "unsaved_guard_asking",
                                              "unsaved_guard_saving"};

// Runs the whole series for one language in a window of its own. Each stage draws its dialogs for
// a few frames, asks for a screenshot, saves it once it arrives and moves on; the tag goes into
// the file names, so the two languages do not overwrite each other's pictures.
void capture_shell_dialogs(settings::UiLanguage language, std::string_view tag) {
    const fs::path captures = VELMORA_BINARY_DIR "/captures";
    fs::create_directories(captures);
    test_support::TempDir temp{"velmora-shell-capture"};
    AppPaths paths;
    paths.data_dir = temp / "data";
    paths.config_dir = temp / "config";
    const fs::path packages = fs::path(VELMORA_SOURCE_DIR) / "editor/plugins/store/tests/data/packages";
    fs::create_directories(paths.data_dir / "plugins");
    for (const char* name : {"lang-vi", "lang-en", "hook-smooth", "importer", "disabled", "bad-manifest",
                             "id-mismatch", "throws-error"}) {
        // The packages are copied because the update table is appended to two of the manifests
        // below, which must not touch the source tree.
        fs::copy(packages / name, paths.data_dir / "plugins" / name, fs::copy_options::recursive);
    }
    // Two packages take updates: their rows get Check and Update buttons.
    for (const char* name : {"lang-vi", "importer"}) {
        std::ofstream(paths.data_dir / "plugins" / name / "plugin.toml", std::ios::app)
            << "[update]\nmetadata_url = \"http://127.0.0.1:9/m\"\n";
    }
    shell::PluginsUiState state;
    state.reload(paths);
    // Three of the eight packages are expected to give a load warning, which fills the diagnostics
    // part of the window. A failure here ends this language's run, while the calling test goes on.
    ASSERT_EQ(state.current().warnings.size(), 3u);
    // The results are put in by hand, so the rows show one available update and one error without
    // any check being run. The keys are package ids, not folder names.
    state.update_checks.insert_or_assign(
        "lang.vi.core",
        i18n::UiMessage("plugins-update-available").with("local", "1.0.0").with("remote", "1.1.0"));
    state.update_checks.insert_or_assign(
        "import.demo",
        i18n::UiMessage("plugins-error").with("error", "HTTP http://127.0.0.1:9/m: connection refused"));
    // This time appears in the row as "7.5ms" and in its hover text as 7.50.
    const PluginHookTimings timings{{"hook.smooth", 7.5}};

    std::vector<std::string> written;
    int stage = 0; // 0: plug-ins; 1: guard asking; 2: guard saving; 3: done
    int frames_in_stage = 0;
    bool shot_pending = false;
    WindowOptions options;
    options.title = "shell dialogs";
    options.vsync = false;
    // The callbacks hold references to the locals above, which therefore have to outlive the
    // window's run.
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            // No input arrives in this window, so each frame has to ask for the next one.
            commands.repaint_after = std::chrono::milliseconds(16);
            if (shot_pending) {
                const std::string name = fmt::format("{}_{}.png", kShellCaptureNames[stage], tag);
                // A screenshot requested in one frame comes with the input of a later one. Until
                // then this result is empty and the same stage is drawn again.
                if (const auto saved = test_support::save_screenshot(input, captures / name)) {
                    // A picture that could not be saved still moves the stage on, so the window
                    // closes in the end and the count after the run reports the failure.
                    if (*saved) {
                        written.push_back(name);
                    }
                    shot_pending = false;
                    ++stage;
                    frames_in_stage = 0;
                }
            }
            // Tested before drawing, so the name table is never read with stage 3.
            if (stage >= 3) {
                commands.close = true;
                return;
            }
            // The three flags start afresh on each frame and nothing acts on them here.
            bool reload_requested = false;
            bool plugins_changed = false;
            bool open = true;
            ImGui::SetNextWindowPos(ImVec2(40, 40), ImGuiCond_Always);
            show_plugins_dialog(language, state, paths, timings, reload_requested, plugins_changed, open);
            // The guard is drawn over the plug-ins window from stage 1 on; stage 2 shows it in its
            // saving form.
            if (stage >= 1) {
                (void)show_unsaved_dialog(language, AppAction::Quit, stage == 2);
            }
            // The fifth frame of a stage asks for the picture, which gives the layout time to
            // settle. While a picture is pending the counter stands still and no second request is
            // made.
            if (!shot_pending && ++frames_in_stage > 4) {
                commands.screenshot = true;
                shot_pending = true;
            }
        };
    });
    ASSERT_TRUE(run.has_value()) << run.error();
    // Three pictures for each language, such as plugins_dialog_en-US.png.
    EXPECT_EQ(written.size(), 3u);
}

TEST(ShellDialogsCapture, PluginsWindowAndUnsavedGuardInBothLanguages) {
    capture_shell_dialogs(settings::UiLanguage::English, "en-US");
    capture_shell_dialogs(settings::UiLanguage::Vietnamese, "vi-VN");
}

} // namespace
} // namespace editor::ui
