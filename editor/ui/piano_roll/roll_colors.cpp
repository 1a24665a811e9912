#include "editor/ui/piano_roll/roll_colors.h"

#include <algorithm>
#include <cmath>

namespace editor::ui {

Rgba8 role_color(phoneme::PhoneRole role) {
    switch (role) {
    case phoneme::PhoneRole::Pre:
        return rgb_hex(0xDB2777);
    case phoneme::PhoneRole::Anchor:
        return rgb_hex(0x059669);
    case phoneme::PhoneRole::Tail:
        return rgb_hex(0x2563EB);
    case phoneme::PhoneRole::Breath:
        return rgb_hex(0x475569);
    }
    return rgb_hex(0x2563EB);
}

Rgba8 straight_from_premultiplied(Rgba8 p) {
    if (p.a == 0) {
        return Rgba8{0, 0, 0, 0};
    }
    auto channel = [&](std::uint8_t c) {
        const double value = std::round(static_cast<double>(c) * 255.0 / static_cast<double>(p.a));
        return static_cast<std::uint8_t>(std::min(value, 255.0));
    };
    return Rgba8{channel(p.r), channel(p.g), channel(p.b), p.a};
}

Rgba8 dimmed(Rgba8 color) {
    auto channel = [](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::min(255.0, std::max(0.0, static_cast<double>(c) * 0.85 + 0.5)));
    };
    return Rgba8{channel(color.r), channel(color.g), channel(color.b), 217};
}

// The toolkit strokes a rectangle's outline along a path half a pixel inside
// the corners it is given (pixel centres), so the path is placed by passing
// corners moved by that half pixel the other way.
void stroke_rect_inside(ImDrawList& draw, ImVec2 min, ImVec2 max, float radius, float width, Rgba8 color) {
    const float d = width / 2 - 0.5f;
    draw.AddRect(ImVec2(min.x + d, min.y + d), ImVec2(max.x - d, max.y - d), packed(color),
                 std::max(radius - width / 2, 0.0f), 0, width);
}

void stroke_rect_outside(ImDrawList& draw, ImVec2 min, ImVec2 max, float radius, float width, Rgba8 color) {
    const float d = width / 2 + 0.5f;
    draw.AddRect(ImVec2(min.x - d, min.y - d), ImVec2(max.x + d, max.y + d), packed(color),
                 radius + width / 2, 0, width);
}

} // namespace editor::ui
