// Drawing a voice portrait: the picture as a rounded image, uploaded as a
// texture once per portrait key, or a rounded coloured square with the
// microphone icon when there is no picture.
#pragma once

#include "editor/ui/editor/voice_rail/portrait_cache.h"
#include "editor/ui/platform/texture_uploader.h"

#include <imgui.h>

#include <cstdint>
#include <unordered_map>

namespace editor::ui::voice_rail {

// The portrait textures by the toolkit id of their key: the toolkit's
// memory of what was uploaded, kept by the frame for as long as its renderer.
struct PortraitTextures {
    TextureUploader* uploader = nullptr; // none: pictures are never uploaded
    std::unordered_map<ImGuiID, ImTextureID> by_key;
};

// What the drawn portrait sensed in this frame.
struct PortraitResponse {
    bool clicked = false;           // primary button
    bool secondary_clicked = false; // secondary button
    bool hovered = false;
};

// Corner radius of a portrait image `size` points wide: round(clamp(0.18 x
// size, 4, 6)), halves away from zero.
std::uint8_t portrait_corner_radius(float size);

// The texture's name: "velmora_voice_portrait_{key}".
std::string portrait_texture_name(std::string_view key);

// Draws `asset` at the cursor as an item that senses clicks. A texture known
// under the key is drawn (fitted into size x size, aspect kept) even when the
// asset has no image; an image without a texture is uploaded first. Without
// a texture the placeholder fills size x size: corner radius 6, `fill` scaled
// by 1.0 with `emphasis` and by 0.7 without, and the microphone-stage glyph at
// 15 points in white, centred.
PortraitResponse portrait_image(PortraitTextures& textures, PortraitAsset asset, float size, bool emphasis,
                                Rgba8 fill);

} // namespace editor::ui::voice_rail
