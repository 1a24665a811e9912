// The file name the save dialog of a pitch-effect preset proposes: the
// document's name with the preset ending, or "preset.f0fxp.ron" when that
// gives no plain file name.
#pragma once

#include <string>
#include <string_view>

namespace editor::ui {

inline constexpr std::string_view kFallbackPresetName = "preset.f0fxp.ron";

// The last component of normalize_f0fxp_path(document_name) when it is a
// plain name ("", "." and ".." are not) in valid UTF-8; else the fallback.
std::string suggested_preset_name(std::string_view document_name);

} // namespace editor::ui
