/*
 * Checks an RGBA image's size and byte count before handing it to the window renderer, through one
 * shared uploader that keeps no state.
 */
#include "editor/ui/platform/renderer.h"
#include "editor/ui/platform/texture_uploader.h"

#include <limits>

namespace editor::ui {

namespace {

class WindowTextureUploader final : public TextureUploader {
public:
    ImTextureID upload_rgba(std::string_view, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> rgba) override {
        constexpr std::uint32_t kLargest = std::numeric_limits<int>::max();
        // Zero is ruled out before width divides. Dividing avoids the overflow width * height * 4
        // could hit: for 2 x 2, 15 bytes give 15 / 4 / 2 = 1 row, too few.
        if (width == 0 || height == 0 || width > kLargest || height > kLargest ||
            rgba.size() / 4 / width < height) {
            return nullptr;
        }
        return upload_window_texture(static_cast<int>(width), static_cast<int>(height), rgba.data());
    }
};

} // namespace

TextureUploader& window_texture_uploader() {
    // Built on the first call; the reference stays valid until static destruction.
    static WindowTextureUploader uploader;
    return uploader;
}

} // namespace editor::ui
