// The debug window: a floating inspection window of the editor's timing and
// preview state (mode, tool, playhead, view, quantize settings, selection,
// drag, phone counts, preview generation), the phone boundary that has the
// timing focus, a legend, and the render-progress controls. The host builds
// a DebugSnapshot every frame while the developer tools are on, and only
// then.
#pragma once

#include "editor/settings/settings_enums.h"
#include "editor/shell/render_progress.h"
#include "editor/ui/piano_roll/edit_tool.h"
#include "editor/ui/piano_roll/editor_mode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui {

struct VelmoraApp;

struct DebugFocus {
    std::vector<std::string> note_lines;
    std::vector<std::string> phone_lines;
};

struct DebugSnapshot {
    EditorMode mode = EditorMode::Plan;
    EditTool tool = EditTool::Pointer;
    double playhead_ticks = 0;
    double playhead_seconds = 0;
    float scroll_x = 0;
    float scroll_y = 0;
    float zoom = 0;
    std::string quantize_line;
    std::string selection_line;
    std::string gap_line;
    std::string drag_line;
    std::uint64_t phone_count = 0;
    std::uint64_t edited_notes = 0;
    std::uint64_t preview_generation = 0;
    std::optional<DebugFocus> focus;
};

// The snapshot of the application's current frame.
DebugSnapshot debug_snapshot_of(const VelmoraApp& app);

// The twelve value texts of the state table, in row order.
std::vector<std::string> debug_state_values(const DebugSnapshot& snapshot);

// The window "velmora_debug": at (280, 80), 420 x 520, at least 360 x 280.
void show_debug_window(const DebugSnapshot& snapshot, shell::RenderProgress& progress,
                       settings::UiLanguage language);

} // namespace editor::ui
