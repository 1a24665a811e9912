/*
 * Reduces a frame's events to the key strokes that have a logical key, in arrival order; the key
 * is tested before it is dereferenced.
 */
#include "editor/ui/platform/frame_input.h"

namespace editor::ui {

std::vector<keybinds::KeyEvent> key_events(const FrameInput& input) {
    std::vector<keybinds::KeyEvent> events;
    for (const InputEvent& event : input.events) {
        if (const auto* stroke = std::get_if<KeyStroke>(&event); stroke != nullptr && stroke->key) {
            events.push_back(
                keybinds::KeyEvent{*stroke->key, stroke->pressed, stroke->repeat, stroke->modifiers});
        }
    }
    return events;
}

} // namespace editor::ui
