// The task queue on the GUI thread's side. An engine restart on an empty
// engine slot, from submit_job to its result out of the poll step: the round
// trip through the Engine lane's thread (goal: median at most 100 us). And
// submit_job into a busy lane that already holds 63 pending jobs (goal: at
// most 5 us, no allocation); `allocations` counts the operator new calls per
// submission.
#include "editor/workers/queue/io_worker.h"
#include "test_support/allocation_count.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

namespace {

using namespace editor::workers;

void BM_RestartEngineRoundTrip(benchmark::State& state) {
    state.counters["goal_ms"] = 0.1;
    IoWorker worker = IoWorker::spawn();
    for (auto _ : state) {
        const auto id = worker.submit_job(job::RestartEngine{});
        if (!id) {
            state.SkipWithError("restart refused");
            return;
        }
        for (;;) {
            LanePoll poll = worker.poll_lanes();
            if (!poll.results.empty()) {
                benchmark::DoNotOptimize(poll.results.front().task_id);
                break;
            }
        }
    }
}
BENCHMARK(BM_RestartEngineRoundTrip)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// A lane thread that takes one job and keeps it until the queue is gone, so
// that the lane stays busy.
void hold_first_job(LaneThreadEnds ends) {
    while (ends.jobs.recv()) {
    }
}

void BM_SubmitBehind63Pending(benchmark::State& state) {
    state.counters["goal_ms"] = 0.005;
    IoWorker worker{
        {LaneWorker::spawn(TaskLane::Filesystem, hold_first_job), LaneWorker::spawn(TaskLane::Engine),
         LaneWorker::spawn(TaskLane::Install)},
        TaskCoordinator{},
    };
    (void)worker.submit_job(job::OpenProject{});
    for (int i = 0; i < 63; ++i) {
        (void)worker.submit_job(job::SaveProject{});
    }
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = test_support::allocation_count::news();
        const auto start = std::chrono::steady_clock::now();
        const auto id = worker.submit_job(job::SaveProject{});
        const auto end = std::chrono::steady_clock::now();
        allocations += test_support::allocation_count::news() - before;
        if (!id) {
            state.SkipWithError("submission refused");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        // Back to 63 pending: the cancelled record is pruned by the next
        // submission.
        worker.cancel_task(*id);
    }
    state.counters["allocations"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SubmitBehind63Pending)->Unit(benchmark::kNanosecond)->UseManualTime();

} // namespace
