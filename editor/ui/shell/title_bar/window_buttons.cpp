/*
 * Paints the maximize, restore and close buttons straight into the caller's draw list; it senses
 * no input and keeps no state. The hover fill is chosen first because the restore glyph paints
 * with the same colour again.
 */
#include "editor/ui/shell/chrome_colors.h"
#include "editor/ui/shell/title_bar/title_bar.h"

namespace editor::ui {

namespace {

constexpr float kGlyphStroke = 1.25f;

// An outline whose stroke lies outside the square's edge.
void outline_outside(ImDrawList& draw, ImVec2 min, ImVec2 max, ImU32 colour) {
    // Moves each side out by half the stroke, 0.625, so a 10-point square is passed on as 11.25.
    const float h = kGlyphStroke / 2;
    draw.AddRect(ImVec2(min.x - h, min.y - h), ImVec2(max.x + h, max.y + h), colour, 0, 0, kGlyphStroke);
}

} // namespace

void paint_win_btn(ImDrawList& draw, ChromeRect rect, bool hovered, WindowButtonGlyph glyph, bool danger) {
    // The bar is already filled white, so an unhovered button needs no fill.
    ImU32 background = kWhite;
    if (hovered) {
        background = danger ? kDanger : kHover;
        draw.AddRectFilled(rect.min, rect.max, background);
    }
    const ImU32 ink = hovered && danger ? kWhite : kSecondary;
    const ImVec2 c = rect.centre();
    switch (glyph) {
    case WindowButtonGlyph::Maximize:
        outline_outside(draw, ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), ink);
        break;
    case WindowButtonGlyph::Restore:
        // The back square, 8 points wide, sits 3 right of and 3 above the front one. It must be
        // drawn first, so that the fill can cover its hidden corner before the front outline is
        // added.
        outline_outside(draw, ImVec2(c.x - 2.5f, c.y - 5.5f), ImVec2(c.x + 5.5f, c.y + 2.5f), ink);
        // The front square's area, grown by half a point, hides the back
        // square's lines behind it.
        draw.AddRectFilled(ImVec2(c.x - 6, c.y - 3), ImVec2(c.x + 3, c.y + 6), background);
        outline_outside(draw, ImVec2(c.x - 5.5f, c.y - 2.5f), ImVec2(c.x + 2.5f, c.y + 5.5f), ink);
        break;
    case WindowButtonGlyph::Close:
        draw.AddLine(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), ink, kGlyphStroke);
        draw.AddLine(ImVec2(c.x + 4.5f, c.y - 4.5f), ImVec2(c.x - 4.5f, c.y + 4.5f), ink, kGlyphStroke);
        break;
    }
}

} // namespace editor::ui
