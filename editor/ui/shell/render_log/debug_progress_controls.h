// The debug window's section that drives the render progress model by hand:
// a slider that forces the shown fraction, buttons that start, advance,
// finish or fail a run and open the render log, and a field that adds a log
// entry.
#pragma once

#include "editor/settings/settings_enums.h"
#include "editor/shell/render_progress.h"

#include <optional>
#include <string>

struct ImGuiContext;

namespace editor::ui::render_log {

// What the controls did in one frame.
struct DebugProgressInput {
    std::optional<float> slider = std::nullopt; // the slider was moved to this value
    bool clear_override = false;
    bool begin = false;
    bool add_ten_percent = false;
    bool finish = false;
    bool fail = false;
    bool open_log = false;
    bool push_event = false; // Enter in the event field, or its button
};

// Applies the frame's input to the model in the order of the controls. A
// pushed event adds the trimmed `event_text` at level 1 and empties the
// field; a blank one does nothing and keeps the field's text.
void apply_debug_progress_input(shell::RenderProgress& progress, const DebugProgressInput& input,
                                std::string& event_text);

// Draws the section into the current window of `context` (the debug window):
// a separator, the heading in strong text and the three rows.
void show_debug_progress_controls(ImGuiContext& context, shell::RenderProgress& progress,
                                  settings::UiLanguage language);

} // namespace editor::ui::render_log
