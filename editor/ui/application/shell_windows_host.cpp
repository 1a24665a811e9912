// The shell's log and developer windows in the frame: the render log window
// every frame, and while the developer tools are on, the developer tools
// window with this frame's queue snapshot and the progress controls of the
// debug window, which the roll host has drawn by then.
#include "editor/ui/application/velmora_app.h"

#include "editor/ui/shell/dev_tools/dev_tools_snapshot.h"
#include "editor/ui/shell/dev_tools/dev_tools_window.h"
#include "editor/ui/shell/render_log/debug_window_section.h"
#include "editor/ui/shell/render_log/render_log_window.h"

#include <imgui.h>

namespace editor::ui {

void VelmoraApp::show_log_and_developer_tools() {
    ImGuiContext& context = *ImGui::GetCurrentContext();
    if (dev_tools_open) {
        render_log::append_debug_progress_rows(context, render_progress, settings.language);
        dev_tools::show(context, dev_tools_state, render_progress.log_open, frame_ms, settings.language,
                        dev_tools::gather_dev_tools_snapshot(io, dev_tools_state));
    }
    render_log::show_render_log_window(context, render_progress, settings.language);
}

} // namespace editor::ui
