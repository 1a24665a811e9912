// The editor's light theme: the toolkit's light colours with the editor's
// palette, 1-point strokes and a 2-point window margin. Colours are sRGB
// with straight (unmultiplied) alpha, which is what the toolkit blends.
#pragma once

#include <cstdint>

struct ImGuiStyle;

namespace editor::ui {

struct Rgba8 {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

// Colours the toolkit has no slot for, drawn by the editor's own widgets.
inline constexpr Rgba8 kWarningText{0xD9, 0x77, 0x06};
inline constexpr Rgba8 kErrorText{0xEF, 0x44, 0x44};
inline constexpr Rgba8 kHyperlink{0x3B, 0x82, 0xF6};

void apply_light_theme(ImGuiStyle& style);

} // namespace editor::ui
