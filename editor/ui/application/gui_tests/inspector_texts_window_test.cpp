// The inspector's texts in the editor's frame on the X server, in English and
// Vietnamese, with one note selected and its phoneme editor open: the
// editor's buttons are drawn whole inside the panel (none cut at its right
// edge), and with the pointer walked over the lyric box by xdotool its hover
// text shows whole inside the window. The pictures are kept in the build
// folder (captures/) to be looked at.
#include "base/unicode.h"
#include "editor/test_support/x11_window.h"
#include "editor/ui/application/velmora_app.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/platform/window_shell.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/ui/test_support/test_window.h"
#include "editor/ui/theme/fonts.h"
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
#include <functional>
#include <optional>
#include <thread>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

std::string text_key(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

// The inspector's scrolling area, the window its texts are drawn into.
ImGuiWindow* inspector_area() {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (window->Active &&
            std::string_view(window->Name).find("inspector_scroll") != std::string_view::npos) {
            return window;
        }
    }
    return nullptr;
}

// The top of the line of `list` where `label` (spaces left out) is drawn
// first, if it is.
std::optional<int> label_top(const ImDrawList& list, const std::string& label) {
    const std::vector<test_support::DrawnGlyph> glyphs =
        test_support::drawn_glyphs(list, *ImGui::GetIO().Fonts);
    const std::string wanted = text_key(label);
    for (std::size_t first = 0; first < glyphs.size(); ++first) {
        std::string run;
        for (std::size_t k = first;
             k < glyphs.size() && run.size() < wanted.size() && glyphs[k].line_top == glyphs[first].line_top;
             ++k) {
            base::append_utf8(run, glyphs[k].code_point);
        }
        if (run == wanted) {
            return static_cast<int>(glyphs[first].line_top);
        }
    }
    return std::nullopt;
}

// The shown tooltip window, or null.
ImGuiWindow* tooltip_window() {
    for (ImGuiWindow* window : GImGui->Windows) {
        if (window->Active && !window->Hidden && (window->Flags & ImGuiWindowFlags_Tooltip) != 0) {
            return window;
        }
    }
    return nullptr;
}

struct InspectorShared {
    std::atomic<int> area_left{-1}, area_top{-1}, area_right{-1}, area_bottom{-1};
    std::atomic<int> lyric_label_top{-1}; // the lyric box's label, above the box
    test_support::FramePointer pointer;
    std::atomic<int> frames{0};
    std::atomic<bool> tooltip_seen{false};
    std::atomic<bool> walked{false};
    std::atomic<bool> window_gone{false};
};

bool wait_for_step(const InspectorShared& shared, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (shared.window_gone.load() || std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(5));
    }
    return true;
}

// Walks the pointer down the middle of the inspector from the lyric box's
// label, each position seen by a frame before the next, until a frame shows
// the box's hover text.
void walk_to_tooltip(InspectorShared& shared, std::string& failure) {
    const unsigned long window = test_support::wait_for_window(getpid());
    if (window == 0) {
        failure = "no window";
        return;
    }
    if (!shared.pointer.frames_run() ||
        !wait_for_step(shared, [&] { return shared.area_left.load() >= 0; })) {
        failure = "the inspector was not drawn";
        return;
    }
    const int x = (shared.area_left.load() + shared.area_right.load()) / 2;
    const int top = std::max(shared.area_top.load() + 4, shared.lyric_label_top.load());
    for (int y = top; y < shared.area_bottom.load() && !shared.tooltip_seen; y += 6) {
        if (!shared.pointer.move_in(window, x, y)) {
            failure = fmt::format("no frame saw the pointer at ({}, {})", x, y);
            return;
        }
        // A hover text shows in the frame that finds the item hovered; a new
        // tooltip window is laid out one frame before it is shown.
        const int frame = shared.frames.load();
        (void)wait_for_step(shared, [&] { return shared.frames.load() > frame + 2; });
    }
    shared.walked = true;
}

struct InspectorLook {
    std::string area_text;
    float area_right = 0;
    float content_right = 0;
    std::string tooltip_text;
    ImRect tooltip;
    ImVec2 display;
};

InspectorLook look_at_inspector(settings::UiLanguage language, std::string_view tag) {
    const std::filesystem::path folder = VELMORA_BINARY_DIR "/captures";
    std::filesystem::create_directories(folder);
    VelmoraApp app;
    app.settings.language = language;
    app.settings.autosave = false;
    app.mode = EditorMode::Plan;
    score::ScoreDocument& document = app.edit_document();
    const auto id = document.add_note_on_channel(0, 960, 64, score::MidiChannel(0));
    EXPECT_TRUE(id.has_value());
    document.find_note(*id)->lyric = "la";
    app.selection = {*id};
    app.inspector.phoneme_note = *id;
    app.inspector.phoneme_buffer = "l,a";
    InspectorShared shared;
    std::string failure;
    InspectorLook seen;
    std::thread driver([&] { walk_to_tooltip(shared, failure); });
    bool shot_pending = false;
    const std::string hover = text_key(foundation::tr_id(language, "inspector-lyric-tooltip"));
    const std::string lyric_label = foundation::tr_id(language, "inspector-lyric");
    WindowOptions options;
    options.title = fmt::format("inspector {}", tag);
    options.width = 1280;
    options.height = 800;
    options.vsync = false;
    const auto run = run_window(options, [&](RepaintHandle) -> std::expected<FrameFunction, std::string> {
        if (auto look = test_support::set_up_editor_look(); !look) {
            return std::unexpected(look.error());
        }
        app.roll_fonts = PianoRollSurface{installed_fonts().font(FontFamily::Proportional, 11),
                                          installed_fonts().font(FontFamily::Phosphor, 11)};
        return [&](const FrameInput& input, ViewportCommands& commands) {
            const bool shot = shot_pending && test_support::save_screenshot(
                                                  input, folder / fmt::format("inspector_texts_{}.png", tag));
            app.ui(input, commands);
            commands.repaint_after = milliseconds(16);
            commands.close = commands.close || shot;
            if (ImGuiWindow* area = inspector_area(); area != nullptr) {
                // The label first: the walk starts once the area is known.
                if (shared.lyric_label_top.load() < 0) {
                    shared.lyric_label_top = label_top(*area->DrawList, lyric_label).value_or(-1);
                }
                shared.area_left = static_cast<int>(area->Pos.x);
                shared.area_top = static_cast<int>(area->Pos.y);
                shared.area_right = static_cast<int>(area->Pos.x + area->Size.x);
                shared.area_bottom = static_cast<int>(area->Pos.y + area->Size.y);
                seen.area_text = text_key(test_support::drawn_text(*area->DrawList, *ImGui::GetIO().Fonts));
                seen.area_right = area->InnerClipRect.Max.x;
                seen.content_right = area->DC.CursorMaxPos.x;
            }
            if (ImGuiWindow* tip = tooltip_window(); tip != nullptr && !shared.tooltip_seen) {
                const std::string text =
                    text_key(test_support::drawn_text(*tip->DrawList, *ImGui::GetIO().Fonts));
                if (text.find(hover.substr(0, 8)) != std::string::npos) {
                    seen.tooltip_text = text;
                    seen.tooltip = tip->Rect();
                    seen.display = ImGui::GetIO().DisplaySize;
                    shared.tooltip_seen = true;
                }
            }
            shared.pointer.record();
            ++shared.frames;
            if ((shared.tooltip_seen || shared.walked || !failure.empty()) && !shot_pending) {
                commands.screenshot = true;
                shot_pending = true;
            }
        };
    });
    shared.window_gone = true;
    driver.join();
    EXPECT_TRUE(run.has_value()) << run.error();
    EXPECT_TRUE(failure.empty()) << failure;
    return seen;
}

TEST(InspectorTextsWindow, PhonemeButtonsAndTheLyricHoverTextShowWhole) {
    ASSERT_TRUE(test_support::require_tool("xdotool"));
    for (const auto& [language, tag] : {std::pair{settings::UiLanguage::English, "en-US"},
                                        std::pair{settings::UiLanguage::Vietnamese, "vi-VN"}}) {
        SCOPED_TRACE(tag);
        const InspectorLook seen = look_at_inspector(language, tag);
        // Every button of the phoneme editor, the last one too, whole and
        // inside the panel.
        for (const char* button : {"action-apply", "phoneme-auto", "action-cancel"}) {
            EXPECT_NE(seen.area_text.find(text_key(foundation::tr_id(language, button))), std::string::npos)
                << button << ": " << seen.area_text;
        }
        EXPECT_LE(seen.content_right, seen.area_right + 0.5f);
        // The lyric box's hover text: whole, and inside the window.
        EXPECT_EQ(seen.tooltip_text, text_key(foundation::tr_id(language, "inspector-lyric-tooltip")));
        EXPECT_GE(seen.tooltip.Min.x, 0.0f);
        EXPECT_LE(seen.tooltip.Max.x, seen.display.x);
        EXPECT_LE(seen.tooltip.Max.y, seen.display.y);
    }
}

} // namespace
} // namespace editor::ui
