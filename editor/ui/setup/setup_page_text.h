// The text styles of the setup wizard's pages.
#pragma once

#include "editor/ui/theme/palette.h"

#include <string_view>

namespace editor::ui {

// The green of ready and installed lines.
inline constexpr Rgba8 kSetupReady{52, 211, 153};
// The yellow of the missing-platform line.
inline constexpr Rgba8 kSetupUnavailable{255, 255, 0};

// A page heading: strong text at 16 points.
void setup_heading(std::string_view text);
// A plain label, wrapped at the window's edge.
void setup_label(std::string_view text);
// A wrapped label in `colour`.
void setup_coloured_label(std::string_view text, Rgba8 colour);
// Small (11-point) weak text, wrapped.
void setup_small_weak(std::string_view text);
// Small weak text on the body text's baseline: after the last item on its
// line, or starting a line of body-sized items.
void setup_small_weak_same_line(std::string_view text, bool after_last = true);

} // namespace editor::ui
