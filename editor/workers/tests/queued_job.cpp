/*
 * Runs one job on a worker that lives only for that call, so no queue state carries over to the
 * next, and hands back the bare result without its task id.
 */
#include "editor/workers/tests/queued_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace editor::workers::testing {

IoResult run_queued_job(IoJob job, const std::function<void(IoWorker&, TaskId)>& during) {
    IoWorker worker = IoWorker::spawn();
    auto id = worker.submit_job(std::move(job));
    EXPECT_TRUE(id.has_value());
    if (!id) {
        return result::Failed{"not submitted"};
    }
    if (during) {
        during(worker, *id);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        LanePoll poll = worker.poll_lanes();
        // Completions of other tasks, such as ones `during` may submit, are dropped while waiting
        // for this one.
        for (IoCompletion& completion : poll.results) {
            if (completion.task_id == *id) {
                return std::move(completion.result);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "the queued job did not finish";
    return result::Failed{"timeout"};
}

} // namespace editor::workers::testing
