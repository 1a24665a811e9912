// Files carried inside the program: the application icon, the three text
// fonts (zstd frames, compressed when the program is built) and the icon
// font. The bytes live in the program's read-only data.
#pragma once

#include <span>

namespace editor::ui {

struct EmbeddedAssets {
    std::span<const unsigned char> icon_png;  // 256x256 PNG
    std::span<const unsigned char> sans_zst;  // Noto Sans, zstd frame
    std::span<const unsigned char> serif_zst; // Noto Serif, zstd frame
    std::span<const unsigned char> mono_zst;  // Noto Sans Mono, zstd frame
    // The CJK parts of the three faces (kana, common kanji, Hangul), cut from
    // Noto Sans CJK, Noto Serif CJK and Noto Sans Mono CJK; zstd frames.
    std::span<const unsigned char> sans_cjk_zst;
    std::span<const unsigned char> serif_cjk_zst;
    std::span<const unsigned char> mono_cjk_zst;
    std::span<const unsigned char> phosphor_ttf; // the icon font, plain TrueType
    // The title bar's application mark at 32, 48, 64 and 128 pixels square.
    std::span<const unsigned char> titlebar_icon_32_png;
    std::span<const unsigned char> titlebar_icon_48_png;
    std::span<const unsigned char> titlebar_icon_64_png;
    std::span<const unsigned char> titlebar_icon_128_png;
    // The licence listing: JSON in a zstd stream (tools/make_license_listing.py).
    std::span<const unsigned char> about_json_zst;
};

const EmbeddedAssets& embedded_assets();

} // namespace editor::ui
