// The five pages of the first-run wizard in a real window on the X server,
// over test catalogues and a temporary models folder: the read-me, the
// agreement ticked, the runtime page with the CUDA build chosen and a
// runtime ready, the voices page with installed, downloadable and pending
// models, the licence links and the busy line, and the last page with an
// error under it; the voices and runtime pages once more in Vietnamese. The
// built-in runtime builds list no size or digest yet, so the runtime page
// says their download details are not published and offers no download.
// The pictures are kept in the build folder (captures/) to be looked at.
#include "editor/setup/tests/setup_test_catalogs.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/setup/setup_wizard.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>

namespace editor::ui {
namespace {

using setup::initial_setup_state;
using setup::readiness;
using setup::SetupContext;
using setup::SetupFrameResult;
using setup::SetupReadiness;
using setup::SetupState;
using setup::SetupStep;

namespace fs = std::filesystem;

struct WizardShot {
    const char* name;
    SetupStep step;
    settings::UiLanguage language = settings::UiLanguage::English;
};

TEST(SetupWizardCapture, FivePagesOverTestCatalogues) {
    const fs::path captures = VELMORA_BINARY_DIR "/captures";
    fs::create_directories(captures);
    test_support::TempDir root{"velmora-setup-capture"};
    settings::AppSettings settings = settings::AppSettings::defaults_for(1, root.path());
    const runtime::RuntimeCatalog runtimes = setup::setup_test::builtin_runtimes();
    const models::ModelCatalog voices = setup::setup_test::test_voices();
    setup::setup_test::install_test_model(fs::path(settings.models_directory) / "INST", "1.0.0");

    const WizardShot shots[] = {
        {"setup_welcome", SetupStep::Welcome},
        {"setup_eula", SetupStep::Eula},
        {"setup_runtime", SetupStep::Runtime},
        {"setup_voices", SetupStep::Voices},
        {"setup_ready", SetupStep::Ready},
        {"setup_voices_vi", SetupStep::Voices, settings::UiLanguage::Vietnamese},
        {"setup_runtime_vi", SetupStep::Runtime, settings::UiLanguage::Vietnamese},
    };
    SetupState state = initial_setup_state(voices);
    state.eula_accepted = true;
    state.runtime_index = 1; // the CUDA build: its warning shows
    state.selected_models = {"ALPHA", "BETA", "INST"};
    SetupReadiness ready;

    std::vector<std::string> written;
    std::size_t stage = 0;
    int frames_in_stage = 0;
    bool shot_pending = false;
    ui::WindowOptions options;
    options.title = "setup wizard";
    options.width = 720;
    options.height = 600;
    options.vsync = false;
    const auto run =
        ui::run_window(options, [&](ui::RepaintHandle) -> std::expected<ui::FrameFunction, std::string> {
            if (auto look = test_support::set_up_editor_look(); !look) {
                return std::unexpected(look.error());
            }
            return [&](const ui::FrameInput& input, ui::ViewportCommands& commands) {
                commands.repaint_after = std::chrono::milliseconds(16);
                if (shot_pending) {
                    const std::string name = fmt::format("{}.png", shots[stage].name);
                    if (const auto saved = test_support::save_screenshot(input, captures / name)) {
                        if (*saved) {
                            written.push_back(name);
                        }
                        shot_pending = false;
                        ++stage;
                        frames_in_stage = 0;
                    }
                }
                if (stage >= std::size(shots)) {
                    commands.close = true;
                    return;
                }
                const WizardShot& shot = shots[stage];
                state.step = shot.step;
                settings.language = shot.language;
                const bool voices_page = shot.step == SetupStep::Voices;
                const bool last_page = shot.step == SetupStep::Ready;
                ready.runtime_library = shot.step >= SetupStep::Runtime
                                            ? std::optional(fs::path(settings.runtime_directory) /
                                                            "onnxruntime-gpu/libonnxruntime.so")
                                            : std::nullopt;
                ready.model_path =
                    last_page ? std::optional(fs::path(settings.models_directory) / "INST") : std::nullopt;
                state.voice_terms_accepted = voices_page;
                state.error = last_page
                                  ? std::optional<std::string>("Setup is incomplete; both runtime and model "
                                                               "are required.")
                                  : std::nullopt;
                bool open = true;
                ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Always);
                const SetupFrameResult result = show_setup_wizard(
                    open, state,
                    SetupContext{.settings = settings,
                                 .readiness = ready,
                                 .runtimes = runtimes,
                                 .voices = voices,
                                 .busy = voices_page,
                                 .install_busy = voices_page,
                                 .status = voices_page ? "Downloading and verifying ALPHA..." : "",
                                 .portable = false});
                EXPECT_FALSE(result.action);
                EXPECT_TRUE(open);
                if (!shot_pending && ++frames_in_stage > 4) {
                    commands.screenshot = true;
                    shot_pending = true;
                }
            };
        });
    ASSERT_TRUE(run.has_value()) << run.error();
    EXPECT_EQ(written.size(), std::size(shots));
}

} // namespace
} // namespace editor::ui
