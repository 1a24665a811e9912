// The colours of the window chrome (the title bar and the shell's own
// dialogs), opaque RGB packed for the toolkit's draw lists.
#pragma once

#include <imgui.h>

namespace editor::ui {

inline constexpr ImU32 kBodyText = IM_COL32(148, 163, 184, 255);
inline constexpr ImU32 kSecondary = IM_COL32(100, 116, 139, 255); // secondary text and glyphs
inline constexpr ImU32 kEmphasis = IM_COL32(30, 41, 59, 255);     // emphasised title text
inline constexpr ImU32 kBorder = IM_COL32(226, 232, 240, 255);
inline constexpr ImU32 kHover = IM_COL32(241, 245, 249, 255);
inline constexpr ImU32 kDanger = IM_COL32(239, 68, 68, 255); // with white glyphs
inline constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);

} // namespace editor::ui
