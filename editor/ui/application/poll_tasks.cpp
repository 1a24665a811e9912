// Task submission and the per-frame poll of the task lanes: the foreground
// task's progress run, progress messages into the render log, status line
// and preview target, finished jobs one at a time (each handled to its end
// before the next is taken), the stem export's phases, dead lanes, the
// deferred project open or score import, and the timed repaint while a lane
// works. A task that is not the foreground task never changes the status
// line, the progress bar or the preview target.
#include "editor/ui/application/velmora_app.h"

#include "editor/ui/application/poll_tasks.h"
#include "editor/ui/application/render_log_level.h"
#include "editor/ui/foundation/translate.h"
#include "editor/workers/jobs/job_catalogue.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string_view>

namespace editor::ui {

namespace {

constexpr std::array<std::string_view, 8> kCacheStageNames = {
    "phone_plan", "engine_score", "timing", "predicted_f0", "selected_f0", "mel", "stem", "mix"};

bool any_lane_running(const workers::IoWorker& io) {
    return std::any_of(io.lanes.begin(), io.lanes.end(),
                       [](const workers::LaneWorker& lane) { return lane.running.has_value(); });
}

bool task_is_running(const workers::TaskRecord& record) {
    return record.state == workers::TaskState::Running || record.state == workers::TaskState::Cancelling;
}

// What a background task's completion must leave as it found it.
struct ForegroundView {
    std::string status;
    std::string progress_status;
    float fraction = 0.0f;
    bool busy = false;
    bool indeterminate = false;
    std::optional<std::chrono::nanoseconds> eta;
    PreviewTarget preview_target;
};

ForegroundView take_foreground_view(const VelmoraApp& app) {
    const shell::RenderProgress& progress = app.render_progress;
    return ForegroundView{app.status,        progress.status,        progress.fraction,
                          progress.busy,     progress.indeterminate, progress.eta,
                          app.preview_target};
}

void restore_foreground_view(VelmoraApp& app, ForegroundView view) {
    app.status = std::move(view.status);
    app.render_progress.status = std::move(view.progress_status);
    app.render_progress.fraction = view.fraction;
    app.render_progress.busy = view.busy;
    app.render_progress.indeterminate = view.indeterminate;
    app.render_progress.eta = view.eta;
    app.preview_target = std::move(view.preview_target);
}

// The render log line of a stage-cache event.
void log_cache_event(VelmoraApp& app, const workers::CacheProgress& cache) {
    const auto stage = static_cast<std::size_t>(cache.stage);
    const std::string_view stage_name = stage < kCacheStageNames.size() ? kCacheStageNames[stage] : "?";
    const std::string track =
        app.document->display_name_for_track_id(cache.track_id).value_or(cache.track_id);
    app.render_progress.push_target(
        0, std::nullopt, fmt::format("{} - {} cache {}", track, stage_name, cache.hit ? "hit" : "miss"));
}

} // namespace

std::chrono::duration<float> background_repaint_interval(std::uint32_t bg_update_fps) {
    const auto fps = static_cast<float>(std::clamp<std::uint32_t>(bg_update_fps, 10, 60));
    return std::chrono::duration<float>(1.0f / fps);
}

void advance_preview_target(PreviewTarget& target, const workers::F0Progress& progress) {
    if (target.is_none()) {
        target = PreviewTarget{};
        target.state = PreviewTarget::State::Track;
        target.track_id = progress.track_id;
    } else if (target.track_id != progress.track_id) {
        return;
    }
    switch (static_cast<std::uint32_t>(progress.stage)) {
    case 3: {
        target.total = std::max(target.total, progress.total_frames);
        const std::uint64_t lo = std::min(progress.frame_start, target.total);
        if (lo < target.done) {
            return;
        }
        const std::uint64_t hi =
            std::min(progress.frame_end >= lo ? progress.frame_end : progress.frame_start, target.total);
        target.done = lo;
        target.state = PreviewTarget::State::TrackWithRange;
        target.range_start = lo;
        target.range_end = hi;
        target.phase = PreviewPhase::Running;
        return;
    }
    case 4:
        target.total = std::max(target.total, progress.total_frames);
        target.done = std::max(target.total, target.done);
        target.state = PreviewTarget::State::Track;
        target.phase = PreviewPhase::Finished;
        return;
    default:
        return;
    }
}

std::optional<workers::TaskId> VelmoraApp::submit_io(workers::IoJob job, std::string_view label) {
    const bool queued_behind = any_lane_running(io);
    auto task = io.submit_job(std::move(job), repaint);
    if (!task) {
        status = "Background worker unavailable";
        return std::nullopt;
    }
    status = queued_behind ? fmt::format("Queued - {}", label) : std::string(label);
    return *task;
}

namespace {

// Sub-steps 4 to 8 of a finished job: the result is applied, and for a
// background task the foreground view is put back afterwards.
void apply_completion(VelmoraApp& app, ViewportCommands& commands, workers::TaskId task,
                      workers::IoResult result) {
    const bool foreground = app.foreground_seen == task;
    std::optional<ForegroundView> view;
    if (!foreground) {
        view = take_foreground_view(app);
    }
    // Read before the result is applied, which may queue jobs and move the
    // records.
    const workers::TaskRecord* finished = app.io.coordinator.find(task);
    // Only a render's failure or cancellation ends the preview target.
    const bool from_render = finished != nullptr && finished->renders;
    if (finished != nullptr && finished->title.id == "task-save-settings") {
        settings::settings_save_finished(app.settings_save, task,
                                         std::holds_alternative<workers::result::SaveSettings>(result));
    }
    if (app.open_after_discard == task) {
        // The discarded edits come back when this open opened nothing.
        app.open_after_discard.reset();
        if (!std::holds_alternative<workers::result::OpenProject>(result)) {
            app.restore_unsaved_edits();
        }
    }
    if (workers::is_next_phase(result)) {
        auto continued = app.io.continue_task(task, workers::follow_up_job(std::move(result)), app.repaint);
        if (!continued) {
            const std::string message = continued.error().message();
            app.io.fail_task(task, message);
            app.status = message;
            shell::RenderProgress& progress = app.render_progress;
            progress.busy = false;
            progress.indeterminate = false;
            progress.eta.reset();
            progress.status = message;
            progress.push_target(3, std::nullopt, message);
        }
    } else {
        app.handle_io_result(commands, std::move(result), from_render);
    }
    if (foreground) {
        if (const workers::TaskRecord* record = app.io.coordinator.find(task); record != nullptr) {
            if (record->state == workers::TaskState::Failed ||
                record->state == workers::TaskState::Cancelled) {
                app.render_progress.busy = false;
                app.render_progress.indeterminate = false;
            } else if (record->state == workers::TaskState::Completed) {
                app.render_progress.fraction = 1.0f;
                app.render_progress.busy = false;
                app.render_progress.indeterminate = false;
            }
        }
    } else {
        restore_foreground_view(app, std::move(*view));
    }
}

// One finished job of `worker`: the lane is free again, the task closed or
// sent on to its next phase, the lane's next job started and the result
// applied.
void take_completion(VelmoraApp& app, ViewportCommands& commands, workers::LaneWorker& worker,
                     workers::IoCompletion completion) {
    worker.running.reset();
    worker.cancel_level->store(0);
    const workers::TaskId task = completion.task_id;
    workers::TaskCoordinator& coordinator = app.io.coordinator;
    if (workers::is_next_phase(completion.result)) {
        coordinator.requeue_next_phase(task);
    } else {
        coordinator.terminal(task, completion.result);
    }
    if (!worker.dispatch_next(coordinator)) {
        coordinator.fail(task, workers::lane_unavailable_message(worker.lane));
    }
    apply_completion(app, commands, task, std::move(completion.result));
}

// A lane whose thread has ended: its pending tasks fail, and its running
// task fails with a result handled like any other. True when a result was
// handled.
bool bury_lane(VelmoraApp& app, ViewportCommands& commands, workers::LaneWorker& worker) {
    worker.unavailable = true;
    workers::TaskCoordinator& coordinator = app.io.coordinator;
    for (const workers::TaskId id : worker.pending.clear()) {
        coordinator.fail(id, workers::lane_unavailable_message(worker.lane));
    }
    const std::optional<workers::RunningJob> lost = std::move(worker.running);
    worker.running.reset();
    if (!lost) {
        return false;
    }
    workers::IoResult failed =
        workers::failed(fmt::format("{} task lane stopped unexpectedly", workers::lane_name(worker.lane)));
    coordinator.terminal(lost->task_id, failed);
    apply_completion(app, commands, lost->task_id, std::move(failed));
    return true;
}

// One visit of the lanes in the order Filesystem, Engine, Install: the
// first finished job found is handled; false when none was.
bool handle_one_completion(VelmoraApp& app, ViewportCommands& commands) {
    for (workers::LaneWorker& worker : app.io.lanes) {
        auto completion = worker.completions.try_recv();
        if (completion) {
            take_completion(app, commands, worker, std::move(*completion));
            return true;
        }
        // A lane already buried (unavailable, nothing running or waiting) is
        // passed over.
        const bool buried = worker.unavailable && !worker.running && worker.pending.empty();
        if (completion.error() == base::RecvError::Disconnected && !buried &&
            bury_lane(app, commands, worker)) {
            return true;
        }
    }
    return false;
}

} // namespace

void VelmoraApp::poll_io(ViewportCommands& commands) {
    // 1. The foreground task; a new one starts a progress run.
    const std::optional<workers::TaskId> foreground = io.foreground_task();
    if (!foreground) {
        foreground_seen.reset();
    } else if (foreground != foreground_seen) {
        foreground_seen = foreground;
        const workers::TaskRecord* record = io.coordinator.find(*foreground);
        if (record != nullptr && task_is_running(*record)) {
            render_progress.begin(foundation::tr_message(settings.language, record->title));
        }
    }

    // 2. Every waiting progress message, lane by lane.
    std::vector<workers::IoProgress> messages;
    for (workers::LaneWorker& worker : io.lanes) {
        while (auto progress = worker.progress.try_recv()) {
            messages.push_back(std::move(*progress));
        }
    }
    // 3. Fractions never go back; cache events are counted.
    for (workers::IoProgress& message : messages) {
        if (workers::TaskRecord* record = io.coordinator.find(message.task_id);
            record != nullptr && !record->finished()) {
            io.coordinator.record_progress(message.task_id, message.fraction, message.message.has_value());
            message.fraction = record->fraction;
        }
        if (message.cache) {
            dev_tools::count_cache_event(dev_tools_state, message.cache->hit);
        }
    }
    // 4. The render log for every task; the status line and the preview
    // target for the foreground task alone.
    for (const workers::IoProgress& message : messages) {
        if (message.log) {
            render_progress.push_target(render_log_level(message.log->level), message.log->target,
                                        message.log->text);
        }
        if (message.cache) {
            log_cache_event(*this, *message.cache);
        }
        if (foreground_seen != message.task_id) {
            continue;
        }
        if (message.f0) {
            advance_preview_target(preview_target, *message.f0);
        }
        if (message.message) {
            status = foundation::tr_message(settings.language, *message.message);
            render_progress.set_progress(status, message.fraction);
        }
    }

    // 5. and 6. Finished jobs and ended lanes, one at a time, each visit
    // starting again at the Filesystem lane.
    while (handle_one_completion(*this, commands)) {
    }

    // 7. A held-back open or import once the Engine lane is idle.
    const workers::LaneWorker& engine = io.lane(workers::TaskLane::Engine);
    if (!engine.running && engine.pending.empty() && deferred_result) {
        workers::IoResult result = std::move(*deferred_result);
        deferred_result.reset();
        handle_io_result(commands, std::move(result));
    }

    // 8. Frames keep coming while a lane works.
    if (any_lane_running(io)) {
        const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(
            background_repaint_interval(settings.bg_update_fps));
        if (!commands.repaint_after || interval < *commands.repaint_after) {
            commands.repaint_after = interval;
        }
    }
}

} // namespace editor::ui
