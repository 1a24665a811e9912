// One glyph of the icon font laid out for painting, and text laid out in one
// family at one size: the bar's own buttons (bake, mode, current tool) centre
// a glyph and a label as one group, so they measure both before painting.
#pragma once

#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/phosphor_icons.h"

#include <imgui.h>

#include <array>
#include <span>
#include <string_view>

namespace editor::ui {

// Text measured in one font; `font` is null when the size is not baked (then
// nothing is painted and the extent is zero).
struct Galley {
    ImFont* font = nullptr;
    float size = 0;
    std::string_view text; // borrowed: lives as long as the caller's text
    ImVec2 extent{0, 0};
    ImU32 colour = 0;
};

// The glyph `icon` (a private-use code point of the "Phosphor" family) at
// `size` points in `colour`, on one line. `utf8` holds the glyph's bytes and
// must outlive the galley.
Galley icon_galley(const std::array<char, 4>& utf8, ImU32 colour, float size);

// `text` on one line in `family` at `size` points.
Galley text_galley(std::string_view text, FontFamily family, float size, ImU32 colour);

// Paints the galley with its top-left corner at `at`; empty texts paint
// nothing.
void paint_galley(ImDrawList& draw, ImVec2 at, const Galley& galley);

// Paints the galleys left to right, `gap` points apart, as one group centred
// horizontally in the rectangle from `min` to `max`, each centred vertically
// on its middle. A galley with no text takes no room and no gap.
void paint_centred_row(ImDrawList& draw, ImVec2 min, ImVec2 max, std::span<const Galley> row, float gap);

} // namespace editor::ui
