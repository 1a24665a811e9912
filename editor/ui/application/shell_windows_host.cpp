// The shell's render log window in the frame, every frame.
#include "editor/ui/application/velmora_app.h"

#include "editor/ui/shell/render_log/render_log_window.h"

#include <imgui.h>

namespace editor::ui {

void VelmoraApp::show_render_log() {
    render_log::show_render_log_window(*ImGui::GetCurrentContext(), render_progress, settings.language);
}

} // namespace editor::ui
