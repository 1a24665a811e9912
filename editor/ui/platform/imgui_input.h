// Hands a FrameInput to Dear ImGui (1.86: state, not events): pointer,
// buttons, wheel, text, keys by their place on the keyboard, modifiers, time
// and display size.
#pragma once

#include "editor/ui/platform/frame_input.h"

struct ImGuiIO;

namespace editor::ui {

// The editor's fixed toolkit options: no settings file (captures stay
// reproducible and nothing is written to the working folder), keyboard
// navigation off, a press that moves up to 8 points is still a click, and
// the key map of SDL's scancodes.
void configure_imgui_io(ImGuiIO& io);

void feed_imgui(const FrameInput& input, ImGuiIO& io);

} // namespace editor::ui
