#include "editor/ui/platform/png_file.h"

#include "base/file_operations.h"

#include <png.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace editor::ui {

std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const CapturedImage& image) {
    auto fd = base::open_file(path, O_WRONLY | O_CREAT | O_TRUNC);
    if (!fd) {
        return std::unexpected(std::move(fd.error().message));
    }
    std::FILE* file = ::fdopen(fd->get(), "wb");
    if (file == nullptr) {
        return std::unexpected(fmt::format("{} (os error {})", std::strerror(errno), errno));
    }
    fd->release(); // the stream closes it
    // PNG keeps width and height in 31 bits; libpng refuses wider images.
    if (image.width == 0 || image.height == 0 || image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu ||
        image.rgba.size() / 4 / image.width < image.height) {
        std::fclose(file);
        return std::unexpected(
            fmt::format("Format error: a {}x{} image cannot be encoded", image.width, image.height));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGBA;
    const auto stride = static_cast<png_int_32>(image.width * 4);
    const int written = png_image_write_to_stdio(&png, file, 0, image.rgba.data(), stride, nullptr);
    std::string message = written != 0 ? std::string() : std::string(png.message);
    png_image_free(&png);
    const bool flushed = std::fflush(file) == 0 && !std::ferror(file);
    const int error = errno;
    if (std::fclose(file) != 0 && written != 0 && flushed) {
        return std::unexpected(fmt::format("{} (os error {})", std::strerror(errno), errno));
    }
    if (written == 0) {
        return std::unexpected("Encoding error: " + message);
    }
    if (!flushed) {
        return std::unexpected(fmt::format("{} (os error {})", std::strerror(error), error));
    }
    return {};
}

} // namespace editor::ui
