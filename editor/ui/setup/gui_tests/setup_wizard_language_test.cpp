// The first-run wizard's words in a real window on the X server, in
// Vietnamese and in English, read back from what the window drew: the
// read-me (scrolled to its end with the mouse wheel through xdotool, as a
// user reads it) names the welcome page's left button by the text it shows,
// the user agreement is in the UI language, and the runtime and last pages
// call the runtime by one word of that language. The pictures are kept in the
// build folder (captures/) to be looked at.
#include "editor/setup/tests/setup_test_catalogs.h"
#include "editor/test_support/send_until.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/platform/png_file.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/setup/setup_wizard.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/test_support/test_window.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>
#include <variant>

namespace editor::ui {
namespace {

using setup::initial_setup_state;
using setup::readiness;
using setup::SetupContext;
using setup::SetupReadiness;
using setup::SetupState;
using setup::SetupStep;

namespace fs = std::filesystem;
using settings::UiLanguage;

// The text as read back from the window: without spaces, and without line
// breaks, since a wrapped paragraph breaks wherever the width ends.
std::string as_drawn(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != ' ' && c != '\n') {
            out += c;
        }
    }
    return out;
}

// What the wizard's window and the scroll areas inside it drew in this frame
// so far, as `drawn` gives it.
std::string wizard_text() {
    std::string text;
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (window->Active && window->RootWindow != nullptr &&
            std::string_view(window->RootWindow->Name).ends_with("###velmora_setup")) {
            text += test_support::drawn_text(*window->DrawList, *ImGui::GetIO().Fonts);
        }
    }
    return as_drawn(text);
}

// The read-me's scroll area, when the wizard shows it.
ImGuiWindow* readme_area() {
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (window->Active &&
            std::string_view(window->Name).find("velmora_setup_readme") != std::string::npos) {
            return window;
        }
    }
    return nullptr;
}

struct Page {
    SetupStep step;
    UiLanguage language;
};

constexpr Page kPages[] = {
    {SetupStep::Welcome, UiLanguage::Vietnamese}, {SetupStep::Eula, UiLanguage::Vietnamese},
    {SetupStep::Runtime, UiLanguage::Vietnamese}, {SetupStep::Ready, UiLanguage::Vietnamese},
    {SetupStep::Welcome, UiLanguage::English},    {SetupStep::Runtime, UiLanguage::English},
};

// What the frame shows the thread that scrolls: where the read-me lies while
// it is not scrolled to its end, where the pointer was and how many wheel
// steps the frames took, the last set after the others.
struct WheelShared {
    std::atomic<int> wheel_x{-1}, wheel_y{-1};
    test_support::FramePointer pointer;
    std::atomic<int> wheel_steps{0};
    std::atomic<bool> done{false};
};

TEST(SetupWizardLanguage, ReadMeAgreementAndRuntimeWordsFollowTheUiLanguage) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    const fs::path captures = VELMORA_BINARY_DIR "/captures";
    fs::create_directories(captures);
    test_support::TempDir root{"velmora-setup-language"};
    settings::AppSettings settings = settings::AppSettings::defaults_for(1, root.path());
    const runtime::RuntimeCatalog runtimes = setup::setup_test::builtin_runtimes();
    const models::ModelCatalog voices = setup::setup_test::test_voices();
    setup::setup_test::install_test_model(fs::path(settings.models_directory) / "INST", "1.0.0");
    const fs::path library = fs::path(settings.runtime_directory) / "onnxruntime/libonnxruntime.so";

    // The wheel turns a step at a time over the read-me while it is not at
    // its end, each step once a frame took the one before (and with it the
    // pointer's move there), so that no step is left over for the next page.
    WheelShared shared;
    std::thread wheel([&] {
        const unsigned long window = test_support::wait_for_window(getpid());
        const bool drawing = window != 0 && shared.pointer.frames_run();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (drawing && !shared.done && std::chrono::steady_clock::now() < deadline) {
            if (!test_support::wait_until([&] { return shared.wheel_x >= 0 || shared.done; }) ||
                shared.done || !shared.pointer.move_in(window, shared.wheel_x, shared.wheel_y)) {
                continue;
            }
            // Again only when no frame took the step.
            const int steps = shared.wheel_steps;
            (void)test_support::send_until(
                [] {
                    return test_support::xdotool({"click", "5"});
                },
                [&] { return shared.wheel_steps > steps || shared.done; },
                {.again_after = test_support::kFrameStepLimit, .limit = 2 * test_support::kFrameStepLimit});
        }
    });

    std::map<std::size_t, std::string> texts;
    std::size_t stage = 0;
    int frames_in_stage = 0;
    bool shot_pending = false;
    SetupState state = initial_setup_state(voices);
    state.eula_accepted = true;
    ui::WindowOptions options;
    options.title = "setup wizard language";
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
                if (stage < std::size(kPages)) {
                    const Page& page = kPages[stage];
                    if (test_support::save_screenshot(
                            input,
                            captures /
                                fmt::format("setup_language_{}_{}.png", static_cast<int>(page.step),
                                            page.language == UiLanguage::English ? "en-US" : "vi-VN"))) {
                        shot_pending = false;
                        ++stage;
                        frames_in_stage = 0;
                    }
                }
                if (stage >= std::size(kPages) || frames_in_stage > 4000) {
                    commands.close = true;
                    return;
                }
                const Page& page = kPages[stage];
                state.step = page.step;
                settings.language = page.language;
                SetupReadiness ready;
                if (page.step >= SetupStep::Runtime) {
                    ready.runtime_library = library;
                }
                if (page.step == SetupStep::Ready) {
                    ready.model_path = fs::path(settings.models_directory) / "INST";
                }
                bool open = true;
                ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Always);
                (void)show_setup_wizard(open, state,
                                        SetupContext{.settings = settings,
                                                     .readiness = ready,
                                                     .runtimes = runtimes,
                                                     .voices = voices,
                                                     .busy = false,
                                                     .install_busy = false,
                                                     .status = "",
                                                     .portable = false});
                // The read-me is read to its end: the wheel turns over it
                // until its scroll area rests at the bottom.
                bool read = true;
                if (ImGuiWindow* readme = readme_area();
                    readme != nullptr && page.step == SetupStep::Welcome) {
                    read = readme->Scroll.y >= readme->ScrollMax.y;
                    shared.wheel_x = read ? -1 : static_cast<int>(readme->Pos.x + readme->Size.x / 2);
                    shared.wheel_y = static_cast<int>(readme->Pos.y + readme->Size.y / 2);
                }
                shared.pointer.record();
                shared.wheel_steps +=
                    static_cast<int>(std::ranges::count_if(input.events, [](const ui::InputEvent& event) {
                        return std::holds_alternative<ui::WheelScrolled>(event);
                    }));
                ++frames_in_stage;
                if (read && !shot_pending && frames_in_stage > 4) {
                    texts[stage] = wizard_text();
                    commands.screenshot = true;
                    shot_pending = true;
                }
            };
        });
    shared.done = true;
    wheel.join();
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_EQ(texts.size(), std::size(kPages));

    const std::string later_vi = ui::foundation::tr_id(UiLanguage::Vietnamese, "setup-later");
    const std::string later_en = ui::foundation::tr_id(UiLanguage::English, "setup-later");
    // The Vietnamese read-me, read to its end, names the button it shows.
    EXPECT_NE(texts[0].find(as_drawn("Velmora viết giọng hát")), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(as_drawn("\"" + later_vi + "\"")), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find(as_drawn(later_vi)), texts[0].rfind(as_drawn(later_vi)))
        << "the button and the read-me";
    EXPECT_EQ(texts[0].find("Velmorawritessung"), std::string::npos) << texts[0];
    // The agreement.
    EXPECT_NE(texts[1].find(as_drawn("Thỏa thuận người dùng Velmora")), std::string::npos) << texts[1];
    EXPECT_EQ(texts[1].find("userage"), std::string::npos) << texts[1];
    // One word for the runtime: the step header, the ready lines.
    for (const std::size_t vi : {std::size_t{2}, std::size_t{3}}) {
        EXPECT_NE(texts[vi].find(as_drawn("3  Thư viện chạy")), std::string::npos) << texts[vi];
        // Beside the folder names (".../runtimes/..."), which are not words.
        std::string others = texts[vi];
        for (const std::string& path : {as_drawn(library.string()), as_drawn(settings.runtime_directory)}) {
            for (std::size_t at = others.find(path); at != std::string::npos; at = others.find(path)) {
                others.erase(at, path.size());
            }
        }
        for (std::size_t at = others.find("ONNXRuntime"); at != std::string::npos;
             at = others.find("ONNXRuntime")) {
            others.erase(at, 11);
        }
        EXPECT_EQ(others.find("untime"), std::string::npos) << texts[vi];
    }
    EXPECT_NE(texts[2].find(as_drawn("Thư viện chạy đang dùng: " + library.string())), std::string::npos)
        << texts[2];
    EXPECT_NE(texts[3].find(as_drawn("Thư viện chạy: " + library.string())), std::string::npos) << texts[3];
    // English is as it was.
    EXPECT_NE(texts[4].find(as_drawn("Velmora writes sung voices")), std::string::npos) << texts[4];
    EXPECT_NE(texts[4].find(as_drawn("with \"" + later_en + "\"")), std::string::npos) << texts[4];
    EXPECT_NE(texts[5].find(as_drawn("3  Runtime")), std::string::npos) << texts[5];
}

} // namespace
} // namespace editor::ui
