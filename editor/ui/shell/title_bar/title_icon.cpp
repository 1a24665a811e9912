/*
 * Turns an embedded PNG into a texture for the title bar. title_icon_texture looks in the current
 * ImGui window's storage first; on a miss it picks the bytes, decodes them and uploads the pixels.
 * A decoding error travels back as text and is fatal there.
 */
#include "editor/ui/shell/title_bar/title_icon.h"

#include "editor/diagnostics/fatal_configuration_error.h"
#include "editor/ui/assets/embedded_assets.h"
#include "editor/ui/platform/renderer.h"

#include <imgui.h>
#include <png.h>

#include <fmt/format.h>

namespace editor::ui {

namespace {

constexpr std::uint32_t kLargestTitleIcon = 1024; // pixels on a side

} // namespace

std::expected<DecodedIcon, std::string> decode_title_icon(std::span<const unsigned char> png) {
    png_image image{};
    // libpng refuses an image struct whose version is not set, and the rest must start zeroed.
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, png.data(), png.size()) == 0) {
        png_image_free(&image);
        return std::unexpected(std::string("embedded Velmora title-bar icon must be readable"));
    }
    // Checked before the pixel buffer is allocated, which limits 8-bit RGBA to 1024 * 1024 * 4
    // bytes, or 4 MiB.
    if (image.width == 0 || image.height == 0 || image.width > kLargestTitleIcon ||
        image.height > kLargestTitleIcon) {
        png_image_free(&image);
        return std::unexpected(std::string("embedded Velmora title-bar icon must have a bounded size"));
    }
    // The file itself must hold 8-bit RGBA; nothing is converted.
    const bool rgba8 = image.format == PNG_FORMAT_RGBA;
    DecodedIcon icon;
    icon.width = static_cast<int>(image.width);
    icon.height = static_cast<int>(image.height);
    icon.rgba.resize(PNG_IMAGE_SIZE(image));
    // The format test comes first, so other formats are never read. A stride of 0 means tightly
    // packed rows, top row first.
    if (!rgba8 || png_image_finish_read(&image, nullptr, icon.rgba.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return std::unexpected(std::string("embedded Velmora title-bar icon must decode"));
    }
    // png_image_finish_read frees libpng's state itself, so only the early exits call
    // png_image_free.
    return icon;
}

std::span<const unsigned char> embedded_title_icon(int pixels) {
    const EmbeddedAssets& assets = embedded_assets();
    switch (pixels) {
    case 32:
        return assets.titlebar_icon_32_png;
    case 48:
        return assets.titlebar_icon_48_png;
    case 64:
        return assets.titlebar_icon_64_png;
    default:
        return assets.titlebar_icon_128_png;
    }
}

void* title_icon_texture(int pixels) {
    // Needs a current window, and the same ID stack on each call, or the keys differ and the image
    // is uploaded again.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const std::string name = fmt::format("velmora_owned_titlebar_icon_{}", pixels);
    const ImGuiID texture_key = ImGui::GetID(name.c_str());
    const ImGuiID loaded_key = ImGui::GetID((name + "_loaded").c_str());
    // A flag of its own, since a null texture is a valid result to remember; testing the pointer
    // would decode again every frame.
    if (storage->GetBool(loaded_key)) {
        return storage->GetVoidPtr(texture_key);
    }
    auto icon = decode_title_icon(embedded_title_icon(pixels));
    if (!icon) {
        // The code below reads `icon` unchecked and relies on this call not returning.
        diagnostics::fatal_configuration_error(icon.error());
    }
    void* texture = upload_window_texture(icon->width, icon->height, icon->rgba.data());
    storage->SetVoidPtr(texture_key, texture);
    storage->SetBool(loaded_key, true);
    return texture;
}

} // namespace editor::ui
