// A headless Dear ImGui context for tests of the editor's widgets: the real
// font atlas and theme, a 1280x800 display, no window and no renderer. Every
// harness of a process shares one atlas, built on first use. Tests queue raw
// input events and run frames; each frame's input goes through the editor's
// own batching (one change per button or key a frame) and feeding.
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
#include <string>
#include <utility>
#include <vector>

struct ImGuiContext;
struct ImDrawList;
struct ImFontAtlas;

namespace test_support {

// A glyph of a draw list: its code point, its quad's corners, the top of its
// line and its colour (the toolkit's packed RGBA).
struct DrawnGlyph {
    unsigned code_point = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float line_top = 0;
    unsigned colour = 0;
};

// The glyphs of one draw list, drawn with the fonts of `atlas`, in drawing
// order.
std::vector<DrawnGlyph> drawn_glyphs(const ImDrawList& list, const ImFontAtlas& atlas);

// The text of one draw list, drawn with the fonts of `atlas`: the glyphs in
// drawing order, a line break where a glyph starts a lower line; spaces,
// being invisible, are not there. A window's list read before the frame
// ends holds what the frame drew into it so far.
std::string drawn_text(const ImDrawList& list, const ImFontAtlas& atlas);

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
    // A click at (x, y): the pointer moves there, the press comes in the
    // next frame, the release in the one after.
    void click(float x, float y) {
        move_to(x, y);
        press(editor::ui::PointerButton::Primary, x, y);
        release(editor::ui::PointerButton::Primary, x, y);
    }

    // The middle of the item `id` of the window named `window` (exactly as
    // the toolkit names it), as laid out by frames of `body`; none when no
    // pointer position hovers it. Found through the toolkit's
    // keyboard-navigation record of the item, which a frame fills in even
    // for an item out of sight, scrolled into view when it is, and checked
    // by hovering; else by walking the pointer over the window.
    std::optional<std::pair<float, float>>
    find_item(const char* window, unsigned id,
              const std::function<void(const editor::ui::FrameInput&)>& body);

    // The text drawn by the last frame, read back from its draw lists: the
    // glyphs in drawing order, a line break where a glyph starts a lower
    // line; spaces, being invisible, are not there.
    std::string drawn_text() const;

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
