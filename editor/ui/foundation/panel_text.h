// The text styles of the side panels: strong labels (the text colour, at an
// optional size), weak labels (the dimmed text colour), labels in a colour
// of their own, and hover texts. Each shows at most
// foundation::kMaxDrawnTextBytes of its text (text_bound.h).
#pragma once

#include "editor/ui/theme/palette.h"

#include <cstdint>
#include <string_view>

namespace editor::ui {

// A strong label; `size` 0 keeps the current font size.
void strong_label(std::string_view text, float size = 0.0f);
void strong_label(std::string_view text, Rgba8 colour, float size = 0.0f);
void weak_label(std::string_view text);
void coloured_label(std::string_view text, Rgba8 colour);
// The theme's warning colour (kWarningText).
void warning_label(std::string_view text);
// A monospace label at the body size in `colour`.
void mono_label(std::string_view text, Rgba8 colour);
// The hover text of the last item.
void hover_text(std::string_view text);

// The current width from the cursor to the right edge of the content region.
float remaining_width();

} // namespace editor::ui

namespace editor::ui {

// A frame around a block of widgets: inner margins, an optional fill and
// border, and a minimum width; drawn behind the block once its size is
// known. Frames do not nest.
struct PanelFrameStyle {
    float margin_x = 4.0f;
    float margin_y = 4.0f;
    float rounding = 0.0f;
    std::uint32_t fill = 0;   // packed toolkit colour; 0: none
    std::uint32_t border = 0; // 1-point stroke; 0: none
    float min_width = 0.0f;   // outer width at least this
};
void begin_panel_frame(const PanelFrameStyle& style);
void end_panel_frame();

// The right edge, in screen points, that content wraps at: the open frame's
// inner edge, else the window's content region.
float content_right();

// Places the next item, `width` points wide, of a wrapped row: on the same
// line as the item before when it fits before content_right(), else on a new
// line; the first item of the row stays where the cursor is.
void wrap_before(bool first, float width);

} // namespace editor::ui
