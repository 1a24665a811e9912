// The voice rail's palette. Its colours are premultiplied RGBA, 8 bits a
// channel; the toolkit's OpenGL back end blends straight alpha, so every
// colour goes through toolkit_color (divided by its alpha) when it is drawn.
// A colour scaled by k thus keeps its hue and loses opacity.
#pragma once

#include "editor/ui/theme/palette.h"

#include <imgui.h>

namespace editor::ui::voice_rail {

inline constexpr Rgba8 kRailPink{219, 39, 119, 255};        // default accent, fader and knob
inline constexpr Rgba8 kRailSlate{100, 116, 139, 255};      // secondary text, muted meters
inline constexpr Rgba8 kRailLightSlate{203, 213, 225, 255}; // fader track, knob outline
inline constexpr Rgba8 kRailPaleSlate{226, 232, 240, 255};  // meter background, inactive card outline
inline constexpr Rgba8 kRailBlue{59, 130, 246, 255};        // upper meter segments
inline constexpr Rgba8 kRailRed{239, 68, 68, 255};          // top segments above full scale
inline constexpr Rgba8 kRailWhite{255, 255, 255, 255};
inline constexpr Rgba8 kUnlitSegment{102, 107, 113, 128}; // light slate at half opacity

// Each of the four channels times k, plus 0.5, clamped to 0..255 and
// truncated.
Rgba8 scaled(Rgba8 premultiplied, float k);

// The toolkit's packed straight-alpha colour of a premultiplied one.
ImU32 toolkit_color(Rgba8 premultiplied);

} // namespace editor::ui::voice_rail
