// One progress message of a running job, sent on its lane's progress
// channel and applied by the poll step to the task and the render progress.
#pragma once

#include "editor/diagnostics/log_line.h"
#include "editor/i18n/ui_message.h"
#include "editor/workers/task_record.h"
#include "studio_protocol/records.h"

#include <cstdint>
#include <optional>
#include <string>

namespace editor::workers {

// F0 frames of a preview or bake that are ready to draw.
struct F0Progress {
    std::string track_id;
    std::uint64_t frame_start = 0;
    std::uint64_t frame_end = 0;
    std::uint64_t total_frames = 0;
    studio_protocol::Stage stage{};
};

// A stage-cache hit or miss the engine reported.
struct CacheProgress {
    std::string track_id;
    std::string cache_key;
    bool hit = false;
    studio_protocol::Stage stage{};
};

struct IoProgress {
    TaskId task_id = 0;
    std::optional<i18n::UiMessage> message; // for the status line
    float fraction = 0.0f;
    std::optional<F0Progress> f0;
    std::optional<CacheProgress> cache;
    std::optional<diagnostics::ParsedLogLine> log; // one engine log line for the render log
};

} // namespace editor::workers
