// Text on the roll's painters: a font at a point size, placed by one point of
// its box. Text is measured with the same font and size that draw it.
#pragma once

#include "editor/ui/theme/palette.h"

#include <imgui.h>

#include <string_view>

namespace editor::ui {

enum class TextAnchor : std::uint8_t { LeftCentre, Centre, RightCentre, RightTop, LeftTop, LeftBottom };

ImVec2 text_extent(const ImFont& font, float size, std::string_view text);

// Draws `text` with the anchor point of its box at `at`; returns its box's
// top-left corner and extent.
ImVec2 draw_text(ImDrawList& draw, const ImFont& font, float size, ImVec2 at, TextAnchor anchor, Rgba8 color,
                 std::string_view text);

} // namespace editor::ui
