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

#include <SDL_scancode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// The window's start with its first frames on a loaded machine.
constexpr std::chrono::seconds kStartLimit{60};

// What the frame and the driving thread share: the step the frame waits on
// for Escape (-1: none), whether the window's loop has ended, and the
// driver's failure (written before `failed` is set; read by the frames only
// through `failed`, by others once the driver has ended).
struct EscapeShared {
    test_support::FramePointer pointer; // what the frames took of the keys
    std::atomic<int> waiting{-1};
    std::atomic<bool> closed{false};
    std::atomic<bool> failed{false};
    std::string failure;
};

// Finds the window, then sends Escape for each step the frames ask it for,
// again only when no frame took it; the first failure ends the run. Once
// done, the window's loop must end: held where the test cannot reach it (in
// the window's start, in a frame), it ends the test program.
void send_escapes(EscapeShared& shared) {
    const auto fail = [&](std::string what) {
        shared.failure = std::move(what);
        shared.failed = true;
    };
    const unsigned long window = test_support::wait_for_window(getpid(), kStartLimit.count());
    if (window == 0) {
        fail(fmt::format("no window of this process within {} s", kStartLimit.count()));
    }
    if (window != 0 && !shared.pointer.frames_run()) {
        fail(fmt::format("no frame within {} s of the window's start",
                         test_support::kFirstFrameLimit.count()));
    }
    for (int step = 0; window != 0 && !shared.failed && step < static_cast<int>(kShown.size()); ++step) {
        if (!test_support::wait_until([&] { return shared.waiting.load() >= step || shared.closed.load(); },
                                      test_support::kFrameStepLimit)) {
            fail(fmt::format("no frame pictured the {} window within {} s", shown_name(kShown[step]),
                             test_support::kFrameStepLimit.count()));
            break;
        }
        if (shared.closed.load()) {
            break;
        }
        if (!shared.pointer.key_in(window, "Escape", SDL_SCANCODE_ESCAPE)) {
            fail(fmt::format("no frame took Escape on the {} window", shown_name(kShown[step])));
            break;
        }
    }
    test_support::end_unless_closed(shared.closed, 2 * test_support::kFrameStepLimit,
                                    shared.failed.load() ? shared.failure : "after the last Escape");
}

// Opens, pictures and sends Escape to each window in turn; the first step
// that fails ends the run. Empty when every window closed on Escape, else
// what failed.
std::string escape_each(settings::UiLanguage language, std::string_view tag,
                        std::vector<std::string>& written) {
    const std::filesystem::path folder = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(folder);
    VelmoraApp app;
    app.settings.language = language;
    app.settings.autosave = false;
    app.settings.models_directory = (folder / "no-models").string();
    EscapeShared shared;
    std::thread driver([&] { send_escapes(shared); });

    std::string failure; // the frames'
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
            shared.pointer.record();
            if (step >= kShown.size() || !failure.empty() || shared.failed.load()) {
                commands.close = true;
                return;
            }
            const Shown shown = kShown[step];
            if (shot_pending) {
                const std::string name = fmt::format("escape_{}_{}.png", shown_name(shown), tag);
                if (const auto saved = test_support::save_screenshot(input, folder / name)) {
                    if (!*saved) {
                        failure =
                            fmt::format("the {} window's picture: {}", shown_name(shown), saved->error());
                        return;
                    }
                    written.push_back(name);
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
            if (!open_flag(app, shown)) {
                if (!pictured) {
                    failure = fmt::format("the {} window closed before Escape was sent", shown_name(shown));
                    return;
                }
                ++step;
                frames_in_step = 0;
                pictured = false;
                return;
            }
            if (std::chrono::steady_clock::now() - step_started > test_support::kFrameStepLimit) {
                failure = fmt::format("the {} window was {} within {} s", shown_name(shown),
                                      pictured ? "still open after Escape" : "not pictured",
                                      test_support::kFrameStepLimit.count());
                return;
            }
            if (!pictured && !shot_pending && frames_in_step > 6) {
                commands.screenshot = true;
                shot_pending = true;
            }
        };
    });
    shared.closed = true;
    driver.join();
    if (!run) {
        return "the window: " + run.error();
    }
    return shared.failed.load() ? shared.failure : failure;
}

TEST(EscapeClosesWindows, AboutLicencesAndCastsInBothLanguages) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    std::vector<std::string> written;
    for (const auto& [language, tag] : {std::pair{settings::UiLanguage::English, "en-US"},
                                        std::pair{settings::UiLanguage::Vietnamese, "vi-VN"}}) {
        ASSERT_EQ(escape_each(language, tag, written), "") << tag;
    }
    EXPECT_EQ(written.size(), 2 * kShown.size());
}

} // namespace
} // namespace editor::ui
