// The first-frame capture: with a capture path the window runs 30 frames
// once the font atlas has all its glyphs, asks for a screenshot at the end
// of the 31st, writes the picture as a PNG when it arrives, reports the
// outcome on standard error and closes.
#pragma once

#include "editor/ui/application/velmora_app.h"
#include "editor/ui/platform/frame_input.h"
#include "editor/ui/platform/window_shell.h"

#include <cstdio>

namespace editor::ui {

inline constexpr std::uint8_t kCaptureCountdown = 30;

// Start of the frame: the first screenshot among the frame's events, when a
// capture is pending, is written to the capture path (which is then taken);
// one line on `err` tells the outcome, and the window is asked to close
// either way. A screenshot without a pending capture is dropped.
void take_capture(VelmoraApp& app, const FrameInput& input, ViewportCommands& commands, std::FILE* err);

// End of the frame: counts a pending capture down, asking for the next frame
// at once, and then asks for the screenshot, once.
void advance_capture(VelmoraApp& app, ViewportCommands& commands);

} // namespace editor::ui
