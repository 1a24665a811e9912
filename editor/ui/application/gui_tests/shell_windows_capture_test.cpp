// The render log window, the developer tools and the debug window's progress
// controls in a real window on the test's X server: captures of each (kept in
// the build folder's captures/ to be looked at), the level colours found in
// the log's pixels, and the fraction slider dragged with xdotool.
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/debug_window.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/shell/dev_tools/dev_tools_window.h"
#include "editor/ui/shell/render_log/render_log_view.h"
#include "editor/ui/shell/render_log/render_log_window.h"
#include "editor/ui/test_support/test_window.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace editor::ui {
namespace {

using settings::UiLanguage;

// Draws the shell's windows from state made up in each test, takes one picture per run and checks
// its pixels or the state afterwards. A test first gets its file name here, which also clears the
// picture of an earlier run so that it can't pass for a new one. It then hands capture_window a
// draw function that records the window's rectangle or the slider's grab while frames run, and
// colour_counts reads the saved picture inside that rectangle. The slider test adds a second
// thread that moves the pointer while the window's own thread keeps drawing.
std::filesystem::path capture_path(std::string_view name) {
    const std::filesystem::path png = std::filesystem::path(VELMORA_BINARY_DIR) / "captures" / name;
    std::filesystem::create_directories(png.parent_path());
    std::filesystem::remove(png);
    return png;
}

// Runs a window whose frames call `draw(frame number)`; the frame that
// `draw` answers true for asks for the picture, which is written to `png`
// and ends the run.
void capture_window(const std::filesystem::path& png, const std::function<bool(int)>& draw) {
    // Holds "no picture" until a save is tried, then "written" or the error text, so the final
    // assertion prints what went wrong.
    std::string outcome = "no picture";
    int frames = 0;
    WindowOptions options;
    options.title = png.stem().string();
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            if (const auto saved = test_support::save_screenshot(input, png)) {
                outcome = *saved ? "written" : saved->error();
                commands.close = true;
            }
            // `draw` runs in each frame, the closing one included, and gets numbers from 0. It may
            // answer true many times in a row; once a save was tried, no further picture is asked
            // for.
            if (draw(frames++) && outcome == "no picture") {
                commands.screenshot = true;
            }
            // Ends a run whose picture never comes; the outcome is then still "no picture" and the
            // last assertion fails.
            if (frames > 3000) {
                commands.close = true;
            }
            commands.repaint_after = std::chrono::milliseconds(0);
        };
    });
    // A failed ASSERT returns from this helper only, and the calling test goes on, which lets the
    // slider test still join its thread.
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_EQ(outcome, "written");
}

// Pixels of `png` inside `box` painted in each colour over the white
// background: text is anti-aliased, so a pixel counts when it is the colour
// blended with white at a coverage of at least 0.4, within 4 levels.
std::vector<int> colour_counts(const std::filesystem::path& png, const ImRect& box,
                               const std::vector<render_log::LevelLook>& looks) {
    // Gives "r,g,b;" per look. The last semicolon leaves an empty piece, which the script filters
    // out.
    std::string colours;
    for (const render_log::LevelLook& look : looks) {
        colours += fmt::format("{},{},{};", look.red, look.green, look.blue);
    }
    // The script estimates a pixel's coverage by projecting its distance from white onto the
    // colour's, then checks each channel against that blend. For colour (30, 41, 59) the distances
    // are 225, 214 and 196; a pixel (142, 148, 157) gives about 0.50 and fits within one level, so
    // it counts. White itself can't be asked for, as its distance is zero and the division fails.
    const test_support::RunResult counted = test_support::run_python(
        "import sys\n"
        "from PIL import Image\n"
        "image = Image.open(sys.argv[1]).convert('RGB')\n"
        "x0, y0, x1, y1 = map(int, sys.argv[2].split(','))\n"
        "pixels = list(image.crop((x0, y0, x1, y1)).getdata())\n"
        "def painted(p, c):\n"
        "    d = [255 - v for v in c]\n"
        "    a = sum((255 - q) * e for q, e in zip(p, d)) / sum(e * e for e in d)\n"
        "    return a >= 0.4 and all(abs(255 - a * e - q) <= 4 for q, e in zip(p, d))\n"
        "for colour in filter(None, sys.argv[3].split(';')):\n"
        "    wanted = tuple(map(int, colour.split(',')))\n"
        "    print(sum(1 for p in pixels if painted(p, wanted)))\n",
        {png.string(),
         fmt::format("{},{},{},{}", int(box.Min.x), int(box.Min.y), int(box.Max.x), int(box.Max.y)),
         colours});
    EXPECT_EQ(counted.status, 0) << counted.err;
    std::vector<int> counts;
    std::istringstream lines(counted.out);
    // One number per look, in the order given. A script that failed leaves fewer, so callers check
    // the size before they index.
    for (int n; lines >> n;) {
        counts.push_back(n);
    }
    return counts;
}

TEST(ShellWindowsCapture, RenderLogWithEveryLevelADetailAndDroppedLines) {
    const std::filesystem::path png = capture_path("render_log.png");
    shell::RenderProgress progress;
    progress.log_open = true;
    // With this filter all four levels pushed below must show, since a colour is looked for from
    // each.
    progress.level_filter = 0;
    progress.set_engine_info("0.1.0-beta.3", {});
    progress.set_progress("rendering voice 1", 0.42f);
    progress.push_target(0, std::nullopt, "stage cache lookup for /home/ana/Music/songs/ballad/take.velmora");
    progress.push_target(1, "quillstone::studio::server", "voice 1 - mel cache hit");
    progress.push_target(2, std::nullopt, "timing morph: phone chain has gaps/overlaps beyond eps");
    progress.push_target(3, std::nullopt, "ONNX Runtime session failed");
    progress.dropped = 5;
    ImRect window_box;
    capture_window(png, [&](int frame) {
        ImGui::SetNextWindowPos(ImVec2(40, 40), ImGuiCond_Always);
        render_log::show_render_log_window(*ImGui::GetCurrentContext(), progress, UiLanguage::English);
        // ImGui hashes a title only from "###" on, so the window is found whatever text stands
        // before it.
        if (ImGuiWindow* window = ImGui::FindWindowByID(ImHashStr("###velmora_render_log"))) {
            window_box = window->Rect();
        }
        return frame == 6;
    });
    // Also fails when the window was never found, as the box is then still empty.
    ASSERT_GT(window_box.GetWidth(), 600.0f);
    std::vector<render_log::LevelLook> looks;
    for (std::uint8_t level = 0; level < 4; ++level) {
        looks.push_back(render_log::level_look(level));
    }
    // Comes after levels 0 to 3, so "colour 4" in a failure message is the percentage.
    looks.push_back(render_log::kPercentText);
    const std::vector<int> counts = colour_counts(png, window_box, looks);
    ASSERT_EQ(counts.size(), looks.size());
    for (std::size_t k = 0; k < looks.size(); ++k) {
        EXPECT_GT(counts[k], 3) << "colour " << k << " of the levels, then the percentage";
    }
}

TEST(ShellWindowsCapture, DeveloperToolsWithSamplesAndQueuedTitles) {
    const std::filesystem::path png = capture_path("dev_tools.png");
    dev_tools::DevToolsState state;
    state.show_toolkit_memory = true;
    bool log_open = false;
    shell::FrameMsStats stats;
    for (int k = 0; k < 120; ++k) {
        // Two seconds of samples at 60 per second, cycling from 2.0 to 3.5 in steps of 0.25: k = 6
        // gives 3.5 and k = 7 is back at 2.0.
        stats.record(k / 60.0, 2.0f + static_cast<float>(k % 7) * 0.25f);
    }
    dev_tools::DevToolsSnapshot snapshot;
    snapshot.running = {i18n::UiMessage("task-open-project"), i18n::UiMessage("task-bake-stems")};
    snapshot.pending = {i18n::UiMessage("task-save-settings"), i18n::UiMessage("task-preview-timing"),
                        i18n::UiMessage("task-preview-pitch")};
    snapshot.collapsed = 2;
    snapshot.cache_hits = 14;
    snapshot.cache_misses = 3;
    ImRect tools_box;
    capture_window(png, [&](int frame) {
        // The memory window first exists once `show` has run in frame 0; before that, setting a
        // position by name finds nothing.
        if (frame > 0) {
            // Beside the developer tools, so that the picture shows both.
            ImGui::SetWindowPos("###velmora_toolkit_memory", ImVec2(320, 72));
        }
        dev_tools::show(*ImGui::GetCurrentContext(), state, log_open, stats, UiLanguage::English, snapshot);
        if (ImGuiWindow* window = ImGui::FindWindowByID(ImHashStr("###velmora_dev_tools"))) {
            tools_box = window->Rect();
        }
        return frame == 6;
    });
    // The test moves only the memory window, so this is the place `show` itself gives the tools.
    EXPECT_EQ(tools_box.Min.x, 12);
    EXPECT_EQ(tools_box.Min.y, 72);
    // Text was drawn in the window: dark pixels of the theme's text colour.
    const std::vector<int> counts = colour_counts(png, tools_box, {{"", 30, 41, 59}});
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_GT(counts[0], 300);
}

// The slider's grab in the draw list of `window`: the centre of the
// vertices painted in the grab's colour.
std::optional<ImVec2> grab_centre(const ImGuiWindow& window) {
    // Both colours count, as the grab changes to the active one while it is held. They come from
    // the current style, so this must run inside a frame.
    const ImU32 grab = ImGui::GetColorU32(ImGuiCol_SliderGrab);
    const ImU32 active = ImGui::GetColorU32(ImGuiCol_SliderGrabActive);
    ImVec2 sum(0, 0);
    int n = 0;
    for (const ImDrawVert& vertex : window.DrawList->VtxBuffer) {
        if (vertex.col == grab || vertex.col == active) {
            sum.x += vertex.pos.x;
            sum.y += vertex.pos.y;
            ++n;
        }
    }
    // Avoids dividing by zero and lets the caller try the next child window or a later frame.
    if (n == 0) {
        return std::nullopt;
    }
    return ImVec2(sum.x / static_cast<float>(n), sum.y / static_cast<float>(n));
}

TEST(ShellWindowsCapture, DebugWindowSliderMovesTheShownFraction) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    const std::filesystem::path png = capture_path("debug_progress.png");
    shell::RenderProgress progress;
    progress.set_progress("rendering", 0.2f);
    DebugSnapshot snapshot;
    snapshot.selection_line = "-";
    snapshot.gap_line = "-";
    snapshot.drag_line = "None";
    std::optional<ImVec2> grab;
    // Written by the user thread and read by the window's thread, hence atomic. The status stays
    // -1 until the drag ends, then is 0 if each step was taken and 1 if not.
    std::atomic<bool> dragged = false;
    std::atomic<int> drag_status = -1;
    test_support::FramePointer pointer;
    std::thread user;
    int dragged_at = -1;
    capture_window(png, [&](int frame) {
        pointer.record();
        show_debug_window(snapshot, progress, UiLanguage::English);
        ImGuiWindow* debug = ImGui::FindWindowByID(ImHashStr("###velmora_debug"));
        // Waits for the layout to settle, and an already found grab keeps a second thread from
        // being started.
        if (debug != nullptr && !grab && frame > 5) {
            for (ImGuiWindow* child : debug->DC.ChildWindows) {
                if (!grab) {
                    grab = grab_centre(*child);
                }
            }
            if (grab) {
                // The user drags the grab 80 points to the right, each step
                // once a frame has taken the one before.
                const int x = static_cast<int>(grab->x);
                const int y = static_cast<int>(grab->y);
                user = std::thread([x, y, &dragged, &drag_status, &pointer] {
                    const unsigned long window = test_support::wait_for_window(getpid());
                    // The chain stops at the first step that fails, so the button is pressed only
                    // once the pointer is on the grab.
                    bool taken = window != 0 && pointer.move_in(window, x, y) && pointer.press(true);
                    for (int step = 1; step <= 8 && taken; ++step) {
                        taken = pointer.move_in(window, x + step * 10, y);
                    }
                    taken = taken && pointer.press(false);
                    drag_status = taken ? 0 : 1;
                    // Set after the status, so a frame that sees it true can rely on the status
                    // being final.
                    dragged = true;
                });
            }
        }
        if (dragged && dragged_at < 0) {
            dragged_at = frame;
        }
        // Leaves a few frames for the slider to show its new value: a drag seen at frame 40 has
        // the picture asked for from frame 46.
        return dragged_at >= 0 && frame > dragged_at + 5;
    });
    // Must come before the test returns: destroying a joinable std::thread ends the program, and
    // the thread uses this function's locals. It is not joinable if no grab was found.
    if (user.joinable()) {
        user.join();
    }
    ASSERT_TRUE(grab) << "the slider's grab was not found";
    EXPECT_EQ(drag_status, 0);
    // 80 points of a 180-point slider: well above where it started.
    ASSERT_TRUE(progress.debug_override);
    // 80 / 180 is about 0.44, which added to the starting 0.2 gives about 0.64; the wide bounds
    // leave room for the grab's own width and the padding.
    EXPECT_GT(progress.shown_fraction(), 0.45f);
    EXPECT_LT(progress.shown_fraction(), 0.85f);
    EXPECT_EQ(progress.fraction, *progress.debug_override);
}

} // namespace
} // namespace editor::ui
