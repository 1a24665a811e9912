// Textures made from RGBA pictures for the toolkit to draw. The frame hands
// the uploader of its renderer to the widgets that show pictures.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace editor::ui {

class TextureUploader {
public:
    virtual ~TextureUploader() = default;
    // A texture of `width` x `height` straight-alpha RGBA pixels, rows top
    // first, filtered linearly both ways, clamped at its edges, without
    // mipmaps; `name` labels it where the graphics API keeps labels. Null
    // when it cannot be made. The texture lives as long as the uploader.
    virtual ImTextureID upload_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> rgba) = 0;
};

// Textures of the OpenGL renderer: the window's context must be current
// whenever the uploader is used. Its textures are deleted with it while a
// context is current.
std::unique_ptr<TextureUploader> make_gl_texture_uploader();

// Textures of the open window's renderer, whichever it is, kept until that
// renderer ends; none while no window is open. Used on the window's thread.
TextureUploader& window_texture_uploader();

} // namespace editor::ui
