// The editor's mode switch, shared by the action bar's mode selector and the
// mode key actions.
#include "editor/ui/application/velmora_app.h"

namespace editor::ui {

void VelmoraApp::set_mode(EditorMode next) {
    const EditorMode old = mode;
    mode = next;
    if (next == EditorMode::Timing && old != EditorMode::Timing) {
        // Entering Timing: the timing view is rebuilt from a fresh phone
        // plan, and the render log says so.
        inspector.reset_for_mode_switch();
        roll_sync_ = true;
        voice_sync_ = true;
        render_progress.push_target(0, std::nullopt, "plan-to-timing: rebuild gaps + reassociate overrides");
        schedule_engine_preview(edit_revision + 1);
    } else if (next != EditorMode::Plan) {
        inspector.reset_for_mode_switch();
        if (next != old) {
            schedule_engine_preview(edit_revision + 1);
        }
    }
}

} // namespace editor::ui
