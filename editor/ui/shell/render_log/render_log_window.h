// The render log window: the render progress model's status, percentage and
// engine version, a level and a text filter, and the bounded log, newest at
// the bottom, with buttons to clear it and to copy all of it.
#pragma once

#include "editor/settings/settings_enums.h"
#include "editor/shell/render_progress.h"

struct ImGuiContext;

namespace editor::ui::render_log {

// Draws the window while `progress.log_open` is set; its close button clears
// the flag. The filters are the model's `level_filter` and `log_filter`.
void show_render_log_window(ImGuiContext& context, shell::RenderProgress& progress,
                            settings::UiLanguage language);

} // namespace editor::ui::render_log
