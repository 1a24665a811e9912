#include "editor/ui/platform/png_file.h"

#include "base/atomic_file.h"

#include <png.h>

#include <fmt/format.h>

#include <string_view>

namespace editor::ui {

std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const CapturedImage& image) {
    // PNG keeps width and height in 31 bits; libpng refuses wider images.
    if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu ||
        image.rgba.size() / 4 / image.width < image.height) {
        return std::unexpected(
            fmt::format("Format error: a {}x{} image cannot be encoded", image.width, image.height));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    const auto stride = static_cast<png_int_32>(image.width * 4);
    // The file is encoded in memory first (its size asked for, then the bytes)
    // and goes to disk in one atomic write.
    png_alloc_size_t size = 0;
    std::string encoded;
    int written = png_image_write_to_memory(&png, nullptr, &size, 0, image.rgba.data(), stride, nullptr);
    if (written != 0) {
        encoded.resize(size);
        written =
            png_image_write_to_memory(&png, encoded.data(), &size, 0, image.rgba.data(), stride, nullptr);
        encoded.resize(size);
    }
    const std::string message = written != 0 ? std::string() : std::string(png.message);
    png_image_free(&png);
    if (written == 0) {
        return std::unexpected("Encoding error: " + message);
    }
    if (auto stored = base::write_file_atomically(path, std::string_view(encoded)); !stored) {
        return std::unexpected(std::move(stored.error().message));
    }
    return {};
}

} // namespace editor::ui
