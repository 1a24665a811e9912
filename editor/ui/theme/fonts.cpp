#include "editor/ui/theme/fonts.h"

#include "editor/ui/assets/embedded_assets.h"

#include <imgui.h>
#include <zstd.h>

#include <fmt/format.h>

#include <span>

namespace editor::ui {

namespace {

// Basic Latin to Latin Extended-B, the combining marks, Vietnamese, general
// punctuation and the đồng sign.
constexpr ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x1EA0, 0x1EF9,
                                   0x2000, 0x206F, 0x20AB, 0x20AB, 0};
// The private-use area, where the icon font keeps its glyphs.
constexpr ImWchar kIconRanges[] = {0xE000, 0xF8FF, 0};

// The TrueType bytes of a zstd frame, in memory the atlas takes over.
std::expected<std::span<unsigned char>, std::string> decompress(std::string_view name,
                                                                std::span<const unsigned char> frame) {
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size == 0 ||
        size > (64u << 20)) {
        return std::unexpected(fmt::format("decompress font {}: not a zstd frame of known size", name));
    }
    auto* bytes = static_cast<unsigned char*>(ImGui::MemAlloc(size));
    const std::size_t got = ZSTD_decompress(bytes, size, frame.data(), frame.size());
    if (ZSTD_isError(got) || got != size) {
        ImGui::MemFree(bytes);
        return std::unexpected(fmt::format("decompress font {}: {}", name,
                                           ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short frame"));
    }
    return std::span<unsigned char>(bytes, size);
}

ImFont* add_font(ImFontAtlas& atlas, std::span<unsigned char> ttf, const char* name, const ImWchar* ranges,
                 bool owned, bool merge) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = owned;
    config.MergeMode = merge;
    std::snprintf(config.Name, sizeof config.Name, "%s", name);
    return atlas.AddFontFromMemoryTTF(ttf.data(), static_cast<int>(ttf.size()), kFontSize, &config, ranges);
}

} // namespace

std::expected<FontSet, std::string> install_fonts(ImFontAtlas& atlas) {
    atlas.Clear();
    const EmbeddedAssets& assets = embedded_assets();
    auto sans = decompress("Noto Sans", assets.sans_zst);
    if (!sans) {
        return std::unexpected(sans.error());
    }
    // The atlas owns the decompressed fonts once they are added; until then
    // the ones already decompressed are freed on failure.
    auto serif = decompress("Noto Serif", assets.serif_zst);
    if (!serif) {
        ImGui::MemFree(sans->data());
        return std::unexpected(serif.error());
    }
    auto mono = decompress("Noto Sans Mono", assets.mono_zst);
    if (!mono) {
        ImGui::MemFree(sans->data());
        ImGui::MemFree(serif->data());
        return std::unexpected(mono.error());
    }
    // The icon font is plain TrueType in the program's read-only data.
    std::span<unsigned char> phosphor(const_cast<unsigned char*>(assets.phosphor_ttf.data()),
                                      assets.phosphor_ttf.size());

    FontSet fonts;
    fonts.sans = add_font(atlas, *sans, "Noto Sans", kTextRanges, true, false);
    fonts.serif = add_font(atlas, *serif, "Noto Serif", kTextRanges, true, false);
    fonts.mono = add_font(atlas, *mono, "Noto Sans Mono", kTextRanges, true, false);
    fonts.phosphor = add_font(atlas, phosphor, "Phosphor", kIconRanges, false, false);
    // The Phosphor family: its icons first, then the sans letters (the sans
    // bytes are owned once, by the first font).
    add_font(atlas, *sans, "Noto Sans", kTextRanges, false, true);
    return fonts;
}

} // namespace editor::ui
