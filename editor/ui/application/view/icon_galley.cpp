/*
 * Measures a glyph or a line of text into a galley, and paints galleys singly or as a centred row.
 * The size measured at creation is what the row layout relies on, so a text or font change needs a
 * new galley. A missing font is caught both when measuring and when painting.
 */
#include "editor/ui/application/view/icon_galley.h"
#include "editor/ui/foundation/text_bound.h"

#include <cfloat>

namespace editor::ui {

Galley icon_galley(const std::array<char, 4>& utf8, ImU32 colour, float size) {
    // A code point of the private-use area U+E000 to U+F8FF takes three bytes in UTF-8, so the
    // array's fourth byte is left out.
    return text_galley(std::string_view(utf8.data(), 3), FontFamily::Phosphor, size, colour);
}

Galley text_galley(std::string_view text, FontFamily family, float size, ImU32 colour) {
    Galley galley;
    galley.font = installed_fonts().font(family, size);
    galley.size = size;
    galley.text = text;
    galley.colour = colour;
    if (galley.font != nullptr && !text.empty()) {
        galley.extent =
            galley.font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    }
    return galley;
}

void paint_galley(ImDrawList& draw, ImVec2 at, const Galley& galley) {
    if (galley.font == nullptr || galley.text.empty()) {
        return;
    }
    const std::string_view text = foundation::bounded_text(galley.text);
    draw.AddText(galley.font, galley.size, at, galley.colour, text.data(), text.data() + text.size());
}

void paint_centred_row(ImDrawList& draw, ImVec2 min, ImVec2 max, std::span<const Galley> row, float gap) {
    float width = 0;
    int shown = 0;
    for (const Galley& galley : row) {
        if (!galley.text.empty()) {
            width += galley.extent.x;
            ++shown;
        }
    }
    // Gaps stand only between shown galleys: widths 16 and 40 with a gap of 6 make 62, which
    // starts at x 19 in a rectangle from 0 to 100.
    if (shown > 1) {
        width += gap * static_cast<float>(shown - 1);
    }
    const float middle = (min.y + max.y) * 0.5f;
    float x = (min.x + max.x - width) * 0.5f;
    for (const Galley& galley : row) {
        if (galley.text.empty()) {
            continue;
        }
        paint_galley(draw, ImVec2(x, middle - galley.extent.y * 0.5f), galley);
        x += galley.extent.x + gap;
    }
}

} // namespace editor::ui
