// The roll's palette and its colour and stroke helpers. The toolkit blends
// straight (unmultiplied) alpha, so a colour given premultiplied goes through
// straight_from_premultiplied first; strokes are centred on their path, so a
// rectangle's inside or outside outline is drawn on a rectangle moved in or
// out by half the stroke width.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/ui/theme/palette.h"

#include <imgui.h>

#include <cstdint>

namespace editor::ui {

constexpr Rgba8 rgb_hex(std::uint32_t hex, std::uint8_t alpha = 255) {
    return Rgba8{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                 static_cast<std::uint8_t>(hex), alpha};
}

inline constexpr Rgba8 kRollWhite = rgb_hex(0xFFFFFF);
inline constexpr Rgba8 kRowTint = rgb_hex(0xF1F5F9);
inline constexpr Rgba8 kGridLine = rgb_hex(0xCBD5E1);
inline constexpr Rgba8 kBarBox = rgb_hex(0xE2E8F0);
inline constexpr Rgba8 kLabelGrey = rgb_hex(0x94A3B8);
inline constexpr Rgba8 kTextGrey = rgb_hex(0x64748B);
inline constexpr Rgba8 kInk = rgb_hex(0x1E293B);
inline constexpr Rgba8 kBlackKey = rgb_hex(0x334155);
inline constexpr Rgba8 kAccentBlue = rgb_hex(0x3B82F6);
inline constexpr Rgba8 kNotePink = rgb_hex(0xF472B6);
inline constexpr Rgba8 kNotePinkStrong = rgb_hex(0xEC4899);
inline constexpr Rgba8 kNoteOutline = rgb_hex(0xDB2777);
inline constexpr Rgba8 kSlur = rgb_hex(0x4F46E5);
inline constexpr Rgba8 kGreen = rgb_hex(0x059669);
inline constexpr Rgba8 kRed = rgb_hex(0xEF4444);
inline constexpr Rgba8 kBreath = rgb_hex(0x475569);

// Pre #DB2777, Anchor #059669, Tail #2563EB, Breath #475569.
Rgba8 role_color(phoneme::PhoneRole role);

// The same colour with another alpha.
constexpr Rgba8 with_alpha(Rgba8 color, std::uint8_t alpha) {
    color.a = alpha;
    return color;
}

// The straight-alpha colour of a premultiplied one: each channel divided by
// the alpha (rounded, at most 255); transparent black for alpha 0.
Rgba8 straight_from_premultiplied(Rgba8 premultiplied);

// A phone chip taken from the engine's events rather than the note's
// override: each channel c becomes min(255, max(0, c x 0.85 + 0.5))
// truncated, with alpha 217.
Rgba8 dimmed(Rgba8 color);

// The toolkit's packed colour.
constexpr ImU32 packed(Rgba8 c) {
    return IM_COL32(c.r, c.g, c.b, c.a);
}

// Outlines of `width` drawn wholly inside or wholly outside [min, max].
void stroke_rect_inside(ImDrawList& draw, ImVec2 min, ImVec2 max, float radius, float width, Rgba8 color);
void stroke_rect_outside(ImDrawList& draw, ImVec2 min, ImVec2 max, float radius, float width, Rgba8 color);

} // namespace editor::ui
