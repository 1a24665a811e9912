// SDL's events as the window's raw input events (frame_input.h).
#pragma once

#include "editor/ui/platform/input_batch.h"

union SDL_Event;

namespace editor::ui {

// Queues what `event` means as input: pointer motion, buttons with their
// click count, wheel, text, keys (with copy and paste synthesised from
// Ctrl+C and Ctrl+V), the pointer leaving, and close requests. Other events
// add nothing.
void push_sdl_event(const SDL_Event& event, InputBatcher& batch);

} // namespace editor::ui
