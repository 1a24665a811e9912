// The View menu's rows as a real window on the X server lays them out, in
// English and in Vietnamese: xdotool clicks the View title, and the open
// drop-down's glyphs are read back from what it drew. The entry labels
// start at one edge, every chord ends at the other, a clear gap lies between
// a label and its chord, and the last row lies inside the drop-down. The
// pictures are kept in the build folder (captures/) to be looked at.
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/menu_strip.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/platform/png_file.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/test_support/test_window.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/palette.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <thread>
#include <variant>

namespace editor::ui {
namespace {

// One row of the drop-down: where its label's glyphs and its chord's
// glyphs (drawn in the weak colour) begin and end.
struct MenuRow {
    std::string label;
    float label_x0 = 1e9f, label_x1 = -1e9f;
    float chord_x0 = 1e9f, chord_x1 = -1e9f;
    float bottom = -1e9f;
    bool has_chord() const { return chord_x1 > chord_x0; }
};

std::vector<MenuRow> menu_rows(const ImGuiWindow& drop_down) {
    const ImU32 weak = ImGui::GetColorU32(ImGuiCol_TextDisabled);
    std::map<int, MenuRow> rows;
    for (const test_support::DrawnGlyph& glyph :
         test_support::drawn_glyphs(*drop_down.DrawList, *ImGui::GetIO().Fonts)) {
        MenuRow& row = rows[static_cast<int>(std::lround(glyph.line_top))];
        if (glyph.colour == weak) {
            row.chord_x0 = std::min(row.chord_x0, glyph.x0);
            row.chord_x1 = std::max(row.chord_x1, glyph.x1);
        } else {
            char utf8[5] = {};
            ImTextCharToUtf8(utf8, glyph.code_point);
            row.label += utf8;
            row.label_x0 = std::min(row.label_x0, glyph.x0);
            row.label_x1 = std::max(row.label_x1, glyph.x1);
        }
        row.bottom = std::max(row.bottom, glyph.y1);
    }
    std::vector<MenuRow> ordered;
    for (auto& [top, row] : rows) {
        ordered.push_back(row);
    }
    return ordered;
}

std::string menu_text_key(std::string text) {
    std::erase(text, ' ');
    return text;
}

struct ViewMenuShared {
    std::atomic<int> view_x{-1}, view_y{-1};
    test_support::FramePointer pointer;
    std::atomic<bool> open{false}; // the drop-down is open
    std::atomic<bool> looked{false};
    std::atomic<bool> clicked{false}; // the driver is done
    std::atomic<bool> done{false};
};

void check_view_menu(settings::UiLanguage language, std::string_view tag) {
    const std::filesystem::path captures = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(captures);
    VelmoraApp app;
    app.settings.language = language;
    app.settings.autosave = false;
    ViewportCommands none;
    ViewMenuShared shared;
    // One click on the View title opens the drop-down: the pointer goes
    // there, and the press and the release each until a frame took it.
    std::thread driver([&] {
        const unsigned long window = test_support::wait_for_window(getpid());
        if (window != 0 && shared.pointer.frames_run() &&
            test_support::wait_until([&] { return shared.view_x >= 0 || shared.done; }) && !shared.done) {
            (void)shared.pointer.click_in(window, shared.view_x, shared.view_y);
        }
        shared.clicked = true;
    });
    std::optional<std::chrono::steady_clock::time_point> clicked_at;

    std::vector<MenuRow> rows;
    std::string bar_text;
    ImRect drop_down_rect;
    float gap = 0; // two item gaps of the style
    float display_height = 0;
    int frames_open = 0;
    bool shot_pending = false;
    WindowOptions options;
    options.title = fmt::format("view menu {}", tag);
    options.width = 900;
    options.height = 420;
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        return [&](const FrameInput& input, ViewportCommands& commands) {
            commands.repaint_after = std::chrono::milliseconds(16);
            if (test_support::save_screenshot(input, captures / fmt::format("menu_view_{}.png", tag))) {
                commands.close = true;
            }
            // Given up a step's time after the driver was done.
            if (shared.clicked && !clicked_at) {
                clicked_at = std::chrono::steady_clock::now();
            }
            if (clicked_at &&
                std::chrono::steady_clock::now() - *clicked_at > test_support::kFrameStepLimit) {
                commands.close = true;
            }
            display_height = input.display_height;
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(input.display_width, 40));
            ImGui::Begin("menu", nullptr, ImGuiWindowFlags_MenuBar | ImGuiWindowFlags_NoDecoration);
            if (ImGui::BeginMenuBar()) {
                menustrip(app, none);
                ImGui::EndMenuBar();
            }
            ImGuiWindow* bar = ImGui::GetCurrentWindow();
            ImGui::End();
            // The View title, found by its glyphs in the menu bar.
            const std::string title = menu_text_key(foundation::tr_id(language, "menu-view"));
            std::string seen;
            bar_text.clear();
            std::vector<test_support::DrawnGlyph> glyphs =
                test_support::drawn_glyphs(*bar->DrawList, *ImGui::GetIO().Fonts);
            for (std::size_t i = 0; i < glyphs.size(); ++i) {
                char utf8[5] = {};
                ImTextCharToUtf8(utf8, glyphs[i].code_point);
                seen += utf8;
                bar_text = seen;
                if (seen.ends_with(title) && shared.view_x < 0) {
                    shared.view_y = static_cast<int>((glyphs[i].y0 + glyphs[i].y1) / 2);
                    shared.view_x = static_cast<int>(glyphs[i].x1 - 2);
                }
            }
            ImGuiWindow* drop_down = ImGui::FindWindowByName("##Menu_00");
            const bool open = drop_down != nullptr && drop_down->Active && !drop_down->Hidden;
            frames_open = open ? frames_open + 1 : 0;
            shared.open = drop_down != nullptr && drop_down->Active;
            shared.pointer.record();
            if (frames_open > 6 && !shot_pending) {
                rows = menu_rows(*drop_down);
                drop_down_rect = drop_down->InnerClipRect;
                gap = 2.0f * ImGui::GetStyle().ItemSpacing.x;
                shared.looked = true;
                commands.screenshot = true;
                shot_pending = true;
            }
        };
    });
    shared.done = true;
    driver.join();
    ASSERT_TRUE(run.has_value()) << run.error();
    ASSERT_TRUE(shared.looked) << "the View menu did not open; the menu bar drew " << bar_text;

    // Four check rows, Casts, Plug-ins, Settings.
    std::string labels;
    for (const MenuRow& row : rows) {
        labels += row.label + " | ";
    }
    ASSERT_EQ(rows.size(), 7u) << labels;
    const auto tr = [&](std::string_view id) { return menu_text_key(foundation::tr_id(language, id)); };
    EXPECT_EQ(rows[0].label, tr("action-show-all-voices")) << labels;
    EXPECT_EQ(rows[4].label, tr("action-casts")) << labels;
    EXPECT_EQ(rows[5].label, tr("action-plugins")) << labels;
    EXPECT_EQ(rows[6].label, tr("action-settings")) << labels;
    // The three entries below the separator start their labels at one x.
    EXPECT_NEAR(rows[4].label_x0, rows[5].label_x0, 1.0f) << labels;
    EXPECT_NEAR(rows[6].label_x0, rows[5].label_x0, 1.0f) << labels;
    // Every chord ends at the drop-down's right, clear of its label.
    float chord_right = -1;
    for (const MenuRow& row : rows) {
        if (!row.has_chord()) {
            continue;
        }
        EXPECT_GE(row.chord_x0 - row.label_x1, gap) << row.label;
        if (chord_right < 0) {
            chord_right = row.chord_x1;
        }
        EXPECT_NEAR(row.chord_x1, chord_right, 1.0f) << row.label;
    }
    // The rows lie inside the drop-down, and it inside the window.
    for (const MenuRow& row : rows) {
        EXPECT_LE(row.bottom, drop_down_rect.Max.y) << row.label;
        EXPECT_LE(row.chord_x1, drop_down_rect.Max.x) << row.label;
    }
    EXPECT_LE(drop_down_rect.Max.y, display_height);
}

TEST(ViewMenuLayout, RowsAlignAndFitInBothLanguages) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    check_view_menu(settings::UiLanguage::English, "en-US");
    check_view_menu(settings::UiLanguage::Vietnamese, "vi-VN");
}

} // namespace
} // namespace editor::ui
