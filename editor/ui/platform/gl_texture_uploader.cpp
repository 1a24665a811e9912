/*
 * Uploads RGBA pixels as GL textures the toolkit can draw, reporting failure as a null id. The
 * uploader keeps the names of the textures it made and deletes them together when it ends. It
 * needs a current GL context when constructed and at each upload.
 */
#include "editor/ui/platform/texture_uploader.h"

#include <SDL.h>
#include <SDL_opengl.h>

#include <string>
#include <vector>

namespace editor::ui {

namespace {

#ifndef GL_TEXTURE
#define GL_TEXTURE 0x1702
#endif

using ObjectLabelFunction = void (*)(GLenum, GLuint, GLsizei, const GLchar*);

class GlTextureUploader final : public TextureUploader {
public:
    GlTextureUploader() {
        // Without the extension the pointer stays null and textures simply go unlabelled.
        if (SDL_GL_ExtensionSupported("GL_KHR_debug") == SDL_TRUE) {
            object_label_ = reinterpret_cast<ObjectLabelFunction>(SDL_GL_GetProcAddress("glObjectLabel"));
        }
    }
    ~GlTextureUploader() override {
        // When the context has already gone there is nothing for GL calls to act on, so the
        // deletion is skipped.
        if (!textures_.empty() && SDL_GL_GetCurrentContext() != nullptr) {
            glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
        }
    }

    ImTextureID upload_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> rgba) override {
        // Dividing avoids the overflow that width * height * 4 could hit, and the zero tests come
        // first to protect the division. A 2x3 picture needs 24 bytes: 24 / 4 / 2 is 3 and passes,
        // while 23 bytes give 2 and are refused. The upper bounds keep the casts to GLsizei
        // positive.
        if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu ||
            rgba.size() / 4 / width < height) {
            return nullptr;
        }
        while (glGetError() != GL_NO_ERROR) {
            // errors of earlier calls are not this upload's
        }
        GLint previous = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        GLuint texture = 0;
        glGenTextures(1, &texture);
        if (texture == 0) {
            return nullptr;
        }
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
        // GL errors stay set until read, so this one test covers the whole upload, including a
        // size the driver refuses.
        if (glGetError() != GL_NO_ERROR) {
            glDeleteTextures(1, &texture);
            return nullptr;
        }
        if (object_label_ != nullptr) {
            const std::string label(name);
            object_label_(GL_TEXTURE, texture, static_cast<GLsizei>(label.size()), label.c_str());
        }
        textures_.push_back(texture);
        return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(texture));
    }

private:
    ObjectLabelFunction object_label_ = nullptr;
    std::vector<GLuint> textures_;
};

} // namespace

std::unique_ptr<TextureUploader> make_gl_texture_uploader() {
    return std::make_unique<GlTextureUploader>();
}

} // namespace editor::ui
