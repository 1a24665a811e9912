// Icons as text and as small buttons, drawn with the "Phosphor" family.
#pragma once

#include "editor/ui/theme/fonts.h"
#include "editor/ui/theme/phosphor_icons.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace editor::ui::foundation {

// Text in one family at one size, with no colour or style of its own.
struct RichText {
    std::string text;
    FontFamily family = FontFamily::Proportional;
    float size = kFontSize;
};

// The glyph's text in the family "Phosphor" at `size` points.
RichText icon_size(PhIcon icon, float size);

// Draws `text` as a label in the current window.
void rich_label(const RichText& text);

// A button `width` by 28 points: the fill colour over the whole area with the
// style's frame rounding, the style's border as outline, the glyph at 16
// points in `icon_colour` centred; `tooltip` shown on hover. Colours are
// packed as the toolkit's 32-bit colours. True when clicked.
bool icon_btn_filled(PhIcon icon, std::uint32_t fill, std::uint32_t icon_colour, std::string_view tooltip,
                     float width);

// A 32 by 28 point button: the selection colours when `selected` (fill and
// glyph), else the button colour of its state and the text colour. True when
// clicked.
bool icon_btn_selected(PhIcon icon, bool selected, std::string_view tooltip);

} // namespace editor::ui::foundation
