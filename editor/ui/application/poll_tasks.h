// The pure parts of the task poll: the timed repaint's interval while a lane
// works, and how a preview progress message moves the preview target.
#pragma once

#include "editor/ui/piano_roll/preview_target.h"
#include "editor/workers/jobs/io_progress.h"

#include <chrono>
#include <cstdint>

namespace editor::ui {

// 1/f seconds, f the settings' background frame rate clamped to 10..60.
std::chrono::duration<float> background_repaint_interval(std::uint32_t bg_update_fps);

// Applies one preview progress of the foreground task. A target of another
// track ignores it; an empty target becomes the message's track. Stage 3
// (a range is being worked on) moves the range forward, never back; stage 4
// (the track is finished) ends it; other stages change nothing.
void advance_preview_target(PreviewTarget& target, const workers::F0Progress& progress);

} // namespace editor::ui
