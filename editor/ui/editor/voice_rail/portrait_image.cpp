/*
 * Draws a voice's portrait as one clickable item, showing either its picture or a placeholder.
 * portrait_image hashes the asset's key into an id that serves both as the toolkit's id scope and
 * as the index into the texture map, then asks portrait_texture for a texture. An invisible button
 * reserves the space and senses the mouse, and the drawing fills that button's rectangle. A failed
 * upload is not remembered, so it is tried again the next time the portrait is drawn.
 */
#include "editor/ui/editor/voice_rail/portrait_image.h"

#include "editor/ui/editor/voice_rail/rail_colors.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/phosphor_icons.h"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

namespace editor::ui::voice_rail {

namespace {

constexpr float kPlaceholderRadius = 6.0f;
constexpr float kPlaceholderGlyphSize = 15.0f;

// The picture in straight alpha, as the toolkit's renderer blends it.
std::vector<std::uint8_t> straight_pixels(const PortraitPixels& image) {
    std::vector<std::uint8_t> out(image.rgba.size());
    // The bound admits whole pixels only; should bytes be left over at the end, they stay zero in
    // the result.
    for (std::size_t i = 0; i + 4 <= image.rgba.size(); i += 4) {
        const Rgba8 c = straight_from_premultiplied(
            Rgba8{image.rgba[i], image.rgba[i + 1], image.rgba[i + 2], image.rgba[i + 3]});
        out[i] = c.r;
        out[i + 1] = c.g;
        out[i + 2] = c.b;
        out[i + 3] = c.a;
    }
    return out;
}

ImTextureID portrait_texture(PortraitTextures& textures, ImGuiID id, const PortraitAsset& asset) {
    if (const auto found = textures.by_key.find(id); found != textures.by_key.end()) {
        return found->second;
    }
    if (!asset.image || textures.uploader == nullptr) {
        return nullptr;
    }
    // The conversion runs only on the way to an upload, since a known texture has already returned
    // above.
    const std::vector<std::uint8_t> pixels = straight_pixels(*asset.image);
    ImTextureID texture = textures.uploader->upload_rgba(portrait_texture_name(asset.key), asset.image->width,
                                                         asset.image->height, pixels);
    if (texture != nullptr) {
        textures.by_key.emplace(id, texture);
    }
    return texture;
}

// An item of `size` that senses the primary and the secondary button; a
// click is a press and release over it.
PortraitResponse sensed_portrait(const char* id, ImVec2 size) {
    const bool pressed = ImGui::InvisibleButton(
        id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    PortraitResponse response;
    response.hovered = ImGui::IsItemHovered();
    // InvisibleButton accepts either button but does not say which one fired; the button released
    // in this frame tells them apart.
    response.clicked = pressed && ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    response.secondary_clicked = pressed && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    return response;
}

} // namespace

std::uint8_t portrait_corner_radius(float size) {
    // The ratio matters only for sizes between about 22 and 33: 28 gives 5.04 and so 5, while 20
    // is raised to 4 and 68 (12.24) is cut to 6.
    return static_cast<std::uint8_t>(std::round(std::clamp(0.18f * size, 4.0f, 6.0f)));
}

std::string portrait_texture_name(std::string_view key) {
    return fmt::format("velmora_voice_portrait_{}", key);
}

PortraitResponse portrait_image(PortraitTextures& textures, PortraitAsset asset, float size, bool emphasis,
                                Rgba8 fill) {
    // The seed 0 makes the id depend on the key alone and not on the current window, so a portrait
    // drawn in several places finds the same texture.
    const ImGuiID id = ImHashStr(asset.key.data(), asset.key.size(), 0);
    ImGui::PushID(static_cast<int>(id));
    const ImTextureID texture = portrait_texture(textures, id, asset);
    PortraitResponse response;
    if (texture != nullptr) {
        // A texture found in memory for an asset without an image is drawn
        // square.
        float width = size;
        float height = size;
        if (asset.image && asset.image->width > 0 && asset.image->height > 0) {
            // The smaller ratio keeps both sides within `size`: a 200 x 100 picture at size 68 has
            // the ratios 0.34 and 0.68 and is drawn 68 x 34.
            const float scale = std::min(size / static_cast<float>(asset.image->width),
                                         size / static_cast<float>(asset.image->height));
            width = static_cast<float>(asset.image->width) * scale;
            height = static_cast<float>(asset.image->height) * scale;
        }
        // The item has to come before the drawing, because GetItemRectMin and GetItemRectMax
        // describe the last item submitted.
        response = sensed_portrait("##portrait", ImVec2(width, height));
        ImGui::GetWindowDrawList()->AddImageRounded(texture, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                                    ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE,
                                                    portrait_corner_radius(size));
    } else {
        response = sensed_portrait("##portrait", ImVec2(size, size));
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        ImDrawList& draw = *ImGui::GetWindowDrawList();
        draw.AddRectFilled(min, max, toolkit_color(scaled(fill, emphasis ? 1.0f : 0.7f)), kPlaceholderRadius);
        // Without the icon font the coloured square is drawn alone.
        if (ImFont* font = installed_fonts().font(FontFamily::Phosphor, kPlaceholderGlyphSize)) {
            const auto glyph = PhIcon::MicrophoneStage.utf8();
            // The end is passed explicitly, three bytes after the start, so neither text call
            // searches for a terminating zero.
            const ImVec2 extent =
                font->CalcTextSizeA(kPlaceholderGlyphSize, FLT_MAX, 0.0f, glyph.data(), glyph.data() + 3);
            draw.AddText(font, kPlaceholderGlyphSize,
                         ImVec2((min.x + max.x - extent.x) * 0.5f, (min.y + max.y - extent.y) * 0.5f),
                         IM_COL32_WHITE, glyph.data(), glyph.data() + 3);
        }
    }
    ImGui::PopID();
    return response;
}

} // namespace editor::ui::voice_rail
