/*
 * Opens an SDL window, draws ImGui into it through an OpenGL or Vulkan renderer and runs frames
 * until one ends in a close. run_window has open fill a Session step by step, gets the frame
 * function from the caller's creation function, then loops. A turn of the loop gathers SDL events
 * in an InputBatcher, takes one FrameInput from it, feeds that to ImGui and the frame function,
 * presents, and then carries out the frame's ViewportCommands. When the start fails, a message is
 * returned and the Session destructor releases what was already made.
 */
#include "editor/ui/platform/window_shell.h"

#include "editor/ui/platform/imgui_input.h"
#include "editor/ui/platform/input_batch.h"
#include "editor/ui/platform/sdl_input.h"
#include "editor/ui/platform/startup_steps.h"
#include "editor/ui/platform/window_gestures.h"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <imgui.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>
#include <string_view>

namespace editor::ui {

namespace {

// Borrowed from the Session that owns it. Set once the creation function has succeeded and cleared
// before the Session is destroyed, so it does not outlive the renderer.
Renderer* g_window_renderer = nullptr; // the open window's, GUI thread only

constexpr int kResizeBorder = 6; // points along each edge that resize an undecorated window

// Resize areas along the edges of an undecorated window; the title bar's
// drag region is drawn by the editor.
SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* point, void*) {
    // The size is asked anew on every call because the window can be resized between calls.
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    // At 1280 by 800 the left band is x 0 to 5 and the right band starts at x 1274; the bottom
    // band starts at y 794.
    const bool left = point->x < kResizeBorder;
    const bool right = point->x >= width - kResizeBorder;
    const bool top = point->y < kResizeBorder;
    const bool bottom = point->y >= height - kResizeBorder;
    // Corners come before edges: the point (3, 2) lies in both the top and the left band, and
    // testing the top edge first would make the corners unreachable.
    if (top && left)
        return SDL_HITTEST_RESIZE_TOPLEFT;
    if (top && right)
        return SDL_HITTEST_RESIZE_TOPRIGHT;
    if (bottom && left)
        return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    if (bottom && right)
        return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    if (top)
        return SDL_HITTEST_RESIZE_TOP;
    if (bottom)
        return SDL_HITTEST_RESIZE_BOTTOM;
    if (left)
        return SDL_HITTEST_RESIZE_LEFT;
    if (right)
        return SDL_HITTEST_RESIZE_RIGHT;
    // The interior counts as ordinary client area, so presses there arrive as mouse events and the
    // toolkit can handle them.
    return SDL_HITTEST_NORMAL;
}

// The icon decoded to 8-bit RGBA, whatever the PNG's own format.
void set_icon(SDL_Window* window, std::span<const unsigned char> png) {
    // An icon is optional: with no bytes, or bytes that do not decode, the window keeps whatever
    // icon it has and the start goes on.
    if (png.empty()) {
        return;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return;
    }
    // The surface borrows the decoded pixels instead of copying them, so they must outlive it: the
    // surface is freed first, the pixels last. A row takes four bytes per pixel, so a
    // 64-pixel-wide icon has a pitch of 256.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormatFrom(pixels, width, height, 32, width * 4, SDL_PIXELFORMAT_RGBA32);
    if (surface != nullptr) {
        SDL_SetWindowIcon(window, surface);
        SDL_FreeSurface(surface);
    }
    stbi_image_free(pixels);
}

// ImGui receives a bare pointer and does not free it, so the text lives in a static string. The
// pointer holds until the next call, which overwrites that string; a null from SDL becomes empty
// text.
const char* get_clipboard(void*) {
    static std::string text;
    char* got = SDL_GetClipboardText();
    text = got != nullptr ? got : "";
    SDL_free(got);
    return text.c_str();
}

void set_clipboard(void*, const char* text) {
    SDL_SetClipboardText(text);
}

// Maps ImGui's cursor shapes to SDL system cursors, made once and freed together. It must be built
// after SDL's video system starts and destroyed before SDL_Quit; run_window ensures both by
// declaring it after the Session.
class Cursors {
public:
    Cursors() {
        cursors_[ImGuiMouseCursor_Arrow] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        cursors_[ImGuiMouseCursor_TextInput] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
        cursors_[ImGuiMouseCursor_ResizeAll] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEALL);
        cursors_[ImGuiMouseCursor_ResizeNS] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENS);
        cursors_[ImGuiMouseCursor_ResizeEW] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZEWE);
        cursors_[ImGuiMouseCursor_ResizeNESW] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENESW);
        cursors_[ImGuiMouseCursor_ResizeNWSE] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_SIZENWSE);
        cursors_[ImGuiMouseCursor_Hand] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        cursors_[ImGuiMouseCursor_NotAllowed] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_NO);
    }
    ~Cursors() {
        for (SDL_Cursor* cursor : cursors_) {
            if (cursor != nullptr) {
                SDL_FreeCursor(cursor);
            }
        }
    }
    // The destructor frees the handles, so a copy would free the same cursors twice.
    Cursors(const Cursors&) = delete;
    Cursors& operator=(const Cursors&) = delete;

    void show(ImGuiMouseCursor cursor) {
        // ImGuiMouseCursor_None is -1, so it has to be handled before the value is used as an
        // array index. shown_ stays as it was, and when the same shape returns only the visibility
        // changes.
        if (cursor == ImGuiMouseCursor_None) {
            SDL_ShowCursor(SDL_FALSE);
            return;
        }
        // A shape that SDL could not create, or that the constructor does not assign, is null here
        // and falls back to the arrow.
        SDL_Cursor* wanted =
            cursors_[cursor] != nullptr ? cursors_[cursor] : cursors_[ImGuiMouseCursor_Arrow];
        // The loop calls this on every frame; remembering the last cursor avoids setting the same
        // one again.
        if (wanted != nullptr && wanted != shown_) {
            SDL_SetCursor(wanted);
            shown_ = wanted;
        }
        SDL_ShowCursor(SDL_TRUE);
    }

private:
    std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors_{};
    SDL_Cursor* shown_ = nullptr;
};

// Everything the window owns, released in reverse order however the start
// ends.
struct Session {
    // Set only after SDL_Init succeeds, so a failed initialization is not followed by SDL_Quit.
    bool sdl_started = false;
    SDL_Window* window = nullptr;
    ImGuiContext* context = nullptr;
    std::unique_ptr<Renderer> renderer;
    RepaintHandle repaint;

    // Also runs after a partial start, hence the null checks. The renderer goes while the ImGui
    // context and the window it was made for still exist, and the window goes before SDL shuts
    // down.
    ~Session() {
        repaint.window_closed();
        renderer.reset();
        if (context != nullptr) {
            ImGui::DestroyContext(context);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        if (sdl_started) {
            SDL_Quit();
        }
    }
};

// The window's class on X11 and its app id on Wayland, which SDL reads from
// the environment when it makes the window. setenv is not safe while another
// thread reads the environment (it may move the whole table), and by the time
// a window opens other threads run; so the default is set while the program
// loads, before any thread, and open() changes the environment only for
// another name.
constexpr const char* kWindowClassVariables[] = {"SDL_VIDEO_X11_WMCLASS", "SDL_VIDEO_WAYLAND_WMCLASS"};

// A variable that already holds the name is left untouched; a different value, even one inherited
// from the environment, is replaced. The constant result exists so that the call can initialize a
// namespace-scope variable.
bool name_window_class(const std::string& app_id) {
    for (const char* variable : kWindowClassVariables) {
        const char* value = std::getenv(variable);
        if (value == nullptr || app_id != value) {
            ::setenv(variable, app_id.c_str(), 1);
        }
    }
    return true;
}

// Nobody reads this value; its initialization is what runs the call at load time. With the default
// app_id, open() later finds both variables equal and does not call setenv.
[[maybe_unused]] const bool default_window_class_named = name_window_class(WindowOptions{}.app_id);

// Fills the session in dependency order: SDL, window, ImGui context, renderer, repaint handle.
// Each field is stored as soon as its resource exists, so an early return leaves the cleanup to
// the Session destructor.
std::expected<void, std::string> open(const WindowOptions& options, Session& session) {
    name_window_class(options.app_id);
    SDL_SetHint(SDL_HINT_APP_NAME, "Velmora");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        return std::unexpected(std::string("start the window system: ") + SDL_GetError());
    }
    session.sdl_started = true;
    mark_startup_step("window system started");
    // Without a display SDL falls back to its offscreen driver, whose window
    // nobody sees; only a real display counts.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string_view name = driver != nullptr ? driver : "";
    if (name != "x11" && name != "wayland") {
        return std::unexpected(
            std::string("no display: neither X11 (DISPLAY) nor Wayland (WAYLAND_DISPLAY) is "
                        "reachable (video driver \"") +
            std::string(name) + "\")");
    }

    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_INPUT_FOCUS;
    // SDL reads the GL attributes while creating the window, so they have to be set before
    // SDL_CreateWindow. The window is also tied to its graphics API by the flag chosen here.
    if (options.renderer == RendererKind::OpenGl) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        flags |= SDL_WINDOW_OPENGL;
    } else {
        flags |= SDL_WINDOW_VULKAN;
    }
    if (!options.decorations) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    session.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      options.width, options.height, flags);
    if (session.window == nullptr) {
        return std::unexpected(std::string("create the window: ") + SDL_GetError());
    }
    set_icon(session.window, options.icon_png);
    SDL_RaiseWindow(session.window);
    if (!options.decorations) {
        SDL_SetWindowHitTest(session.window, hit_test, nullptr);
    }
    mark_startup_step("window created");

    // With no other context present, CreateContext makes the new one current, which the GetIO call
    // below and the creation function depend on.
    session.context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    configure_imgui_io(io);
    io.BackendPlatformName = "velmora_sdl2";
    io.SetClipboardTextFn = set_clipboard;
    io.GetClipboardTextFn = get_clipboard;

    auto renderer = options.renderer == RendererKind::OpenGl
                        ? make_gl_renderer(session.window, options.vsync)
                        : make_vulkan_renderer(session.window, options.present_mode, options.frame_latency);
    if (!renderer) {
        return std::unexpected(renderer.error());
    }
    session.renderer = std::move(*renderer);
    mark_startup_step("renderer started");
    session.repaint = RepaintHandle::for_window(SDL_RegisterEvents(1));
    return {};
}

} // namespace

// Returns null while no renderer is registered, which includes the time the creation function
// runs: the pointer is set only after that function returns.
void* upload_window_texture(int width, int height, const std::uint8_t* rgba) {
    return g_window_renderer != nullptr ? g_window_renderer->upload_texture(width, height, rgba) : nullptr;
}

std::expected<void, std::string> run_window(const WindowOptions& options, const CreateFunction& create) {
    Session session;
    if (auto opened = open(options, session); !opened) {
        return opened;
    }
    auto made = create(session.repaint);
    if (!made) {
        return std::unexpected(made.error());
    }
    // Declared after the session, so whatever the frame function captured is destroyed while the
    // renderer, the context and the window still exist.
    FrameFunction frame = std::move(*made);
    g_window_renderer = session.renderer.get();
    // Its destructor runs before the session's on leaving run_window, so the global pointer is
    // cleared before the renderer is freed.
    struct ForgetRenderer {
        ~ForgetRenderer() { g_window_renderer = nullptr; }
    } forget_renderer;

    InputBatcher batch;
    Cursors cursors;
    ImGuiIO& io = ImGui::GetIO();
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    const Uint64 opened_at = SDL_GetPerformanceCounter();
    double previous_time = 0;
    bool run_now = true; // the first frame, and one after every frame with input
    bool first_frame = true;
    // Performance counter of a requested repaint; none is the largest count.
    constexpr Uint64 kNoDeadline = std::numeric_limits<Uint64>::max();
    Uint64 deadline = kNoDeadline;
    std::shared_ptr<const CapturedImage> screenshot;

    for (;;) {
        // Sleep until something happens, then take everything that queued.
        SDL_Event event;
        bool have_event = false;
        // Sleeping is skipped when a follow-up frame is due, when the batch still holds input, or
        // when a screenshot waits to be delivered.
        if (!run_now && !batch.has_pending() && !screenshot) {
            if (deadline != kNoDeadline) {
                const Uint64 now = SDL_GetPerformanceCounter();
                // Ticks become whole milliseconds rounded down, and the added one keeps the wait
                // from ending early: 16.5 ms left gives 16, then 17. Waking early would draw a
                // frame with the deadline still pending. The cap keeps the value within an int.
                const Uint64 wait = deadline > now ? (deadline - now) * 1000 / frequency : 0;
                have_event =
                    SDL_WaitEventTimeout(&event, static_cast<int>(std::min<Uint64>(wait + 1, 1u << 30))) != 0;
            } else {
                have_event = SDL_WaitEvent(&event) != 0;
            }
        }
        // An event returned by the wait is already in the variable, so the first pass must skip
        // SDL_PollEvent, which would overwrite it.
        while (have_event || SDL_PollEvent(&event) != 0) {
            have_event = false;
            push_sdl_event(event, batch);
        }
        if (screenshot) {
            batch.push(ScreenshotTaken{std::move(screenshot)});
            screenshot.reset();
        }
        const Uint64 now = SDL_GetPerformanceCounter();
        // A deadline that has passed is cleared before the frame runs. Otherwise the std::min
        // below would keep the old time, and the loop would stop sleeping.
        if (now >= deadline) {
            deadline = kNoDeadline;
        }

        session.repaint.frame_started();
        FrameInput input = batch.next_frame();
        const double time = static_cast<double>(now - opened_at) / static_cast<double>(frequency);
        input.time = time;
        input.delta_time = static_cast<float>(time - previous_time);
        previous_time = time;
        int width = 0;
        int height = 0;
        SDL_GetWindowSize(session.window, &width, &height);
        int pixel_width = width;
        if (options.renderer == RendererKind::OpenGl) {
            SDL_GL_GetDrawableSize(session.window, &pixel_width, nullptr);
        } else {
            SDL_Vulkan_GetDrawableSize(session.window, &pixel_width, nullptr);
        }
        input.display_width = static_cast<float>(width);
        input.display_height = static_cast<float>(height);
        // A window 1280 points wide with 2560 pixels gives 2.0. A width of zero gives 1.0 instead
        // of a division by zero.
        input.pixels_per_point =
            width > 0 ? static_cast<float>(pixel_width) / static_cast<float>(width) : 1.0f;
        input.maximized = (SDL_GetWindowFlags(session.window) & SDL_WINDOW_MAXIMIZED) != 0;

        // Input has to be in ImGui's io before ImGui::NewFrame, which works out the frame's mouse,
        // keyboard and timing state from it.
        feed_imgui(input, io);
        if (options.before_frame) {
            options.before_frame();
        }
        session.renderer->new_frame();
        if (first_frame) {
            mark_startup_step("font texture uploaded");
        }
        ImGui::NewFrame();
        ViewportCommands commands;
        frame(input, commands);
        ImGui::Render();
        if (first_frame) {
            mark_startup_step("first frame built");
        }
        // Read after the frame is built, because the widgets choose the cursor while they run and
        // NewFrame resets it.
        cursors.show(ImGui::GetMouseCursor());
        screenshot = session.renderer->render(ImGui::GetDrawData(), commands.screenshot);
        if (first_frame) {
            mark_startup_step("first frame presented");
            first_frame = false;
        }

        if (commands.title) {
            SDL_SetWindowTitle(session.window, commands.title->c_str());
        }
        if (commands.minimize) {
            SDL_MinimizeWindow(session.window);
        }
        if (commands.maximized) {
            *commands.maximized ? SDL_MaximizeWindow(session.window) : SDL_RestoreWindow(session.window);
        }
        if (commands.start_drag && start_window_move(session.window)) {
            // The window manager has the pointer now and takes the release:
            // the toolkit sees the button go up at once.
            batch.push(
                PointerButtonEvent{PointerButton::Primary, false, 1, input.pointer_x, input.pointer_y});
        }
        // cancel_close vetoes only the close requests among this frame's events; a frame that sets
        // close itself ends the loop even with cancel_close set.
        bool close = commands.close;
        for (const InputEvent& e : input.events) {
            if (std::holds_alternative<CloseRequested>(e) && !commands.cancel_close) {
                close = true;
            }
        }
        if (close) {
            break;
        }
        // Each frame with events earns one more, and the chain stops at the first frame without
        // any.
        run_now = !input.events.empty();
        if (commands.repaint_after) {
            // The delay counts from after presentation: 250 ms at a frequency of 1,000,000,000
            // adds 250,000,000 ticks. The earlier of the old and new deadlines wins, so a later
            // request cannot postpone one still pending.
            const Uint64 at = SDL_GetPerformanceCounter() +
                              static_cast<Uint64>(commands.repaint_after->count()) * frequency / 1000;
            deadline = std::min(deadline, at);
        }
    }
    return {};
}

} // namespace editor::ui
