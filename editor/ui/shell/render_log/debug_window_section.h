// The debug progress controls inside the debug window: the window draws its
// render-progress section (a separator and the heading) earlier in the
// frame; this adds the section's rows below that heading, when the window
// is shown this frame and the section is open.
#pragma once

#include "editor/settings/settings_enums.h"
#include "editor/shell/render_progress.h"

struct ImGuiContext;

namespace editor::ui::render_log {

// The ids the debug window gives its scroll area and its render section.
inline constexpr const char* kDebugWindowId = "###velmora_debug";
inline constexpr const char* kDebugScrollId = "velmora_debug_scroll";
inline constexpr const char* kDebugRenderSectionId = "###velmora_debug_render";

// True when the rows were drawn.
bool append_debug_progress_rows(ImGuiContext& context, shell::RenderProgress& progress,
                                settings::UiLanguage language);

} // namespace editor::ui::render_log
