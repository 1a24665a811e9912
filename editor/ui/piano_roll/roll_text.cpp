/*
 * Measures text and draws it, moving the given point by as much of the measured box as the anchor
 * asks for.
 */
#include "editor/ui/piano_roll/roll_text.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/piano_roll/roll_colors.h"

#include <cfloat>

namespace editor::ui {

ImVec2 text_extent(const ImFont& font, float size, std::string_view text) {
    // FLT_MAX and 0 turn off the width limit and wrapping; the explicit end means the view needs
    // no terminating null.
    return font.CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

ImVec2 draw_text(ImDrawList& draw, const ImFont& font, float size, ImVec2 at, TextAnchor anchor, Rgba8 color,
                 std::string_view whole) {
    // Bounded before measuring, so the extent belongs to the text that is drawn.
    const std::string_view text = foundation::bounded_text(whole);
    const ImVec2 extent = text_extent(font, size, text);
    ImVec2 top_left = at;
    // For a 40 by 10 box at (100, 50), Centre gives (80, 45) and LeftBottom (100, 40).
    switch (anchor) {
    case TextAnchor::LeftCentre:
        top_left.y -= extent.y / 2;
        break;
    case TextAnchor::Centre:
        top_left.x -= extent.x / 2;
        top_left.y -= extent.y / 2;
        break;
    case TextAnchor::RightCentre:
        top_left.x -= extent.x;
        top_left.y -= extent.y / 2;
        break;
    case TextAnchor::RightTop:
        top_left.x -= extent.x;
        break;
    case TextAnchor::LeftTop:
        break;
    case TextAnchor::LeftBottom:
        top_left.y -= extent.y;
        break;
    }
    draw.AddText(&font, size, top_left, packed(color), text.data(), text.data() + text.size());
    return top_left;
}

} // namespace editor::ui
