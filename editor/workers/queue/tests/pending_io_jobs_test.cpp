/*
 * Checks the queue of jobs waiting for a lane, without threads. A push may displace pending jobs
 * of the same class and returns their ids, adding their number to the coalesced count; take_next
 * then picks a lane's next job by that lane's own order. Some tests append to the queue directly,
 * bypassing push, to set up states that coalescing would prevent.
 */
#include "editor/workers/queue/pending_io_jobs.h"

#include <gtest/gtest.h>

#include <vector>

namespace editor::workers {
namespace {

// A pending job as the queue front builds it from the catalogue.
PendingIoJob pending(TaskId id, IoJob job) {
    // The entry is read first because the job is moved from in the next statement.
    const CatalogueEntry entry = catalogue_entry(job);
    return PendingIoJob{std::move(job),   i18n::UiMessage(entry.title), id, {}, entry.job_class, entry.key,
                        entry.cancellable};
}

std::vector<TaskId> queued_ids(const PendingIoJobs& jobs) {
    std::vector<TaskId> ids;
    for (const PendingIoJob& p : jobs.queue) {
        ids.push_back(p.task_id);
    }
    return ids;
}

// Empties one lane's jobs by taking until none is left, so the ids come out in the order the lane
// would run them.
std::vector<TaskId> drain(PendingIoJobs& jobs, TaskLane lane) {
    std::vector<TaskId> order;
    while (auto next = jobs.take_next(lane)) {
        order.push_back(next->task_id);
    }
    return order;
}

TEST(PendingIoJobs, PreviewsOfOneVoiceChannelLeaveOnlyTheNewest) {
    PendingIoJobs jobs;
    EXPECT_TRUE(jobs.push(pending(1, job::EnginePreview{0, false})).empty());
    // Job 2 displaces job 1 although it is another kind of preview: the shared channel 0 decides.
    // Job 3 is on channel 1 and stays.
    EXPECT_EQ(jobs.push(pending(2, job::InMemoryPreview{0, true})), std::vector<TaskId>{1});
    EXPECT_TRUE(jobs.push(pending(3, job::EnginePreview{1, true})).empty());
    EXPECT_EQ(jobs.push(pending(4, job::EnginePreview{0, true})), std::vector<TaskId>{2});
    EXPECT_EQ(queued_ids(jobs), (std::vector<TaskId>{3, 4}));
    EXPECT_EQ(jobs.coalesced, 2u);
}

TEST(PendingIoJobs, ABakeOrRestartDisplacesEveryPendingOneOfItsClassInQueueOrder) {
    PendingIoJobs jobs;
    jobs.push(pending(1, job::BakeStems{}));
    jobs.push(pending(2, job::KeepAliveModels{}));
    jobs.push(pending(3, job::RestartEngine{}));
    EXPECT_EQ(jobs.push(pending(4, job::BakeStems{})), std::vector<TaskId>{1});
    // Two bakes can only be pending together when the front skipped
    // coalescing; the queue still removes both.
    jobs.queue.push_back(pending(5, job::BakeStems{}));
    // Both pending bakes go, oldest first. The displaced jobs add up to 1 + 2 + 1 = 4 by the end
    // of the test.
    EXPECT_EQ(jobs.push(pending(6, job::BakeStems{})), (std::vector<TaskId>{4, 5}));
    EXPECT_EQ(queued_ids(jobs), (std::vector<TaskId>{2, 3, 6}));
    EXPECT_EQ(jobs.push(pending(7, job::RestartEngine{})), std::vector<TaskId>{3});
    EXPECT_EQ(queued_ids(jobs), (std::vector<TaskId>{2, 6, 7}));
    EXPECT_EQ(jobs.coalesced, 4u);
}

TEST(PendingIoJobs, ASettingsSaveTakesThePendingOnesPlace) {
    PendingIoJobs jobs;
    jobs.push(pending(1, job::OpenProject{}));
    jobs.push(pending(2, job::SaveSettings{}));
    jobs.push(pending(3, job::SaveProject{}));
    EXPECT_EQ(jobs.push(pending(4, job::SaveSettings{})), std::vector<TaskId>{2});
    // The new save moves into the freed slot, giving 1, 4, 3, where a bake or preview would go to
    // the back.
    EXPECT_EQ(queued_ids(jobs), (std::vector<TaskId>{1, 4, 3}));
    EXPECT_EQ(jobs.coalesced, 1u);
}

TEST(PendingIoJobs, JobsWithoutAClassNeverCoalesce) {
    PendingIoJobs jobs;
    for (TaskId id = 1; id <= 3; ++id) {
        EXPECT_TRUE(jobs.push(pending(id, job::KeepAliveModels{})).empty());
    }
    // Three such jobs are pending here, yet the answer is still no: having no class never counts
    // as a match.
    EXPECT_FALSE(jobs.would_coalesce(kNoJobClass, 0));
    EXPECT_EQ(jobs.size(), 3u);
    EXPECT_EQ(jobs.coalesced, 0u);
}

TEST(PendingIoJobs, CoalescedCountSaturates) {
    PendingIoJobs jobs;
    // One below the maximum, so displacing two bakes at once would wrap the count to 0 if it were
    // simply added.
    jobs.coalesced = UINT64_MAX - 1;
    jobs.push(pending(1, job::BakeStems{}));
    jobs.queue.push_back(pending(2, job::BakeStems{}));
    jobs.push(pending(3, job::BakeStems{}));
    EXPECT_EQ(jobs.coalesced, UINT64_MAX);
}

// Each case pushes its jobs with ids from 1 and drains one lane. The previews within a case use
// different channels, so nothing coalesces and all ids come back. In the restart case, job 2
// leaves first, then the rest newest first: 4, 3, 1.
TEST(PendingIoJobs, LanesTakeTheirJobsInTheirOwnOrder) {
    struct Case {
        const char* name;
        TaskLane lane;
        std::vector<IoJob> jobs; // ids 1, 2, ... in this order
        std::vector<TaskId> order;
    };
    const Case cases[] = {
        {"engine: newest first",
         TaskLane::Engine,
         {job::EnginePreview{0, false}, job::BakeStems{}, job::EnginePreview{1, false}},
         {3, 2, 1}},
        {"engine: a restart first wherever it waits",
         TaskLane::Engine,
         {job::KeepAliveModels{}, job::RestartEngine{}, job::BakeStems{}, job::EnginePreview{2, true}},
         {2, 4, 3, 1}},
        {"filesystem: oldest first", TaskLane::Filesystem, {job::OpenProject{}, job::SaveProject{}}, {1, 2}},
        {"install: oldest first", TaskLane::Install, {job::InstallModel{}, job::InstallRuntime{}}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PendingIoJobs jobs;
        TaskId id = 0;
        for (const IoJob& job : c.jobs) {
            jobs.push(pending(++id, job));
        }
        EXPECT_EQ(drain(jobs, c.lane), c.order);
    }
}

TEST(PendingIoJobs, ClearAndRemoveHandBackTheirTasks) {
    PendingIoJobs jobs;
    jobs.push(pending(1, job::BakeStems{}));
    jobs.push(pending(2, job::KeepAliveModels{}));
    jobs.push(pending(3, job::EnginePreview{}));
    EXPECT_TRUE(jobs.remove(2));
    // The second call finds nothing, so the result tells whether a job was really taken out.
    EXPECT_FALSE(jobs.remove(2));
    // The ids come back in queue order, without 2, which was already removed.
    EXPECT_EQ(jobs.clear(), (std::vector<TaskId>{1, 3}));
    EXPECT_TRUE(jobs.empty());
}

} // namespace
} // namespace editor::workers
