// Escape closes the about window, the licences window and the casts window
// as it closes the settings window, in a real window on the X server: each
// is opened in turn, in English and in Vietnamese, pictured (captures/, to be
// looked at) and then sent Escape with xdotool; the window's open flag must
// fall within the step's time. Every step waits for a frame to show it,
// never for a fixed time.
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/application/window_chrome.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

enum class Shown : std::uint8_t { About, Licences, Casts };
constexpr std::array<Shown, 3> kShown = {Shown::About, Shown::Licences, Shown::Casts};

std::string_view shown_name(Shown shown) {
    switch (shown) {
    case Shown::About:
        return "about";
    case Shown::Licences:
        return "licences";
    case Shown::Casts:
        return "casts";
    }
    return "?";
}

bool& open_flag(VelmoraApp& app, Shown shown) {
    switch (shown) {
    case Shown::About:
        return app.about_open;
    case Shown::Licences:
        return app.licenses_open;
    case Shown::Casts:
        break;
    }
    return app.models_open;
}

// What the frame and the driving thread share: the step the frame waits on
// for Escape (-1: none), and the last step the driver sent it for.
struct EscapeShared {
    std::atomic<int> waiting{-1};
    std::atomic<int> sent{-1};
    std::atomic<bool> done{false};
};

void send_escapes(EscapeShared& shared, std::string& failure) {
    const unsigned long window = test_support::wait_for_window(getpid());
    if (window == 0) {
        failure = "no window";
        return;
    }
    while (!shared.done.load()) {
        const int step = shared.waiting.load();
        if (step >= 0 && step != shared.sent.load()) {
            const test_support::RunResult key =
                test_support::run({"xdotool", "key", "--window", std::to_string(window), "Escape"});
            if (key.status != 0) {
                failure = key.err;
                return;
            }
            shared.sent = step;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
}

// Whether each window closed on Escape, in kShown order.
std::array<bool, kShown.size()> escape_each(settings::UiLanguage language, std::string_view tag,
                                            std::vector<std::string>& written) {
    const std::filesystem::path folder = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(folder);
    std::array<bool, kShown.size()> closed{};
    VelmoraApp app;
    app.settings.language = language;
    app.settings.autosave = false;
    app.settings.models_directory = (folder / "no-models").string();
    EscapeShared shared;
    std::string failure;
    std::thread driver([&] { send_escapes(shared, failure); });

    std::size_t step = 0;
    int frames_in_step = 0;
    bool shot_pending = false;
    bool pictured = false;
    auto step_started = std::chrono::steady_clock::now();
    WindowOptions options;
    options.title = fmt::format("escape {}", tag);
    options.width = 1100;
    options.height = 720;
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            commands.repaint_after = milliseconds(16);
            if (step >= kShown.size()) {
                commands.close = true;
                return;
            }
            const Shown shown = kShown[step];
            if (shot_pending) {
                const std::string name = fmt::format("escape_{}_{}.png", shown_name(shown), tag);
                if (const auto saved = test_support::save_screenshot(input, folder / name)) {
                    if (*saved) {
                        written.push_back(name);
                    }
                    shot_pending = false;
                    pictured = true;
                    shared.waiting = static_cast<int>(step);
                }
            }
            if (frames_in_step == 0) {
                open_flag(app, shown) = true;
                step_started = std::chrono::steady_clock::now();
            }
            ++frames_in_step;
            show_about_windows(app);
            app.show_setup_windows();
            const bool gone = !open_flag(app, shown);
            const bool late = std::chrono::steady_clock::now() - step_started > std::chrono::seconds(60);
            if (gone || late || !failure.empty()) {
                closed[step] = gone && pictured;
                open_flag(app, shown) = false;
                ++step;
                frames_in_step = 0;
                pictured = false;
                return;
            }
            if (!pictured && !shot_pending && frames_in_step > 6) {
                commands.screenshot = true;
                shot_pending = true;
            }
        };
    });
    shared.done = true;
    driver.join();
    EXPECT_TRUE(run.has_value()) << run.error();
    EXPECT_TRUE(failure.empty()) << failure;
    return closed;
}

TEST(EscapeClosesWindows, AboutLicencesAndCastsInBothLanguages) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    std::vector<std::string> written;
    for (const auto& [language, tag] : {std::pair{settings::UiLanguage::English, "en-US"},
                                        std::pair{settings::UiLanguage::Vietnamese, "vi-VN"}}) {
        const std::array<bool, kShown.size()> closed = escape_each(language, tag, written);
        for (std::size_t i = 0; i < kShown.size(); ++i) {
            EXPECT_TRUE(closed[i]) << tag << ": Escape left the " << shown_name(kShown[i]) << " window open";
        }
    }
    EXPECT_EQ(written.size(), 2 * kShown.size());
}

} // namespace
} // namespace editor::ui
