// The custom title bar, the about window and the licences window in a real
// undecorated window on the X server, under the openbox window manager:
// xdotool hovers, clicks, double and triple clicks and drags; xprop and
// xdotool read the window's state back. Pictures go to the build folder
// (captures/) to be looked at, and Debian's python3 checks their pixels.
#include "base/child_process.h"
#include "editor/test_support/editor_run.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/menu_strip.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/shell/about/about_windows.h"
#include "editor/ui/shell/title_bar/title_bar.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>
#include <utility>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

const std::filesystem::path kCaptures = VELMORA_BINARY_DIR "/captures";

// The window, its first frame and the window manager on a loaded machine.
constexpr milliseconds kStartLimit = std::chrono::seconds(30);
// One step: a frame taking input or writing a picture, the window manager
// answering a request.
constexpr milliseconds kStepLimit = test_support::kFrameStepLimit;

// What the frame and the driving thread share.
struct Shared {
    std::atomic<bool> dirty{false};
    std::atomic<bool> show_about{false};
    std::atomic<bool> show_licenses{false};
    std::atomic<bool> maximized{false};
    std::atomic<int> width{0};
    std::atomic<int> frames{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> closed{false};       // the window's loop has ended
    std::atomic<bool> drag_sent{false};    // the frame asked the window manager to move the window
    std::atomic<bool> late_drag{false};    // that frame ends only once the button is up
    std::atomic<bool> released{false};     // the button is up
    std::atomic<int> maximize_requests{0}; // frames that asked to set the maximized state
    test_support::FramePointer pointer;    // what the last frame took of the pointer
    std::mutex mutex;
    std::string capture;         // the picture asked for
    std::atomic<int> written{0}; // pictures written so far
};

struct Position {
    int x = 0;
    int y = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

std::string text(Position p) {
    return std::to_string(p.x) + "," + std::to_string(p.y);
}

// Each step goes on once the frames or the window manager took the one
// before, and waits a bounded time for it; the first step that fails ends the
// run with what it waited for.
class Driver {
public:
    Driver(Shared& shared, std::string& failure) : shared_(shared), failure_(failure) {}

    void run() {
        // Found by xdotool: under the window manager the window is
        // reparented into its frame.
        if (!wait_for(
                [&] {
                    const test_support::RunResult found =
                        test_support::run_x_client({"xdotool", "search", "--pid", std::to_string(getpid())});
                    window_ = found.status == 0 ? std::stoul(found.out) : 0;
                    return window_ != 0;
                },
                kStartLimit)) {
            return (void)fail("no window of this process");
        }
        id_ = std::to_string(window_);
        if (!wait_for([&] { return shared_.width.load() > 0; }, test_support::kFirstFrameLimit)) {
            return (void)fail("no frame");
        }
        (void)(pictures() && maximize_gestures() && drag_moves_window() && late_drag_asks_nothing() &&
               dialogs() && minimize());
    }

private:
    bool pictures() {
        if (!hover(700, 300) || !capture("title_bar_clean")) {
            return false;
        }
        shared_.dirty = true;
        return capture("title_bar_dirty") && hover(width() - 25, 17) && capture("title_bar_close_hover") &&
               hover(width() - 71, 17) && capture("title_bar_maximize_hover");
    }

    bool maximize_gestures() {
        // A double click on the drag region maximizes.
        if (!click(640, 17, 2)) {
            return false;
        }
        if (!wait_for([&] { return shared_.maximized.load() && maximized_by_wm(); })) {
            return fail("a double click did not maximize: " + state());
        }
        if (!hover(700, 300) || !capture("title_bar_restore_glyph")) {
            return false;
        }
        // A triple click toggles once: back to the normal size. Once a
        // frame has taken a pointer move sent after the clicks, it has taken
        // the clicks: they asked for one change of the maximized state.
        const int requests = shared_.maximize_requests.load();
        if (!click(640, 17, 3)) {
            return false;
        }
        if (!wait_for([&] { return !shared_.maximized.load() && !maximized_by_wm(); })) {
            return fail("a triple click left the window maximized: " + state());
        }
        if (!hover(700, 300)) {
            return false;
        }
        if (const int asked = shared_.maximize_requests.load() - requests; asked != 1) {
            return fail("a triple click asked " + std::to_string(asked) + " times: " + state());
        }
        if (maximized_by_wm()) {
            return fail("a triple click toggled twice: " + state());
        }
        return true;
    }

    // A drag on the drag region hands the pointer to the window manager,
    // which moves the window with it until the release. Each press lies
    // farther than SDL's double-click radius from the one before, so that
    // none of them is taken for the second click of a double click.
    bool drag_moves_window() {
        // SDL drops the press that comes with the focus, and the triple
        // click's last press may have gone beside the restored window, to the
        // desktop: a click on the window's empty body gives it the focus.
        if (!click(700, 300, 1)) {
            return false;
        }
        if (!wait_for([&] {
                return test_support::run_x_client({"xdotool", "getactivewindow"}).out == id_ + "\n";
            })) {
            return fail("a click on the window did not make it the active one");
        }
        const std::optional<Position> before = window_position();
        if (!before || !hover(560, 17)) {
            return false;
        }
        ButtonHeld held(*this);
        if (!held) {
            return false;
        }
        // The first move past the drag threshold: the frame that takes it
        // asks for the move, at the pointer's place, after it ends.
        if (!hover(570, 22)) {
            return false;
        }
        const int frame = shared_.frames.load();
        if (!wait_for([&] { return shared_.drag_sent.load() && shared_.frames.load() > frame; })) {
            return fail("the frames took a drag on the title bar and asked for no move");
        }
        // The window manager takes the pointer once it has the request, and
        // from the first move it sees on, the window lies where the pointer
        // went from the request's place. The pointer goes back and forth
        // until the window moves, then three steps on.
        Position moved_by;
        std::optional<Position> now = before;
        const auto move = [&](int dx, int dy) {
            moved_by.x += dx;
            moved_by.y += dy;
            return xdotool_ok({"mousemove_relative", "--", std::to_string(dx), std::to_string(dy)});
        };
        bool moving = false;
        if (!wait_for([&] {
                const int sign = moved_by.x == 0 ? 1 : -1;
                moving = move(10 * sign, 5 * sign) && (now = window_position()) != before;
                return moving || !failure_.empty();
            }) ||
            !moving) {
            return fail("the window manager did not move the window with the pointer");
        }
        for (int steps = 0; steps < 3; ++steps) {
            if (!move(10, 5)) {
                return false;
            }
        }
        const Position expected{before->x + moved_by.x, before->y + moved_by.y};
        if (!wait_for([&] { return (now = window_position()) == expected; })) {
            return fail("the window did not follow the pointer: at " + (now ? text(*now) : "?") + ", not " +
                        text(expected));
        }
        return held.release();
    }

    // A drag whose frame comes only after the release (a busy machine) asks
    // nothing: a window manager asked to move the window for a button that
    // is up would wait for its release, holding the pointer until the next
    // click, and the frames would see no pointer at all.
    bool late_drag_asks_nothing() {
        const std::optional<Position> before = window_position();
        shared_.drag_sent = false;
        shared_.released = false;
        shared_.late_drag = true;
        if (!before || !hover(720, 17)) {
            return false;
        }
        ButtonHeld held(*this);
        if (!held || !hover(730, 22)) {
            return false;
        }
        // The frame that took the drag waits; the release reaches the
        // server before it ends (xdotool waits for the server as it closes).
        if (!shared_.drag_sent.load()) {
            return fail("the frame took a drag on the title bar and asked for no move");
        }
        const bool released = held.release();
        shared_.released = true;
        shared_.late_drag = false;
        if (!released) {
            return false;
        }
        if (!wait_for([&] { return !shared_.pointer.primary_down(); })) {
            return fail("no frame took the release of a late drag");
        }
        if (!shared_.pointer.move_in(window_, 700, 300)) {
            return fail(
                "no frame took the pointer after a late drag: a window manager moving the window holds it");
        }
        if (const std::optional<Position> after = window_position(); after != before) {
            return fail("a late drag moved the window from " + text(*before) + " to " +
                        (after ? text(*after) : "?"));
        }
        return true;
    }

    bool dialogs() {
        shared_.show_about = true;
        if (!capture("about_window")) {
            return false;
        }
        shared_.show_about = false;
        shared_.show_licenses = true;
        const bool captured = capture("licenses_window");
        shared_.show_licenses = false;
        return captured;
    }

    // The minimize button iconifies.
    bool minimize() {
        if (!click(width() - 117, 17, 1)) {
            return false;
        }
        if (!wait_for([&] {
                return test_support::xprop(window_, {"WM_STATE"}).find("Iconic") != std::string::npos;
            })) {
            return fail("minimize did not iconify: " + test_support::xprop(window_, {"WM_STATE"}));
        }
        return true;
    }

    // The first button pressed, again until a frame took it, and held until
    // release() or the end of the scope: a failed step never leaves it held.
    class ButtonHeld {
    public:
        explicit ButtonHeld(Driver& driver) : driver_(driver) {
            held_ = true;
            taken_ = driver_.shared_.pointer.press(true) || driver_.fail("no frame took the press");
        }
        ~ButtonHeld() { (void)release(); }
        ButtonHeld(const ButtonHeld&) = delete;
        ButtonHeld& operator=(const ButtonHeld&) = delete;
        explicit operator bool() const { return taken_; }
        bool release() { return !std::exchange(held_, false) || driver_.xdotool_ok({"mouseup", "1"}); }

    private:
        Driver& driver_;
        bool held_ = false;
        bool taken_ = false;
    };

    // Keeps the first failure; false, to be returned.
    bool fail(const std::string& what) {
        if (failure_.empty()) {
            failure_ = what + (shared_.closed.load() ? " (the window had closed)" : "");
        }
        return false;
    }
    // Polls `condition` until it holds, for at most `limit`, or until the
    // window's loop has ended.
    bool wait_for(const std::function<bool()>& condition, milliseconds limit = kStepLimit) {
        return test_support::wait_until([&] { return shared_.closed.load() || condition(); }, limit) &&
               !shared_.closed.load();
    }
    // xdotool with `args`; a failure fails the run with its words.
    bool xdotool_ok(const std::vector<std::string>& args, std::string* out = nullptr) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        const test_support::RunResult done = test_support::run_x_client(argv);
        if (out != nullptr) {
            *out = done.out;
        }
        return done.status == 0 || fail("xdotool " + args.front() + " failed: " + done.err);
    }
    int width() const { return shared_.width.load(); }
    // The pointer moved to (x, y) of the window, and a frame that took it.
    bool hover(int x, int y) {
        return shared_.pointer.move_in(window_, x, y) ||
               fail("no frame took the pointer at " + std::to_string(x) + ", " + std::to_string(y));
    }
    bool click(int x, int y, int count) {
        return hover(x, y) && xdotool_ok({"click", "--repeat", std::to_string(count), "--delay", "90", "1"});
    }
    std::optional<Position> window_position() {
        std::string geometry;
        std::smatch match;
        if (xdotool_ok({"getwindowgeometry", id_}, &geometry) &&
            std::regex_search(geometry, match, std::regex(R"(Position: (-?\d+),(-?\d+))"))) {
            return Position{std::stoi(match[1]), std::stoi(match[2])};
        }
        fail("no position in: " + geometry);
        return std::nullopt;
    }
    std::string state() const { return test_support::xprop(window_, {"_NET_WM_STATE"}); }
    bool maximized_by_wm() const {
        const std::string s = state();
        return s.find("_NET_WM_STATE_MAXIMIZED_VERT") != std::string::npos &&
               s.find("_NET_WM_STATE_MAXIMIZED_HORZ") != std::string::npos;
    }
    bool capture(const std::string& name) {
        const int before = shared_.written.load();
        {
            std::lock_guard lock(shared_.mutex);
            shared_.capture = name;
        }
        return wait_for([&] { return shared_.written.load() > before; }) || fail("no picture " + name);
    }

    Shared& shared_;
    std::string& failure_;
    unsigned long window_ = 0;
    std::string id_;
};

// openbox on the test's X server, until the end of the test (the child is
// killed and reaped with this). Its messages go to the test's log: a pipe
// that nobody reads would stop it once full.
class WindowManager {
public:
    WindowManager() {
        auto started =
            base::ChildProcess::spawn({"openbox", "--sm-disable"}, base::current_environment(),
                                      {base::Stdio::Null, base::Stdio::Inherit, base::Stdio::Inherit});
        if (started) {
            child_ = std::move(*started);
        } else {
            error_ = "openbox did not start: " + started.error().message;
        }
    }

    // Empty once openbox manages the display, else what went wrong.
    std::string ready() {
        if (!error_.empty()) {
            return error_;
        }
        const bool managing = test_support::wait_until(
            [&] {
                const auto ended = child_.try_wait(); // reaps it when it ended
                return !ended || *ended ||
                       test_support::run_x_client({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"})
                               .out.find("window id") != std::string::npos;
            },
            kStartLimit);
        if (!child_.running()) {
            return "openbox ended before it managed the display";
        }
        return managing ? "" : "openbox did not manage the display in time";
    }

private:
    base::ChildProcess child_;
    std::string error_;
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
    ASSERT_EQ(wm.ready(), "");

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
        // The window closes at its next frame. A loop that runs no more
        // frames would keep the test until the test runner's limit: it ends
        // here, with what it was doing.
        if (!test_support::wait_until([&] { return shared.closed.load(); }, kStepLimit)) {
            std::fprintf(
                stderr, "the window ran no frame for %lld s after it was asked to close; %s\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kStepLimit).count()),
                failure.empty() ? "every step had passed" : failure.c_str());
            std::_Exit(1);
        }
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
            ++shared.frames;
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
            // A late frame: it asks for the move only once the button is up.
            if (commands.start_drag && shared.late_drag.load()) {
                (void)test_support::wait_until([&] { return shared.released.load() || shared.stop.load(); },
                                               kStepLimit);
            }
        };
    });
    shared.closed = true;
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
