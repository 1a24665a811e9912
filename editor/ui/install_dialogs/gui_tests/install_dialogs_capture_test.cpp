// The model dialog and the runtime dialog in a real window on the X server,
// in English and Vietnamese, over test catalogues: the voice catalogue of
// the dialog's tests with its models folder (one model complete, one in
// part, one in another version, one missing) and the built-in runtime
// catalogue. The pictures are kept in the build folder (captures/) to be
// looked at; Debian's python3 counts the colours that only the dialogs'
// own texts paint (the installed-part green, the link blue, the warning
// amber).
#include "editor/ui/install_dialogs/model_dialog.h"
#include "editor/ui/install_dialogs/runtime_dialog.h"
#include "editor/ui/install_dialogs/tests/dialog_catalog_fixture.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/test_window.h"
#include "editor/ui/theme/palette.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>

namespace editor::ui {
namespace {

namespace fs = std::filesystem;
using settings::UiLanguage;

// One picture: its name and what each of its frames draws.
struct DialogPicture {
    std::string name;
    std::function<void()> draw;
};

// Draws each picture for a few frames, then takes it; the PNG names written.
std::vector<std::string> capture_dialog_pictures(const std::vector<DialogPicture>& pictures,
                                                 std::string_view tag) {
    const fs::path captures = VELMORA_BINARY_DIR "/captures";
    fs::create_directories(captures);
    std::vector<std::string> written;
    std::size_t stage = 0;
    int frames_in_stage = 0;
    bool shot_pending = false;
    ui::WindowOptions options;
    options.title = "install dialogs";
    options.vsync = false;
    options.width = 860;
    options.height = 600;
    const auto run =
        ui::run_window(options, [&](ui::RepaintHandle) -> std::expected<ui::FrameFunction, std::string> {
            if (auto look = test_support::set_up_editor_look(); !look) {
                return std::unexpected(look.error());
            }
            return [&](const ui::FrameInput& input, ui::ViewportCommands& commands) {
                commands.repaint_after = std::chrono::milliseconds(16);
                if (shot_pending) {
                    const std::string name = fmt::format("{}_{}.png", pictures[stage].name, tag);
                    if (const auto saved = test_support::save_screenshot(input, captures / name)) {
                        if (*saved) {
                            written.push_back(name);
                        }
                        shot_pending = false;
                        ++stage;
                        frames_in_stage = 0;
                    }
                }
                if (stage >= pictures.size()) {
                    commands.close = true;
                    return;
                }
                pictures[stage].draw();
                if (!shot_pending && ++frames_in_stage > 4) {
                    commands.screenshot = true;
                    shot_pending = true;
                }
            };
        });
    EXPECT_TRUE(run.has_value()) << run.error();
    return written;
}

// Pixels of `file` painted in `colour` over the white window at half
// coverage or more, as PIL reads them: text is that colour blended over the
// background, p = 255 - a (255 - c), so a pixel counts when one coverage a
// of at least 0.5 explains all three channels.
int pixels_of(const fs::path& file, ui::Rgba8 colour) {
    const test_support::RunResult result = test_support::run_python(
        "import sys\nfrom PIL import Image\nimage = Image.open(sys.argv[1]).convert('RGB')\n"
        "want = tuple(int(v) for v in sys.argv[2:5])\n"
        "key = max(range(3), key=lambda i: 255 - want[i])\n"
        "count = 0\n"
        "for p in image.getdata():\n"
        "    a = (255 - p[key]) / (255 - want[key])\n"
        "    if a >= 0.5 and all(abs(255 - a * (255 - want[i]) - p[i]) <= 6 for i in range(3)):\n"
        "        count += 1\n"
        "print(count)\n",
        {file.string(), std::to_string(colour.r), std::to_string(colour.g), std::to_string(colour.b)});
    EXPECT_EQ(result.status, 0) << result.err;
    return std::atoi(result.out.c_str());
}

void capture_install_dialogs(UiLanguage language, std::string_view tag) {
    test_support::TempDir temp{"velmora-install-dialogs"};
    const fs::path models = temp / "models";
    test::write_dialog_models(models);
    const models::ModelCatalog catalog = test::dialog_catalog();
    const std::string models_directory = models.string();
    const auto runtimes = runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    ASSERT_TRUE(runtimes) << runtimes.error();
    const std::vector<const runtime::RuntimeMetadata*> hosts = runtime::host_runtimes(*runtimes);
    std::string runtime_directory = "/home/singer/.local/share/velmora/runtimes";

    // Complete MIRAL with its terms ticked: both buttons enabled, two links.
    const auto miral = [&] {
        bool open = true;
        ModelDialogState state{.index = 0, .terms_accepted = true, .use_for_voice = true};
        ImGui::SetNextWindowPos(ImVec2(40, 30), ImGuiCond_Always);
        (void)show_model_dialog(open, language, catalog, state,
                                {.name_mode = settings::ModelNameMode::Romanized,
                                 .models_directory = models_directory,
                                 .channel = 2,
                                 .busy = false});
    };
    // NOVA with two of its parts while a task runs, names localized: the
    // spinner, both buttons disabled, one link (its other licence is unknown).
    const auto nova_busy = [&] {
        bool open = true;
        ModelDialogState state{.index = 1, .terms_accepted = false, .use_for_voice = false};
        ImGui::SetNextWindowPos(ImVec2(40, 30), ImGuiCond_Always);
        (void)show_model_dialog(open, language, catalog, state,
                                {.name_mode = settings::ModelNameMode::Localized,
                                 .models_directory = models_directory,
                                 .channel = 0,
                                 .busy = true});
    };
    const auto runtime_dialog = [&](std::size_t chosen, bool busy) {
        return [&, chosen, busy] {
            bool open = true;
            std::size_t index = chosen;
            ImGui::SetNextWindowPos(ImVec2(40, 30), ImGuiCond_Always);
            (void)show_runtime_dialog(hosts, open, index, runtime_directory, busy,
                                      runtime_dialog_text(language));
        };
    };
    // The OpenVINO build chosen with the chooser open, as a click on it
    // leaves it: its popup is opened once, before the window is drawn.
    bool chooser_opened = false;
    const auto chooser_open = [&] {
        if (!chooser_opened) {
            const ImGuiID window = ImHashStr("###velmora_runtime");
            const std::string label = runtime_dialog_text(language).component_label + "##runtime_component";
            ImGui::OpenPopupEx(ImHashStr("##ComboPopup", 0, ImHashStr(label.c_str(), 0, window)));
            chooser_opened = true;
        }
        runtime_dialog(2, false)();
    };
    const std::vector<DialogPicture> pictures = {
        {"model_dialog_complete", miral},
        {"model_dialog_partial_busy", nova_busy},
        {"runtime_dialog_cpu", runtime_dialog(0, false)},
        {"runtime_dialog_cuda_busy", runtime_dialog(1, true)},
        {"runtime_dialog_clamped", runtime_dialog(7, false)}, // 7 shows the last entry
        {"runtime_dialog_chooser_open", chooser_open},
    };
    const std::vector<std::string> written = capture_dialog_pictures(pictures, tag);
    ASSERT_EQ(written.size(), pictures.size());

    const fs::path captures = VELMORA_BINARY_DIR "/captures";
    const ui::Rgba8 installed_green{52, 211, 153};
    const auto file = [&](const char* name) { return captures / fmt::format("{}_{}.png", name, tag); };
    // Four parts installed, against two; the links in blue.
    const int complete_green = pixels_of(file("model_dialog_complete"), installed_green);
    const int partial_green = pixels_of(file("model_dialog_partial_busy"), installed_green);
    EXPECT_GT(partial_green, 40);
    EXPECT_GT(complete_green, partial_green * 3 / 2);
    // Two links against one.
    const int complete_blue = pixels_of(file("model_dialog_complete"), ui::kHyperlink);
    const int partial_blue = pixels_of(file("model_dialog_partial_busy"), ui::kHyperlink);
    EXPECT_GT(partial_blue, 30);
    EXPECT_GT(complete_blue, partial_blue * 3 / 2);
    // The amber warning only for CUDA.
    EXPECT_EQ(pixels_of(file("runtime_dialog_cpu"), ui::kWarningText), 0);
    EXPECT_GT(pixels_of(file("runtime_dialog_cuda_busy"), ui::kWarningText), 40);
    EXPECT_EQ(pixels_of(file("runtime_dialog_clamped"), ui::kWarningText), 0) << "migraphx, the last";
    // The open chooser: its chosen row in the selection fill, which the
    // closed dialog does not paint.
    ImGuiStyle style;
    ui::apply_light_theme(style);
    const ImVec4 fill = style.Colors[ImGuiCol_Header];
    const auto over_white = [&](float channel) {
        return static_cast<std::uint8_t>(std::lround(255.0f - fill.w * (255.0f - channel * 255.0f)));
    };
    const ui::Rgba8 selection{over_white(fill.x), over_white(fill.y), over_white(fill.z)};
    EXPECT_GT(pixels_of(file("runtime_dialog_chooser_open"), selection), 1000);
    EXPECT_EQ(pixels_of(file("runtime_dialog_cpu"), selection), 0);
}

TEST(InstallDialogsCapture, ModelAndRuntimeDialogsInBothLanguages) {
    capture_install_dialogs(UiLanguage::English, "en-US");
    capture_install_dialogs(UiLanguage::Vietnamese, "vi-VN");
}

} // namespace
} // namespace editor::ui
