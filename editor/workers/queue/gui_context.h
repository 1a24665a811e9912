// How a lane thread wakes the GUI after a job has finished, so that the next
// frame's poll step runs soon. Shared between the GUI and the lane threads.
#pragma once

#include <functional>
#include <memory>

namespace editor::workers {

struct GuiContext {
    // Asks for a repaint of the current viewport; callable from any thread.
    std::function<void()> request_repaint;
};

// Absent (null) when nobody needs waking.
using RepaintHandle = std::shared_ptr<const GuiContext>;

} // namespace editor::workers
