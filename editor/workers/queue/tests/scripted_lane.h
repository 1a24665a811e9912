// A lane thread whose jobs the test answers by hand: each job it receives is
// reported to the test, which then gives the job's result, or ends the thread
// while the job runs (as a job that aborted the thread would). A job still
// waiting for its answer when the lane is stopped ends without one.
#pragma once

#include "base/thread_stop.h"
#include "editor/workers/queue/io_worker.h"
#include "editor/workers/queue/lane_thread.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace editor::workers::testing {

struct ReceivedJob {
    TaskId task_id = 0;
    std::size_t job_index = 0; // the IoJob's number
    std::uint8_t cancel_level = 0;
};

class ScriptedLane {
public:
    // The lane body to spawn a LaneWorker with.
    static LaneBody body(std::shared_ptr<ScriptedLane> lane) {
        return [lane](LaneThreadEnds ends) { lane->run(std::move(ends)); };
    }

    // Waits for the next job the thread received.
    std::optional<ReceivedJob> next_job(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, timeout, [&] { return !received_.empty(); })) {
            return std::nullopt;
        }
        ReceivedJob job = received_.front();
        received_.pop_front();
        return job;
    }

    // Ends the job that runs now with `result`.
    void answer(IoResult result) { give(Answer{std::move(result), false}); }
    // Ends the thread while its job runs, without a completion.
    void end_thread() { give(Answer{result::Cancelled{}, true, false}); }
    // Stops taking jobs, then ends the job that runs now with `result`: the
    // next hand-over finds the thread gone.
    void answer_and_end(IoResult result) { give(Answer{std::move(result), false, true}); }

private:
    struct Answer {
        IoResult result;
        bool end_thread = false;
        bool last = false;
    };

    void give(Answer answer) {
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(std::move(answer));
        }
        changed_.notify_all();
    }

    void run(LaneThreadEnds ends) {
        while (std::optional<QueuedIoJob> queued = ends.jobs.recv()) {
            ReceivedJob job{queued->task_id, job_index(*queued), ends.cancel_level->load()};
            ends.cancel_level->store(0);
            std::unique_lock lock(mutex_);
            received_.push_back(job);
            changed_.notify_all();
            if (!changed_.wait(lock, base::this_thread_stop_token(), [&] { return !answers_.empty(); })) {
                return; // stopped before the test answered
            }
            Answer answer = std::move(answers_.front());
            answers_.pop_front();
            lock.unlock();
            if (answer.end_thread) {
                return;
            }
            if (answer.last) {
                base::Receiver<QueuedIoJob> closed = std::move(ends.jobs);
            }
            (void)ends.completions.send(IoCompletion{std::move(answer.result), queued->task_id});
            if (queued->repaint) {
                queued->repaint->request_repaint();
            }
            if (answer.last) {
                return;
            }
        }
    }

    static std::size_t job_index(const QueuedIoJob& queued) {
        if (const auto* task = std::get_if<std::unique_ptr<FsTask>>(&queued.payload)) {
            return dynamic_cast<const FsIoTask&>(**task).job.index();
        }
        if (const auto* engine = std::get_if<EngineLaneJob>(&queued.payload)) {
            return engine->job.index();
        }
        return std::get<InstallLaneJob>(queued.payload).job.index();
    }

    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::deque<ReceivedJob> received_;
    std::deque<Answer> answers_;
};

// An IoWorker whose three lanes are scripted.
struct ScriptedWorker {
    std::array<std::shared_ptr<ScriptedLane>, kLaneCount> lanes{
        std::make_shared<ScriptedLane>(), std::make_shared<ScriptedLane>(), std::make_shared<ScriptedLane>()};
    IoWorker worker{
        {LaneWorker::spawn(TaskLane::Filesystem, ScriptedLane::body(lanes[0])),
         LaneWorker::spawn(TaskLane::Engine, ScriptedLane::body(lanes[1])),
         LaneWorker::spawn(TaskLane::Install, ScriptedLane::body(lanes[2]))},
        TaskCoordinator{},
    };

    ScriptedLane& lane(TaskLane which) { return *lanes[static_cast<std::size_t>(which)]; }
};

// Polls until `done` holds for what the polls gathered, or ten seconds pass.
template <class Done> LanePoll poll_until(IoWorker& worker, Done done, const RepaintHandle& repaint = {}) {
    LanePoll gathered;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done(gathered) && std::chrono::steady_clock::now() < deadline) {
        LanePoll poll = worker.poll_lanes(repaint);
        for (auto& p : poll.progress) {
            gathered.progress.push_back(std::move(p));
        }
        for (auto& r : poll.results) {
            gathered.results.push_back(std::move(r));
        }
        for (auto& e : poll.errors) {
            gathered.errors.push_back(std::move(e));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return gathered;
}

} // namespace editor::workers::testing
