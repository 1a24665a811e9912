/*
 * Draws portraits in a headless ImGui window and checks what comes out: the item's size, the
 * texture uploads, the vertices of the placeholder and the reported clicks. A fake uploader
 * records each upload and returns predictable ids, so a test can look for a texture id in the
 * copied draw commands. The texture store passed from frame to frame is the state under test,
 * since it decides whether a picture is uploaded again. The draw helper runs one frame per call,
 * so tests of hovering and clicking call it repeatedly with input pushed in between.
 */
#include "editor/ui/editor/voice_rail/portrait_image.h"

#include "editor/ui/editor/voice_rail/rail_colors.h"
#include "editor/ui/piano_roll/roll_colors.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

namespace editor::ui::voice_rail {
namespace {

// The headless stand-in of a renderer's uploader: remembers each upload and
// hands out ids 100, 101, ...
struct CountingUploader final : TextureUploader {
    struct Upload {
        std::string name;
        std::uint32_t width;
        std::uint32_t height;
        std::vector<std::uint8_t> rgba;
    };
    std::vector<Upload> uploads;

    ImTextureID upload_rgba(std::string_view name, std::uint32_t width, std::uint32_t height,
                            std::span<const std::uint8_t> rgba) override {
        // The pixels are copied because the span only borrows the caller's buffer.
        uploads.push_back({std::string(name), width, height, {rgba.begin(), rgba.end()}});
        // Computed after the push, so the first upload gives 99 + 1 = 100. An id of 0 would look
        // like no texture.
        return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(99 + uploads.size()));
    }
};

PortraitAsset image_test_asset(std::string key, std::uint32_t width, std::uint32_t height) {
    auto pixels = std::make_shared<PortraitPixels>();
    pixels->width = width;
    pixels->height = height;
    // Half-transparent red, premultiplied.
    for (std::uint32_t i = 0; i < width * height; ++i) {
        // Full red at alpha 128 is stored as 128 once multiplied by its alpha. The upload test
        // expects it back as 255.
        pixels->rgba.insert(pixels->rgba.end(), {128, 0, 0, 128});
    }
    // The accent is set by hand and not worked out from the pixels.
    return PortraitAsset{std::move(key), std::move(pixels), Rgba8{255, 0, 0, 255}};
}

// What one frame drew, copied out of ImGui, whose draw lists are reused by the next frame.
struct DrawnPortrait {
    PortraitResponse response;
    ImVec2 min;
    ImVec2 max;
    std::vector<ImDrawCmd> commands;
    std::vector<ImDrawVert> vertices;
};

DrawnPortrait draw_portrait(test_support::ImGuiHarness& ui, PortraitTextures& textures,
                            const PortraitAsset& asset, float size, bool emphasis, Rgba8 fill) {
    DrawnPortrait drawn;
    ui.frame([&](const FrameInput&) {
        // The fixed position and size keep the portrait at the same place each frame, so the click
        // test can aim at (40, 40).
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 300));
        ImGui::Begin("portrait_test", nullptr, ImGuiWindowFlags_NoDecoration);
        drawn.response = portrait_image(textures, asset, size, emphasis, fill);
        // ImGui reports the rectangle of the last item, so this must directly follow
        // portrait_image.
        drawn.min = ImGui::GetItemRectMin();
        drawn.max = ImGui::GetItemRectMax();
        const ImDrawList& list = *ImGui::GetWindowDrawList();
        drawn.commands.assign(list.CmdBuffer.Data, list.CmdBuffer.Data + list.CmdBuffer.Size);
        drawn.vertices.assign(list.VtxBuffer.Data, list.VtxBuffer.Data + list.VtxBuffer.Size);
        ImGui::End();
    });
    return drawn;
}

bool uses_texture(const DrawnPortrait& drawn, std::intptr_t id) {
    for (const ImDrawCmd& command : drawn.commands) {
        // A command that draws no elements can still name a texture, so the element count is
        // checked too.
        if (reinterpret_cast<std::intptr_t>(command.TextureId) == id && command.ElemCount > 0) {
            return true;
        }
    }
    return false;
}

TEST(PortraitImage, CornerRadiusBySize) {
    // The radius stays between 4 and 6 whatever the size. Sizes 24 and 25 lie on either side of
    // the step from 4 to 5, and 30 and 30.6 on either side of the step to 6.
    const std::pair<float, int> cases[] = {{16, 4},    {24, 4}, {25, 5}, {28, 5}, {30, 5},
                                           {30.6f, 6}, {40, 6}, {68, 6}, {0, 4}};
    for (const auto& [size, radius] : cases) {
        EXPECT_EQ(portrait_corner_radius(size), radius) << size;
    }
}

TEST(PortraitImage, UploadsOncePerKeyInStraightAlpha) {
    test_support::ImGuiHarness ui;
    CountingUploader uploader;
    // The store keeps a pointer to the uploader, so the uploader is declared first and outlives
    // it.
    PortraitTextures textures{&uploader, {}};
    const PortraitAsset asset = image_test_asset("TONE", 4, 2);
    // Three frames with the same store, but the checks after the loop allow one upload only.
    for (int frame = 0; frame < 3; ++frame) {
        const DrawnPortrait drawn = draw_portrait(ui, textures, asset, 28, false, kRailPink);
        EXPECT_TRUE(uses_texture(drawn, 100));
        // A 4 x 2 picture fitted into 28 x 28: 28 wide, 14 high.
        EXPECT_FLOAT_EQ(drawn.max.x - drawn.min.x, 28);
        EXPECT_FLOAT_EQ(drawn.max.y - drawn.min.y, 14);
    }
    ASSERT_EQ(uploader.uploads.size(), 1u);
    EXPECT_EQ(uploader.uploads[0].name, "velmora_voice_portrait_TONE");
    EXPECT_EQ(uploader.uploads[0].width, 4u);
    EXPECT_EQ(uploader.uploads[0].height, 2u);
    // 4 x 2 pixels of 4 bytes each.
    ASSERT_EQ(uploader.uploads[0].rgba.size(), 32u);
    EXPECT_EQ(uploader.uploads[0].rgba[0], 255); // 128 at alpha 128, unmultiplied
    EXPECT_EQ(uploader.uploads[0].rgba[3], 128);

    // Another key is another texture; a texture found under a key is drawn
    // even for an asset without a picture.
    draw_portrait(ui, textures, image_test_asset("ALTO", 2, 2), 40, true, kRailPink);
    EXPECT_EQ(uploader.uploads.size(), 2u);
    const DrawnPortrait known =
        draw_portrait(ui, textures, PortraitAsset{"TONE", nullptr, kDefaultAccent}, 40, true, kRailPink);
    EXPECT_TRUE(uses_texture(known, 100));
    // Without pixels there is no aspect ratio to fit, so the known texture fills the whole 40 x 40
    // square, not 40 x 20.
    EXPECT_FLOAT_EQ(known.max.x - known.min.x, 40);
    EXPECT_FLOAT_EQ(known.max.y - known.min.y, 40);
    EXPECT_EQ(uploader.uploads.size(), 2u);
}

// The placeholder is drawn at full strength with emphasis and at 0.7 without. The factor applies
// to all four channels: 200, 100, 50 become 140, 70, 35, and 255 becomes 178.5, rounded to 179.
TEST(PortraitImage, PlaceholderFillsTheSquareWithTheScaledColour) {
    test_support::ImGuiHarness ui;
    CountingUploader uploader;
    PortraitTextures textures{&uploader, {}};
    const Rgba8 fill{200, 100, 50, 255};
    struct PlaceholderCase {
        bool emphasis;
        Rgba8 expected; // premultiplied
    };
    for (const PlaceholderCase& c :
         {PlaceholderCase{true, fill}, PlaceholderCase{false, Rgba8{140, 70, 35, 179}}}) {
        SCOPED_TRACE(c.emphasis);
        EXPECT_EQ(scaled(fill, c.emphasis ? 1.0f : 0.7f), c.expected);
        const DrawnPortrait drawn =
            draw_portrait(ui, textures, PortraitAsset{"NA", nullptr, kDefaultAccent}, 68, c.emphasis, fill);
        EXPECT_FLOAT_EQ(drawn.max.x - drawn.min.x, 68);
        EXPECT_FLOAT_EQ(drawn.max.y - drawn.min.y, 68);
        int filled = 0;
        for (const ImDrawVert& v : drawn.vertices) {
            filled += v.col == toolkit_color(c.expected) ? 1 : 0;
        }
        // A plain rectangle has four corners; more vertices of this colour mean a shape with
        // rounded corners.
        EXPECT_GT(filled, 4);
        // The glyph is drawn in white over it.
        bool white = false;
        for (const ImDrawVert& v : drawn.vertices) {
            white = white || v.col == IM_COL32_WHITE;
        }
        EXPECT_TRUE(white);
    }
    EXPECT_TRUE(uploader.uploads.empty());
    // Without an uploader a picture is drawn as the placeholder.
    PortraitTextures none;
    const DrawnPortrait drawn = draw_portrait(ui, none, image_test_asset("KEY", 2, 2), 28, true, fill);
    EXPECT_FALSE(uses_texture(drawn, 100));
    EXPECT_FLOAT_EQ(drawn.max.x - drawn.min.x, 28);
}

TEST(PortraitImage, SensesPrimaryAndSecondaryClicks) {
    test_support::ImGuiHarness ui;
    PortraitTextures textures;
    const PortraitAsset asset{"NA", nullptr, kDefaultAccent};
    auto frame = [&] { return draw_portrait(ui, textures, asset, 68, false, kRailPink).response; };
    // ImGui decides hovering from windows laid out in an earlier frame, so one frame must pass
    // before the pointer matters.
    frame();
    ui.move_to(40, 40);
    EXPECT_TRUE(frame().hovered);
    struct ClickCase {
        PointerButton button;
        bool primary;
    };
    for (const ClickCase& c :
         {ClickCase{PointerButton::Primary, true}, ClickCase{PointerButton::Secondary, false}}) {
        ui.press(c.button, 40, 40);
        const PortraitResponse down = frame();
        // A press alone reports nothing; the click arrives in the frame that sees the release.
        EXPECT_FALSE(down.clicked || down.secondary_clicked);
        ui.release(c.button, 40, 40);
        const PortraitResponse up = frame();
        // Each button sets its own flag and leaves the other clear.
        EXPECT_EQ(up.clicked, c.primary);
        EXPECT_EQ(up.secondary_clicked, !c.primary);
        for (int i = 0; i < 30; ++i) {
            frame();
        }
    }
}

} // namespace
} // namespace editor::ui::voice_rail
