/*
 * Draws the toolkit's frames into an SDL window through OpenGL and hands back a frame's pixels
 * when asked. make_gl_renderer creates the context, makes it current and starts the ImGui back
 * end, and only then builds the GlRenderer, which from there on owns the context and the textures
 * it uploads. A frame runs new_frame, then the toolkit's own building of widgets, then render. The
 * GL calls act on whichever context is current on the calling thread, so they belong on the thread
 * that made the renderer.
 */
#include "editor/ui/platform/renderer.h"

#include "editor/ui/platform/pin_drivers.h"

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace editor::ui {

namespace {

class GlRenderer final : public Renderer {
public:
    GlRenderer(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}
    ~GlRenderer() override {
        // The textures and the back end's objects are freed through GL calls that need the
        // context, so the context goes last.
        if (!textures_.empty()) {
            glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        }
        ImGui_ImplOpenGL3_Shutdown();
        SDL_GL_DeleteContext(context_);
    }

    // The back end makes the font texture with its device objects, on the
    // first frame; a rebuilt atlas (its texture id cleared) is uploaded anew.
    void new_frame() override {
        ImGui_ImplOpenGL3_NewFrame();
        // Tested after the back end's own new frame, which sets the id on the first frame; testing
        // earlier would upload the same atlas twice.
        if (ImGui::GetIO().Fonts->TexID == nullptr) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        }
    }

    std::shared_ptr<const CapturedImage> render(ImDrawData* draw_data, bool capture) override {
        int width = 0;
        int height = 0;
        // The size in pixels, which on a high-density display is larger than the window's size in
        // points.
        SDL_GL_GetDrawableSize(window_, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
        std::shared_ptr<CapturedImage> image;
        // Without this test a height of 0 would make read_back's `height - 1` wrap around.
        if (capture && width > 0 && height > 0) {
            image = read_back(width, height);
        }
        // Comes after the read-back, since the back buffer's contents are undefined once swapped.
        SDL_GL_SwapWindow(window_);
        return image;
    }

    void* upload_texture(int width, int height, const std::uint8_t* rgba) override {
        // The binding found here is put back at the end, so an upload between other GL work does
        // not change what that work draws with.
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // GL's default minifying filter expects mipmaps; with level 0 alone the texture would be
        // incomplete and not sample properly.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(bound));
        textures_.push_back(texture);
        // The texture's number itself travels in the pointer, which must never be dereferenced.
        return reinterpret_cast<void*>(static_cast<std::intptr_t>(texture));
    }

private:
    // The back buffer as RGBA bytes; GL's rows run bottom-up, the image's
    // top-down.
    static std::shared_ptr<CapturedImage> read_back(int width, int height) {
        auto image = std::make_shared<CapturedImage>();
        image->width = static_cast<std::size_t>(width);
        image->height = static_cast<std::size_t>(height);
        const std::size_t row = image->width * 4;
        image->rgba.resize(row * image->height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image->rgba.data());
        std::vector<std::uint8_t> swap(row);
        // Swaps rows from both ends inward: with 5 rows, 0 and 4, then 1 and 3, while row 2 stays.
        // A single row skips the loop.
        for (std::size_t top = 0, bottom = image->height - 1; top < bottom; ++top, --bottom) {
            std::uint8_t* a = image->rgba.data() + top * row;
            std::uint8_t* b = image->rgba.data() + bottom * row;
            std::memcpy(swap.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, swap.data(), row);
        }
        return image;
    }

    SDL_Window* window_;
    SDL_GLContext context_;
    std::vector<GLuint> textures_;
};

} // namespace

std::expected<std::unique_ptr<Renderer>, std::string> make_gl_renderer(SDL_Window* window, bool vsync) {
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (context == nullptr) {
        return std::unexpected(std::string("create an OpenGL 3.2 core context: ") + SDL_GetError());
    }
    SDL_GL_MakeCurrent(window, context);
    // Runs after the context is created, because it pins just the drivers already loaded by then.
    pin_loaded_drivers();
    SDL_GL_SetSwapInterval(vsync ? 1 : 0);
    // On failure no GlRenderer exists yet to own the context, so it is deleted here.
    if (!ImGui_ImplOpenGL3_Init("#version 150")) {
        SDL_GL_DeleteContext(context);
        return std::unexpected(std::string("start the OpenGL renderer"));
    }
    return std::make_unique<GlRenderer>(window, context);
}

std::uint32_t clamp_frame_latency(std::uint32_t requested) {
    // So 0 becomes 1 and 7 becomes 3.
    return std::clamp<std::uint32_t>(requested, 1, 3);
}

} // namespace editor::ui
