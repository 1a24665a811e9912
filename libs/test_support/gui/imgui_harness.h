// A headless Dear ImGui context for tests of the editor's widgets: the real
// font atlas and theme, a 1280x800 display, no window and no renderer. Tests
// queue raw input events and run frames; each frame's input goes through the
// editor's own batching (one change per button or key a frame) and feeding.
//
//   test_support::ImGuiHarness ui;
//   ui.press(editor::ui::PointerButton::Primary, 100, 100);
//   ui.frame([&] { ImGui::Begin("w"); clicked = ImGui::Button("ok"); ImGui::End(); });
#pragma once

#include "editor/ui/platform/frame_input.h"
#include "editor/ui/platform/input_batch.h"
#include "editor/ui/theme/fonts.h"

#include <functional>
#include <optional>
#include <utility>

struct ImGuiContext;

namespace test_support {

class ImGuiHarness {
public:
    ImGuiHarness();
    ~ImGuiHarness();
    ImGuiHarness(const ImGuiHarness&) = delete;
    ImGuiHarness& operator=(const ImGuiHarness&) = delete;

    const editor::ui::FontSet& fonts() const { return fonts_; }

    void push(editor::ui::InputEvent event) { batch_.push(std::move(event)); }
    void move_to(float x, float y) { push(editor::ui::PointerMoved{x, y}); }
    void press(editor::ui::PointerButton button, float x, float y, std::uint8_t clicks = 1) {
        push(editor::ui::PointerButtonEvent{button, true, clicks, x, y});
    }
    void release(editor::ui::PointerButton button, float x, float y, std::uint8_t clicks = 1) {
        push(editor::ui::PointerButtonEvent{button, false, clicks, x, y});
    }
    bool has_pending_input() const { return batch_.has_pending(); }
    // A click at (x, y): the press in one frame, the release in the next.
    void click(float x, float y) {
        press(editor::ui::PointerButton::Primary, x, y);
        release(editor::ui::PointerButton::Primary, x, y);
    }

    // A point over the item `id` of the window named `window`, found by
    // moving the pointer down four columns of the window (near its left edge,
    // its middle and its right part), one frame of `body` a step; none when
    // no step hovers it. Hovering may open what hovering opens (sub-menus).
    std::optional<std::pair<float, float>>
    find_item(const char* window, unsigned id,
              const std::function<void(const editor::ui::FrameInput&)>& body);

    // Runs one frame: the next batch of queued input, then `body` between the
    // toolkit's NewFrame and Render. Returns the frame's input.
    editor::ui::FrameInput frame(const std::function<void(const editor::ui::FrameInput&)>& body = {});

private:
    ImGuiContext* context_ = nullptr;
    editor::ui::FontSet fonts_;
    editor::ui::InputBatcher batch_;
    double time_ = 0;
};

} // namespace test_support
