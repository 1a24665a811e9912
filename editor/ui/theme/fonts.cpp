#include "editor/ui/theme/fonts.h"

#include "editor/ui/assets/embedded_assets.h"
#include "editor/ui/theme/phosphor_icons.h"

#include <imgui.h>
#include <zstd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace editor::ui {

namespace {

// Basic Latin to Latin Extended-B, the combining marks, Greek, Latin
// Extended Additional (Vietnamese), general punctuation, the currency signs
// and the replacement character.
constexpr ImWchar kTextRanges[] = {0x0020, 0x024F, 0x0300, 0x036F, 0x0370, 0x03FF, 0x1E00, 0x1EFF,
                                   0x2000, 0x206F, 0x20A0, 0x20CF, 0xFFFD, 0xFFFD, 0};

// The icon font's glyphs the editor draws, and the characters it maps
// besides: the space, the hyphen and the lowercase letters.
const ImWchar* icon_ranges() {
    static const std::array<ImWchar, 2 * (3 + kPhIcons.size()) + 1> ranges = [] {
        std::array<ImWchar, 2 * (3 + kPhIcons.size()) + 1> out{};
        std::size_t k = 0;
        for (ImWchar c :
             {ImWchar(' '), ImWchar(' '), ImWchar('-'), ImWchar('-'), ImWchar('a'), ImWchar('z')}) {
            out[k++] = c;
        }
        for (PhIcon icon : kPhIcons) {
            out[k++] = icon.code_point;
            out[k++] = icon.code_point;
        }
        return out;
    }();
    return ranges.data();
}

// Kana, CJK punctuation, the common kanji and Hangul: the toolkit's Japanese
// and Korean tables from U+3000 up (the parts the build cut from Noto CJK).
const ImWchar* cjk_ranges(ImFontAtlas& atlas) {
    static const ImVector<ImWchar> ranges = [&atlas] {
        ImFontGlyphRangesBuilder builder;
        builder.AddRanges(atlas.GetGlyphRangesJapanese());
        builder.AddRanges(atlas.GetGlyphRangesKorean());
        ImVector<ImWchar> all;
        builder.BuildRanges(&all);
        ImVector<ImWchar> out;
        for (int k = 0; k + 1 < all.Size && all[k] != 0; k += 2) {
            const ImWchar first = std::max<ImWchar>(all[k], 0x3000);
            const ImWchar last = all[k + 1] == 0xFFFD ? 0xFFFC : all[k + 1];
            if (first <= last) {
                out.push_back(first);
                out.push_back(last);
            }
        }
        out.push_back(0);
        return out;
    }();
    return ranges.Data;
}

// The text ranges end below U+3000: every glyph from there up, but the
// replacement character, came from a CJK part.
bool is_cjk(ImWchar c) {
    return c >= 0x3000 && c != 0xFFFD;
}

} // namespace

// Decompressed into memory the toolkit can take over.
std::expected<FontBytes, std::string> decompress_font(std::string_view name,
                                                      std::span<const unsigned char> frame) {
    const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size == 0 ||
        size > (64u << 20)) {
        return std::unexpected(fmt::format("decompress font {}: not a zstd frame of known size", name));
    }
    FontBytes bytes;
    bytes.owned.reset(static_cast<unsigned char*>(ImGui::MemAlloc(size)));
    const std::size_t got = ZSTD_decompress(bytes.owned.get(), size, frame.data(), frame.size());
    if (ZSTD_isError(got) || got != size) {
        return std::unexpected(fmt::format("decompress font {}: {}", name,
                                           ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short frame"));
    }
    bytes.view = {bytes.owned.get(), size};
    return bytes;
}

namespace {

// Hands the bytes to the atlas: the first font to use owned bytes frees them.
void* atlas_data(FontBytes& bytes, bool& owned_by_atlas) {
    owned_by_atlas = bytes.owned != nullptr;
    if (bytes.owned) {
        bytes.owned.release();
    }
    return const_cast<unsigned char*>(bytes.view.data());
}

void add_part(ImFontAtlas& atlas, FontBytes& bytes, const char* name, float size, const ImWchar* ranges,
              bool merge, int oversample) {
    ImFontConfig config;
    config.FontData = atlas_data(bytes, config.FontDataOwnedByAtlas);
    config.FontDataSize = static_cast<int>(bytes.view.size());
    config.SizePixels = size;
    config.GlyphRanges = ranges;
    config.MergeMode = merge;
    config.OversampleH = oversample;
    config.OversampleV = 1;
    std::snprintf(config.Name, sizeof config.Name, "%s", name);
    atlas.AddFont(&config);
}

const std::vector<std::string>& family_faces(const FontDefinitions& definitions, FontFamily family) {
    static const std::vector<std::string> none;
    switch (family) {
    case FontFamily::Proportional:
        return definitions.proportional;
    case FontFamily::Monospace:
        return definitions.monospace;
    case FontFamily::Serif:
    case FontFamily::Phosphor: {
        const std::string_view name = family == FontFamily::Serif ? "Quenlith Serif" : "Phosphor";
        for (const auto& [key, faces] : definitions.named) {
            if (key == name) {
                return faces;
            }
        }
        return none;
    }
    }
    return none;
}

// Copies the CJK glyphs of `source` (baked at its size) into `target`,
// scaled to the target's size and on its baseline: the same atlas pixels,
// drawn larger or smaller.
void add_scaled_cjk(ImFont& target, const ImFont& source) {
    const float scale = target.FontSize / source.FontSize;
    const float target_top = std::round(target.Ascent);
    const float source_top = std::round(source.Ascent);
    for (const ImFontGlyph& glyph : source.Glyphs) {
        const auto c = static_cast<ImWchar>(glyph.Codepoint);
        if (!is_cjk(c) || target.FindGlyphNoFallback(c) != nullptr) {
            continue;
        }
        target.AddGlyph(nullptr, c, glyph.X0 * scale, target_top + (glyph.Y0 - source_top) * scale,
                        glyph.X1 * scale, target_top + (glyph.Y1 - source_top) * scale, glyph.U0, glyph.V0,
                        glyph.U1, glyph.V1, glyph.AdvanceX * scale);
    }
    target.BuildLookupTable();
}

FontSet current_fonts;

} // namespace

void ImGuiFree::operator()(unsigned char* bytes) const {
    ImGui::MemFree(bytes);
}

ImFont* FontSet::font(FontFamily family, float size) const {
    std::size_t best = 0;
    for (std::size_t k = 1; k < kFontSizes.size(); ++k) {
        if (std::abs(kFontSizes[k] - size) <= std::abs(kFontSizes[best] - size)) {
            best = k;
        }
    }
    return sized[static_cast<std::size_t>(family)][best];
}

const FontFace* FontDefinitions::face(std::string_view name) const {
    for (const FontFace& face : faces) {
        if (face.name == name) {
            return &face;
        }
    }
    return nullptr;
}

void insert_font(FontDefinitions& definitions, std::string name, FontBytes main, FontBytes cjk) {
    for (FontFace& face : definitions.faces) {
        if (face.name == name) {
            face.main = std::move(main);
            face.cjk = std::move(cjk);
            return;
        }
    }
    definitions.faces.push_back({std::move(name), std::move(main), std::move(cjk)});
}

std::expected<FontDefinitions, std::string> editor_font_definitions(const EmbeddedAssets& assets) {
    struct Text {
        const char* name;
        std::span<const unsigned char> main;
        std::span<const unsigned char> cjk;
    };
    const Text texts[] = {
        {"Quenlith Sans", assets.sans_zst, assets.sans_cjk_zst},
        {"Quenlith Serif", assets.serif_zst, assets.serif_cjk_zst},
        {"Quenlith Mono", assets.mono_zst, assets.mono_cjk_zst},
    };
    FontDefinitions definitions;
    for (const Text& text : texts) {
        auto main = decompress_font(text.name, text.main);
        if (!main) {
            return std::unexpected(main.error());
        }
        auto cjk = decompress_font(text.name, text.cjk);
        if (!cjk) {
            return std::unexpected(cjk.error());
        }
        insert_font(definitions, text.name, std::move(*main), std::move(*cjk));
    }
    definitions.proportional = {"Quenlith Sans"};
    definitions.monospace = {"Quenlith Mono"};
    definitions.named.push_back({"Quenlith Serif", {"Quenlith Serif"}});
    insert_font(definitions, "Phosphor", FontBytes::borrowed(assets.phosphor_ttf));
    definitions.named.push_back(
        {"Phosphor",
         {"Phosphor", definitions.proportional.empty() ? "Hack" : definitions.proportional.front()}});
    return definitions;
}

FontSet build_fonts(ImFontAtlas& atlas, FontDefinitions definitions) {
    atlas.Clear();
    atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
    atlas.TexDesiredWidth = 4096;
    constexpr std::size_t kBody = 2;
    static_assert(kFontSizes[kBody] == kFontSize);

    // The proportional family at the body size comes first: it is the
    // toolkit's default font.
    std::vector<std::pair<FontFamily, std::size_t>> order;
    for (std::size_t family = 0; family < kFontFamilyCount; ++family) {
        order.emplace_back(static_cast<FontFamily>(family), kBody);
        for (std::size_t size = 0; size < kFontSizes.size(); ++size) {
            if (size != kBody) {
                order.emplace_back(static_cast<FontFamily>(family), size);
            }
        }
    }
    FontSet fonts;
    // The face whose CJK part each family's body font baked.
    std::array<const FontFace*, kFontFamilyCount> cjk_home{};
    for (const auto& [family, size] : order) {
        const std::vector<std::string>& names = family_faces(definitions, family);
        const int before = atlas.Fonts.Size;
        bool merge = false;
        for (const std::string& name : names) {
            FontFace* face = const_cast<FontFace*>(definitions.face(name));
            if (face == nullptr) {
                continue;
            }
            const bool icons = name == "Phosphor";
            add_part(atlas, face->main, face->name.c_str(), kFontSizes[size],
                     icons ? icon_ranges() : kTextRanges, merge, icons ? 1 : 2);
            merge = true;
            // CJK glyphs are baked once per face, at the body size, by the
            // first family that starts with that face.
            const bool home = names.front() == name && size == kBody && !face->cjk.view.empty();
            if (home) {
                add_part(atlas, face->cjk, face->name.c_str(), kFontSizes[size], cjk_ranges(atlas), true, 1);
                cjk_home[static_cast<std::size_t>(family)] = face;
            }
        }
        ImFont* font = atlas.Fonts.Size > before ? atlas.Fonts.back() : nullptr;
        fonts.sized[static_cast<std::size_t>(family)][size] = font;
    }
    atlas.Build();

    // The other sizes and families draw the CJK glyphs of the body fonts
    // scaled.
    for (std::size_t family = 0; family < kFontFamilyCount; ++family) {
        const std::vector<std::string>& names = family_faces(definitions, static_cast<FontFamily>(family));
        for (std::size_t size = 0; size < kFontSizes.size(); ++size) {
            ImFont* target = fonts.sized[family][size];
            if (target == nullptr) {
                continue;
            }
            for (const std::string& name : names) {
                for (std::size_t home = 0; home < kFontFamilyCount; ++home) {
                    const ImFont* source = fonts.sized[home][kBody];
                    if (source != nullptr && source != target && cjk_home[home] != nullptr &&
                        cjk_home[home]->name == name) {
                        add_scaled_cjk(*target, *source);
                    }
                }
            }
        }
    }
    fonts.sans = fonts.sized[0][kBody];
    fonts.mono = fonts.sized[1][kBody];
    fonts.serif = fonts.sized[2][kBody];
    fonts.phosphor = fonts.sized[3][kBody];
    return fonts;
}

std::expected<FontSet, std::string> install_fonts(ImFontAtlas& atlas) {
    auto definitions = editor_font_definitions(embedded_assets());
    if (!definitions) {
        return std::unexpected(definitions.error());
    }
    current_fonts = build_fonts(atlas, std::move(*definitions));
    return current_fonts;
}

const FontSet& installed_fonts() {
    return current_fonts;
}

void use_installed_fonts(const FontSet& fonts) {
    current_fonts = fonts;
}

} // namespace editor::ui
