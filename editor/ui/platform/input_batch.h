// Splits the window's event stream into frames. The widget toolkit sees only
// the state of a button or key at the start of each frame, so a press and its
// release inside one frame would never show as a click. A frame therefore
// takes events in order up to, not including, the second change of one
// pointer button or one key; that event and all after it wait for the next
// frame (scripted clicks come faster than software-rendered frames). The
// toolkit reads the modifiers once a frame too, so a key event with other
// modifiers than the frame's, after a key went down in it, also waits: a
// chord whose Ctrl comes up before its A (as X delivers Ctrl+A) is seen as
// Ctrl+A, not as a plain A.
#pragma once

#include "editor/ui/platform/frame_input.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>

namespace editor::ui {

class InputBatcher {
public:
    void push(InputEvent event);
    bool has_pending() const { return !pending_.empty(); }

    // The next frame's events and the state they leave; timing and display
    // fields are the caller's.
    FrameInput next_frame();

private:
    std::deque<InputEvent> pending_;
    FrameInput state_; // pointer, buttons and modifiers carried between frames
    std::array<bool, 512> keys_down_{};
};

// Ctrl+C gives a copy request and Ctrl+V a paste request (with the
// clipboard's text, read only then), on the press of the key, not on its
// repeats, and not with Alt held.
std::optional<InputEvent> clipboard_event(const KeyStroke& key,
                                          const std::function<std::string()>& clipboard_text);

} // namespace editor::ui
