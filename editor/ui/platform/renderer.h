// The two ways the window draws the toolkit's frames: OpenGL 3.2 core and
// Vulkan (through the toolkit's back ends). Each is made for one SDL window
// and reports a start failure as an error value.
#pragma once

#include "editor/ui/platform/frame_input.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

struct SDL_Window;
struct ImDrawData;

namespace editor::ui {

// Vulkan's present modes in the settings' order; FIFO stands in for one the
// surface does not offer.
enum class PresentMode : std::uint8_t { AutoVsync, AutoNoVsync, Fifo, FifoRelaxed, Mailbox, Immediate };

class Renderer {
public:
    virtual ~Renderer() = default;
    // Before the toolkit's frame: uploads the font atlas when it changed.
    virtual void new_frame() = 0;
    // Draws the frame and presents it. With `capture`, the frame's pixels are
    // read back before the swap (top row first); a renderer that cannot
    // read back returns none.
    virtual std::shared_ptr<const CapturedImage> render(ImDrawData* draw_data, bool capture) = 0;
    // Uploads `width` x `height` RGBA pixels (rows from the top) as a texture
    // the toolkit can draw, kept until the renderer ends; none when this
    // renderer cannot.
    virtual void* upload_texture(int width, int height, const std::uint8_t* rgba) = 0;
};

// upload_texture of the open window's renderer; none without a window.
void* upload_window_texture(int width, int height, const std::uint8_t* rgba);

// The window must have been made with SDL_WINDOW_OPENGL. `vsync` sets the
// swap interval.
std::expected<std::unique_ptr<Renderer>, std::string> make_gl_renderer(SDL_Window* window, bool vsync);

// The window must have been made with SDL_WINDOW_VULKAN. `frame_latency`
// (1..3) frames may wait for presentation.
std::expected<std::unique_ptr<Renderer>, std::string>
make_vulkan_renderer(SDL_Window* window, PresentMode mode, std::uint32_t frame_latency);

// The frame latency asked of the renderer: `requested` clamped to 1..3.
std::uint32_t clamp_frame_latency(std::uint32_t requested);

} // namespace editor::ui
