// The main window: an SDL window on X11 or Wayland with the toolkit drawn by
// one of the two renderers, and the loop that runs frames. The loop sleeps
// until input arrives, a repaint is requested (RepaintHandle, from any
// thread) or a frame's repaint deadline falls due; after a frame with input
// it runs one more, so that the toolkit settles.
#pragma once

#include "editor/ui/platform/frame_input.h"
#include "editor/ui/platform/renderer.h"
#include "editor/ui/platform/repaint_handle.h"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace editor::ui {

enum class RendererKind : std::uint8_t { OpenGl, Vulkan };

struct WindowOptions {
    std::string title;
    std::string app_id = "velmora"; // X11 WM_CLASS, Wayland app id
    int width = 1280;               // inner size in points
    int height = 800;
    bool decorations = true; // off: the editor draws its own frame; the edges still resize
    std::span<const unsigned char> icon_png;
    RendererKind renderer = RendererKind::OpenGl;
    bool vsync = true;                                 // OpenGL swap interval
    PresentMode present_mode = PresentMode::AutoVsync; // Vulkan
    std::uint32_t frame_latency = 2;                   // Vulkan, 1..3
    // Called before each frame, before the renderer uploads the font atlas
    // and the toolkit's new frame: where the atlas may change.
    std::function<void()> before_frame;
};

// What a frame asks of the window, carried out after the frame.
struct ViewportCommands {
    std::optional<std::string> title;
    bool close = false;
    bool cancel_close = false; // keeps the window open after this frame's close request
    bool screenshot = false;   // the picture comes as an event of a later frame
    // Window gestures of the editor's own title bar: the system moves the
    // window with the pointer (the button held since the press), iconifies
    // it, or sets its maximized state.
    bool start_drag = false;
    bool minimize = false;
    std::optional<bool> maximized;
    std::optional<std::chrono::milliseconds> repaint_after;
};

using FrameFunction = std::function<void(const FrameInput&, ViewportCommands&)>;

// Called once when the window and its renderer exist and the toolkit's
// context is current, before the first frame: sets up fonts and theme and
// returns the frame function, or an error that ends the start.
using CreateFunction = std::function<std::expected<FrameFunction, std::string>(RepaintHandle)>;

// Opens the window and runs frames until it closes. Fails, with a message,
// when no X11 or Wayland display is reachable (SDL's offscreen driver does
// not count), when the window or the renderer cannot start, or when the
// creation function fails.
std::expected<void, std::string> run_window(const WindowOptions& options, const CreateFunction& create);

} // namespace editor::ui
