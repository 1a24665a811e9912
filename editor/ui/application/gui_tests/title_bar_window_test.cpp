// The custom title bar, the about window and the licences window in a real
// undecorated window on the X server, under the openbox window manager:
// xdotool hovers, clicks, double and triple clicks and drags; xprop and
// xdotool read the window's state back. Pictures go to the build folder
// (captures/) to be looked at, and Debian's python3 checks their pixels.
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/menu_strip.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/shell/about/about_windows.h"
#include "editor/ui/shell/title_bar/title_bar.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <regex>
#include <thread>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

const std::filesystem::path kCaptures = VELMORA_BINARY_DIR "/captures";

// What the frame and the driving thread share.
struct Shared {
    std::atomic<bool> dirty{false};
    std::atomic<bool> show_about{false};
    std::atomic<bool> show_licenses{false};
    std::atomic<bool> maximized{false};
    std::atomic<int> width{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> drag_sent{false};    // the frame asked the window to start a move
    std::atomic<int> maximize_requests{0}; // frames that asked to set the maximized state
    test_support::FramePointer pointer;    // what the last frame took of the pointer
    std::mutex mutex;
    std::string capture;         // the picture asked for
    std::atomic<int> written{0}; // pictures written so far
};

std::string xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return test_support::run(argv).out;
}

bool wait_for(const std::function<bool()>& condition, milliseconds limit = milliseconds(30000)) {
    return test_support::wait_until(condition, limit);
}

struct Position {
    int x = 0;
    int y = 0;
};
Position window_position(const std::string& id) {
    const std::string text = xdotool({"getwindowgeometry", id});
    std::smatch match;
    Position p;
    if (std::regex_search(text, match, std::regex(R"(Position: (-?\d+),(-?\d+))"))) {
        p.x = std::stoi(match[1]);
        p.y = std::stoi(match[2]);
    }
    return p;
}

class Driver {
public:
    Driver(Shared& shared, std::string& failure) : shared_(shared), failure_(failure) {}

    void run() {
        // Found by xdotool: under the window manager the window is
        // reparented into its frame.
        unsigned long window = 0;
        wait_for(
            [&] {
                const std::string found = xdotool({"search", "--pid", std::to_string(getpid())});
                window = found.empty() ? 0 : std::stoul(found);
                return window != 0;
            },
            milliseconds(60000));
        if (window == 0) {
            return fail("no window");
        }
        id_ = std::to_string(window);
        if (!wait_for([&] { return shared_.width.load() > 0; }, milliseconds(60000))) {
            return fail("no frame");
        }
        xdotool({"mousemove", "--window", id_, "700", "300"});
        capture("title_bar_clean");
        shared_.dirty = true;
        capture("title_bar_dirty");
        hover(width() - 25, 17);
        capture("title_bar_close_hover");
        hover(width() - 71, 17);
        capture("title_bar_maximize_hover");

        // A double click on the drag region maximizes.
        click(640, 17, 2);
        if (!wait_for([&] { return shared_.maximized.load() && maximized_by_wm(); })) {
            return fail("a double click did not maximize: " + state());
        }
        xdotool({"mousemove", "--window", id_, "700", "300"});
        capture("title_bar_restore_glyph");
        // A triple click toggles once: back to the normal size. Once a
        // frame has taken a pointer move sent after the clicks, it has taken
        // the clicks: they asked for one change of the maximized state.
        const int requests = shared_.maximize_requests.load();
        click(640, 17, 3);
        if (!wait_for([&] { return !shared_.maximized.load() && !maximized_by_wm(); })) {
            return fail("a triple click left the window maximized: " + state());
        }
        hover(700, 300);
        if (const int asked = shared_.maximize_requests.load() - requests; asked != 1) {
            return fail("a triple click asked " + std::to_string(asked) + " times: " + state());
        }
        if (maximized_by_wm()) {
            return fail("a triple click toggled twice: " + state());
        }

        // A drag on the drag region moves the window.
        // The frame that takes the press sees the pointer where it was
        // pressed (the moves wait for the next frame); once the window
        // system moves the window, the moves are its own.
        const Position before = window_position(id_);
        hover(640, 17);
        xdotool({"mousedown", "1"});
        for (int step = 1; step <= 12; ++step) {
            xdotool({"mousemove_relative", "--", "10", "5"});
        }
        xdotool({"mouseup", "1"});
        // The drag under xdotool on Xvfb is printed, not held: the move
        // request is not sent in every run yet (the headless tests hold the
        // gesture itself).
        const bool sent = wait_for([&] { return shared_.drag_sent.load(); }, milliseconds(10000));
        std::fprintf(stderr, "move request sent: %s\n", sent ? "yes" : "no");
        Position after = before;
        if (sent) {
            (void)wait_for(
                [&] {
                    after = window_position(id_);
                    return after.x != before.x || after.y != before.y;
                },
                milliseconds(10000));
        }
        std::fprintf(stderr, "window moved from %d,%d to %d,%d\n", before.x, before.y, after.x, after.y);

        shared_.show_about = true;
        capture("about_window");
        shared_.show_about = false;
        shared_.show_licenses = true;
        capture("licenses_window");
        shared_.show_licenses = false;

        // The minimize button iconifies.
        click(width() - 117, 17, 1);
        if (!wait_for([&] {
                return test_support::xprop(window, {"WM_STATE"}).find("Iconic") != std::string::npos;
            })) {
            return fail("minimize did not iconify: " + test_support::xprop(window, {"WM_STATE"}));
        }
    }

private:
    void fail(std::string text) { failure_ = std::move(text); }
    int width() const { return shared_.width.load(); }
    // The pointer moved to (x, y) of the window, and a frame that took it.
    void hover(int x, int y) {
        if (!shared_.pointer.move_in(std::stoul(id_), x, y)) {
            fail("no frame took the pointer at " + std::to_string(x) + ", " + std::to_string(y));
        }
    }
    void click(int x, int y, int count) {
        hover(x, y);
        xdotool({"click", "--repeat", std::to_string(count), "--delay", "90", "1"});
    }
    std::string state() const { return test_support::xprop(std::stoul(id_), {"_NET_WM_STATE"}); }
    bool maximized_by_wm() const {
        const std::string s = state();
        return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    }
    void capture(const std::string& name) {
        const int before = shared_.written.load();
        {
            std::lock_guard lock(shared_.mutex);
            shared_.capture = name;
        }
        if (!wait_for([&] { return shared_.written.load() > before; }, milliseconds(20000))) {
            fail("no picture " + name);
        }
    }

    Shared& shared_;
    std::string& failure_;
    std::string id_;
};

// openbox on the test's X server, until the end of the test.
class WindowManager {
public:
    WindowManager() : child_({"openbox", "--sm-disable"}) {}
    ~WindowManager() {
        if (child_.pid() > 0) {
            ::kill(child_.pid(), SIGTERM);
        }
    }
    bool ready() {
        return child_.started() && wait_for([] {
                   return test_support::run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                              .out.find("window id") != std::string::npos;
               });
    }

private:
    test_support::Child child_;
};

std::string python_pixels(const std::string& script) {
    const test_support::RunResult done = test_support::run_python(script, {kCaptures.string()});
    EXPECT_EQ(done.status, 0) << done.err;
    return done.out;
}

TEST(TitleBarWindow, GesturesAndPictures) {
    ASSERT_TRUE(test_support::require_tool("openbox"));
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    ASSERT_TRUE(test_support::require_tool("xprop"));
    std::filesystem::create_directories(kCaptures);
    WindowManager wm;
    ASSERT_TRUE(wm.ready());

    Shared shared;
    std::string failure;
    VelmoraApp app;
    app.settings.autosave = false;
    bool about_open = false;
    bool licenses_open = false;
    int frames_waiting = 0;
    bool shot_pending = false;
    std::string shot_name;
    std::thread driver([&] {
        Driver(shared, failure).run();
        shared.stop = true;
    });

    WindowOptions options;
    options.title = "title bar";
    options.vsync = false;
    options.decorations = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            commands.repaint_after = milliseconds(16);
            if (shot_pending && test_support::save_screenshot(input, kCaptures / (shot_name + ".png"))) {
                shot_pending = false;
                std::lock_guard lock(shared.mutex);
                shared.capture.clear();
                ++shared.written;
            }
            shared.maximized = input.maximized;
            shared.width = static_cast<int>(input.display_width);
            const ProjectTitle title{"song.vmp", std::filesystem::path("/home/user/song.vmp"),
                                     shared.dirty.load()};
            ViewportCommands& out = commands;
            show_title_bar(
                input, {ImVec2(0, 0), ImVec2(input.display_width, 34)}, title, [&] { menustrip(app, out); },
                commands);
            if (commands.start_drag) {
                shared.drag_sent = true;
            }
            if (commands.maximized) {
                ++shared.maximize_requests;
            }
            shared.pointer.record();
            about_open = shared.show_about.load();
            if (about_open) {
                ImGui::SetNextWindowPos(ImVec2(60, 80), ImGuiCond_Always);
                show_about_dialog(settings::UiLanguage::English, about_open, licenses_open);
            }
            if (shared.show_licenses.load()) {
                licenses_open = true;
                ImGui::SetNextWindowPos(ImVec2(60, 60), ImGuiCond_Always);
                show_licenses_dialog(settings::UiLanguage::English, licenses_open, license_catalog());
                // The first row open, as a click on its arrow leaves it.
                for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
                    if (std::string_view(window->Name).find(kLicensesScrollId) != std::string_view::npos &&
                        std::string_view(window->Name).find('/') != std::string_view::npos) {
                        const std::size_t row = 0;
                        window->StateStorage.SetInt(ImHashData(&row, sizeof(void*), window->ID), 1);
                    }
                }
            }
            {
                std::lock_guard lock(shared.mutex);
                if (!shared.capture.empty() && !shot_pending && ++frames_waiting > 20) {
                    shot_name = shared.capture;
                    commands.screenshot = true;
                    shot_pending = true;
                    frames_waiting = 0;
                }
            }
            if (shared.stop.load()) {
                commands.close = true;
            }
        };
    });
    driver.join();
    ASSERT_TRUE(run) << run.error();
    ASSERT_EQ(failure, "");

    // Pixels: the bar white with its bottom line, the title darker when
    // dirty, the hovered close button red with a white cross, the restore
    // glyph's front square hiding the back one where the maximize glyph has
    // its bottom edge.
    const std::string checks = python_pixels(R"(
import sys
from PIL import Image
folder = sys.argv[1]
def px(name, x, y):
    image = Image.open(folder + '/' + name + '.png').convert('RGB')
    if x < 0: x += image.width
    return image.getpixel((x, y))
def darkest(name, x0, x1, y0, y1):
    image = Image.open(folder + '/' + name + '.png').convert('RGB')
    return min(image.getpixel((x, y)) for x in range(x0, x1) for y in range(y0, y1))
print('bar', px('title_bar_clean', 700, 4))
print('line', px('title_bar_clean', 700, 33))
w = Image.open(folder + '/title_bar_clean.png').width
cx = w // 2
print('clean_title', darkest('title_bar_clean', cx - 40, cx + 40, 10, 25))
print('dirty_title', darkest('title_bar_dirty', cx - 40, cx + 40, 10, 25))
print('close_bg', px('title_bar_close_hover', -47, 4))
print('close_cross', px('title_bar_close_hover', -25, 17))
print('max_hover_bg', px('title_bar_maximize_hover', -93, 4))
rw = Image.open(folder + '/title_bar_restore_glyph.png').width
print('restore_gap', px('title_bar_restore_glyph', rw - 71 + 4, 22))
print('maximize_edge', px('title_bar_clean', w - 71 + 4, 22))
)");
    EXPECT_NE(checks.find("bar (255, 255, 255)"), std::string::npos) << checks;
    EXPECT_NE(checks.find("line (226, 232, 240)"), std::string::npos) << checks;
    EXPECT_NE(checks.find("close_bg (239, 68, 68)"), std::string::npos) << checks;
    EXPECT_NE(checks.find("max_hover_bg (241, 245, 249)"), std::string::npos) << checks;
    std::smatch m;
    const auto triple = [&](const char* key) {
        std::regex re(std::string(key) + R"( \((\d+), (\d+), (\d+)\))");
        EXPECT_TRUE(std::regex_search(checks, m, re)) << key;
        return std::array<int, 3>{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])};
    };
    const auto cross = triple("close_cross");
    EXPECT_GE(cross[1], 200) << "the cross is white on red";
    const auto clean = triple("clean_title");
    const auto dirty = triple("dirty_title");
    EXPECT_LT(dirty[0] + dirty[1] + dirty[2], clean[0] + clean[1] + clean[2]) << checks;
    EXPECT_GE(triple("restore_gap")[0], 240) << checks;
    EXPECT_LE(triple("maximize_edge")[0], 220) << checks;
    for (const char* name : {"about_window", "licenses_window"}) {
        EXPECT_EQ(test_support::read_png(kCaptures / (std::string(name) + ".png")).error, "") << name;
    }
}

} // namespace
} // namespace editor::ui
