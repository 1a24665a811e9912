// The colours of the action bar's own drawing, opaque, as the toolkit packs
// them.
#pragma once

#include <imgui.h>

namespace editor::ui {

inline constexpr ImU32 kBarPauseFill = IM_COL32(219, 39, 119, 255);
// Equal to kBarAccentBlue but defined apart, so changing one leaves the other as it is.
inline constexpr ImU32 kBarPlayFill = IM_COL32(59, 130, 246, 255);
// Shared by the stop button and the frame behind the mode selector; a new value changes both, and
// the stop glyph in kBarDarkGlyph must stay readable on it.
inline constexpr ImU32 kBarLightFill = IM_COL32(241, 245, 249, 255);
inline constexpr ImU32 kBarDarkGlyph = IM_COL32(30, 41, 59, 255);
inline constexpr ImU32 kBarBorder = IM_COL32(226, 232, 240, 255);
inline constexpr ImU32 kBarMutedText = IM_COL32(100, 116, 139, 255);
inline constexpr ImU32 kBarWhite = IM_COL32(255, 255, 255, 255);
inline constexpr ImU32 kBarAccentBlue = IM_COL32(59, 130, 246, 255);
inline constexpr ImU32 kBarPaleBlue = IM_COL32(232, 241, 255, 255);
inline constexpr ImU32 kBarHoverTint = IM_COL32(237, 243, 251, 255);
inline constexpr ImU32 kBarTimingRed = IM_COL32(239, 68, 68, 255);

} // namespace editor::ui
