/*
 * Drives a TaskCoordinator directly, without lanes or threads, and checks what each operation does
 * to its records. Most tests get their coordinator from hand_clocked, which makes it read the time
 * from one global instant; a test moves time by adding to that global, so it can expect exact
 * durations. Records go in through add_task, operations are applied by id, and the records are
 * then read back with find. The clock is shared by all tests of the process, so each hand_clocked
 * call sets it to the same start again.
 */
#include "editor/workers/queue/task_coordinator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace editor::workers {
namespace {

using namespace std::chrono_literals;

// Global because coordinator_clock takes no argument and has no other way to reach the time a test
// has set.
base::MonotonicInstant g_coordinator_clock{};
base::MonotonicInstant coordinator_clock() {
    return g_coordinator_clock;
}

TaskCoordinator hand_clocked() {
    // One hour past the default instant, so a submitted_at that was never filled in differs from
    // the clock and shows up in a comparison.
    g_coordinator_clock = base::MonotonicInstant{} + 1h;
    TaskCoordinator coordinator;
    coordinator.now = &coordinator_clock;
    return coordinator;
}

// Gives the id back instead of the record. Tests that hold a reference to a record take it after
// their last insert, so none depends on records staying in place while others are added.
TaskId add_task(TaskCoordinator& coordinator, TaskKind kind = TaskKind::Normal) {
    const TaskId id = coordinator.allocate_id();
    coordinator.insert(
        coordinator.new_record(id, i18n::UiMessage("task-save-project"), TaskLane::Filesystem, kind, true));
    return id;
}

TEST(TaskCoordinator, IdsStartAtOneAndSkipZeroWhenTheCounterWraps) {
    TaskCoordinator coordinator;
    EXPECT_EQ(coordinator.allocate_id(), 1u);
    EXPECT_EQ(coordinator.allocate_id(), 2u);
    // next_id holds the id given out last, not the one to come. From max - 1 the next call gives
    // max; the call after that would wrap to 0, the value no task may have, and so gives 1 and
    // leaves next_id at 1.
    coordinator.next_id = std::numeric_limits<TaskId>::max() - 1;
    EXPECT_EQ(coordinator.allocate_id(), std::numeric_limits<TaskId>::max());
    EXPECT_EQ(coordinator.allocate_id(), 1u);
    EXPECT_EQ(coordinator.next_id, 1u);
}

TEST(TaskCoordinator, RecordsStayInIdOrderAcrossAWrap) {
    TaskCoordinator coordinator = hand_clocked();
    // The three ids become max, 1 and 2, so allocation order and id order differ. An insert that
    // only appended would leave max in front.
    coordinator.next_id = std::numeric_limits<TaskId>::max() - 1;
    const TaskId high = add_task(coordinator);
    const TaskId one = add_task(coordinator);
    const TaskId two = add_task(coordinator);
    ASSERT_EQ(coordinator.records.size(), 3u);
    EXPECT_EQ(coordinator.records[0].id, one);
    EXPECT_EQ(coordinator.records[1].id, two);
    EXPECT_EQ(coordinator.records[2].id, high);
    EXPECT_EQ(coordinator.find(two)->id, two);
    // 7 falls in the gap between 2 and max, so the lookup has to notice an id missing from the
    // middle and not only one past the end.
    EXPECT_EQ(coordinator.find(7), nullptr);
}

TEST(TaskCoordinator, ANewRecordIsQueuedWithNothingMeasured) {
    TaskCoordinator coordinator = hand_clocked();
    const TaskRecord& record = *coordinator.find(add_task(coordinator));
    EXPECT_EQ(record.state, TaskState::Queued);
    EXPECT_EQ(record.message, "queued");
    EXPECT_EQ(record.fraction, 0.0f);
    EXPECT_EQ(record.submitted_at, g_coordinator_clock);
    // Each optional counts as true when it holds a value, even a duration of zero, so this fails
    // as soon as one of the four is set.
    EXPECT_FALSE(record.started_at || record.finished_at || record.queue_wait || record.elapsed);
}

// The lifecycle of one task through each operation, state by state: which
// operations change a record and what they leave.
TEST(TaskCoordinator, OperationsChangeOnlyTheStatesTheyGuard) {
    // `apply` is a plain function pointer, so the lambdas in the table capture nothing and get the
    // coordinator and id as arguments. Where an operation must be refused, `to` repeats `from` and
    // `message` is the text state_message gives for it.
    struct Case {
        const char* name;
        TaskState from;
        void (*apply)(TaskCoordinator&, TaskId);
        TaskState to;
        const char* message;
    };
    // fail puts the caller's text in the record ("lane gone"), while terminal leaves the fixed
    // word "failed" whatever text the result carries. A finished state accepts none of the
    // operations tried on it here.
    const Case cases[] = {
        {"run queued", TaskState::Queued, [](TaskCoordinator& c, TaskId id) { c.mark_running(id); },
         TaskState::Running, "running"},
        {"run completed", TaskState::Completed, [](TaskCoordinator& c, TaskId id) { c.mark_running(id); },
         TaskState::Completed, "completed"},
        {"cancel queued", TaskState::Queued, [](TaskCoordinator& c, TaskId id) { c.cancel_queued(id); },
         TaskState::Cancelled, "cancelled"},
        {"cancel running", TaskState::Running, [](TaskCoordinator& c, TaskId id) { c.cancel_queued(id); },
         TaskState::Running, "running"},
        {"cancel completed", TaskState::Completed, [](TaskCoordinator& c, TaskId id) { c.cancel_queued(id); },
         TaskState::Completed, "completed"},
        {"fail queued", TaskState::Queued, [](TaskCoordinator& c, TaskId id) { c.fail(id, "lane gone"); },
         TaskState::Failed, "lane gone"},
        {"fail cancelling", TaskState::Cancelling,
         [](TaskCoordinator& c, TaskId id) { c.fail(id, "lane gone"); }, TaskState::Failed, "lane gone"},
        {"fail completed", TaskState::Completed,
         [](TaskCoordinator& c, TaskId id) { c.fail(id, "lane gone"); }, TaskState::Completed, "completed"},
        {"terminal success", TaskState::Running,
         [](TaskCoordinator& c, TaskId id) { c.terminal(id, result::SaveProject{}); }, TaskState::Completed,
         "completed"},
        {"terminal failure", TaskState::Cancelling,
         [](TaskCoordinator& c, TaskId id) { c.terminal(id, result::Failed{"Save failed: disk full"}); },
         TaskState::Failed, "failed"},
        {"terminal engine failure", TaskState::Running,
         [](TaskCoordinator& c, TaskId id) {
             c.terminal(id,
                        result::EngineFailed{"Clear model residency: x", studio_protocol::FailureCode::Io});
         },
         TaskState::Failed, "failed"},
        {"terminal cancelled", TaskState::Running,
         [](TaskCoordinator& c, TaskId id) { c.terminal(id, result::Cancelled{}); }, TaskState::Cancelled,
         "cancelled"},
        {"terminal on failed", TaskState::Failed,
         [](TaskCoordinator& c, TaskId id) { c.terminal(id, result::SaveProject{}); }, TaskState::Failed,
         "failed"},
        {"next phase running", TaskState::Running,
         [](TaskCoordinator& c, TaskId id) { c.requeue_next_phase(id); }, TaskState::Queued, "next phase"},
        {"next phase queued", TaskState::Queued,
         [](TaskCoordinator& c, TaskId id) { c.requeue_next_phase(id); }, TaskState::Queued, "queued"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskCoordinator coordinator = hand_clocked();
        const TaskId id = add_task(coordinator);
        TaskRecord& record = *coordinator.find(id);
        // The state is written directly, which also reaches Cancelling. No times are filled in
        // this way, so a case that starts in Completed or Failed has no finished_at; the last
        // check of the loop relies on that.
        record.state = c.from;
        record.message = state_message(c.from);
        g_coordinator_clock += 5s;
        c.apply(coordinator, id);
        EXPECT_EQ(record.state, c.to);
        EXPECT_EQ(record.message, c.message);
        // A finish time is due only when the operation itself moved the record into a finished
        // state. "fail completed" starts and ends finished, so it must still have none; "run
        // queued" changes state but ends unfinished, so it has none either.
        EXPECT_EQ(record.finished_at.has_value(), record.finished() && c.from != c.to);
    }
}

TEST(TaskCoordinator, TimesFollowTheFirstStartAcrossPhases) {
    TaskCoordinator coordinator = hand_clocked();
    const TaskId id = add_task(coordinator);
    g_coordinator_clock += 2s;
    coordinator.mark_running(id);
    const TaskRecord& record = *coordinator.find(id);
    EXPECT_EQ(record.queue_wait, std::chrono::nanoseconds(2s));
    // Copied, because `record` refers to the live record and the second mark_running could change
    // the value it is compared with.
    const base::MonotonicInstant first_start = *record.started_at;

    g_coordinator_clock += 3s;
    coordinator.requeue_next_phase(id);
    g_coordinator_clock += 4s;
    coordinator.mark_running(id);
    EXPECT_EQ(record.started_at, first_start);
    EXPECT_EQ(record.queue_wait, std::chrono::nanoseconds(2s));

    g_coordinator_clock += 1s;
    coordinator.terminal(id, result::CommitVoiceStemExport{});
    // Counted from submission, the task starts at 2 s, is requeued at 5 s, runs again at 9 s and
    // ends at 10 s. Elapsed is 10 - 2 = 8 s, so the 4 s spent waiting between phases count as
    // elapsed and not as queue wait.
    EXPECT_EQ(record.elapsed, std::chrono::nanoseconds(8s));
    // No progress was ever reported, so the 1 comes from the successful end itself.
    EXPECT_EQ(record.fraction, 1.0f);
}

TEST(TaskCoordinator, ATaskThatNeverRanHasNoElapsedTime) {
    TaskCoordinator coordinator = hand_clocked();
    const TaskId failed = add_task(coordinator);
    const TaskId cancelled = add_task(coordinator);
    // The second that passes makes the finish time differ from the submission time, so the
    // finished_at check below cannot be met by a copy of submitted_at.
    g_coordinator_clock += 1s;
    coordinator.fail(failed, "Filesystem task lane is unavailable");
    coordinator.cancel_queued(cancelled);
    EXPECT_FALSE(coordinator.find(failed)->elapsed);
    EXPECT_FALSE(coordinator.find(cancelled)->elapsed);
    EXPECT_EQ(coordinator.find(cancelled)->finished_at, g_coordinator_clock);
}

TEST(TaskCoordinator, ProgressOnlyRaisesTheFractionUpToOne) {
    TaskCoordinator coordinator = hand_clocked();
    const TaskId id = add_task(coordinator);
    coordinator.mark_running(id);
    const TaskRecord& record = *coordinator.find(id);
    // The steps act on one record in turn, so each expects what the earlier ones left. 0.1 after
    // 0.25 changes nothing, NaN leaves the fraction alone but still brings its message, 7 is held
    // at 1, and minus infinity cannot lower it. Once "progress" is set, a report without a message
    // keeps it.
    const struct {
        float reported;
        bool has_message;
        float fraction;
        const char* message;
    } steps[] = {
        {0.25f, false, 0.25f, "running"},
        {0.1f, false, 0.25f, "running"},
        {std::nanf(""), true, 0.25f, "progress"},
        {0.5f, true, 0.5f, "progress"},
        {7.0f, false, 1.0f, "progress"},
        {-std::numeric_limits<float>::infinity(), false, 1.0f, "progress"},
    };
    for (const auto& step : steps) {
        coordinator.record_progress(id, step.reported, step.has_message);
        EXPECT_EQ(record.fraction, step.fraction) << step.reported;
        EXPECT_EQ(record.message, step.message) << step.reported;
    }
    coordinator.terminal(id, result::Failed{"x"});
    // On a running record this report would set "progress". A finished record ignores it, so
    // progress arriving late cannot hide how the task ended.
    coordinator.record_progress(id, 0.2f, true);
    EXPECT_EQ(record.message, "failed");
}

TEST(TaskCoordinator, PruneKeepsThe127LatestFinishedRecords) {
    TaskCoordinator coordinator = hand_clocked();
    // One unfinished record has the lowest id and another, added below, the highest, so neither
    // age nor position may get an unfinished record removed.
    const TaskId unfinished_old = add_task(coordinator);
    // 128 finished records: all but the last finish at one instant, so the
    // lowest id among them goes first.
    std::vector<TaskId> finished;
    for (int i = 0; i < 128; ++i) {
        finished.push_back(add_task(coordinator));
    }
    for (std::size_t i = 0; i + 1 < finished.size(); ++i) {
        coordinator.cancel_queued(finished[i]);
    }
    g_coordinator_clock += 1s;
    coordinator.cancel_queued(finished.back());
    const TaskId unfinished_new = add_task(coordinator);

    coordinator.prune_finished();
    EXPECT_EQ(coordinator.find(finished[0]), nullptr);
    for (std::size_t i = 1; i < finished.size(); ++i) {
        EXPECT_NE(coordinator.find(finished[i]), nullptr) << i;
    }
    EXPECT_NE(coordinator.find(unfinished_old), nullptr);
    EXPECT_NE(coordinator.find(unfinished_new), nullptr);
    // Unfinished records do not count towards the limit: of 130 records, 128 are finished, one of
    // these goes, and 127 + 2 remain.
    EXPECT_EQ(coordinator.records.size(), 127u + 2u);

    // At the limit there is nothing left to remove, so pruning again changes nothing.
    coordinator.prune_finished();
    EXPECT_EQ(coordinator.records.size(), 127u + 2u);
}

TEST(TaskCoordinator, PruneRemovesRecordsWithoutAFinishTimeFirstThenTheEarliest) {
    TaskCoordinator coordinator = hand_clocked();
    std::vector<TaskId> ids;
    for (int i = 0; i < 130; ++i) {
        ids.push_back(add_task(coordinator));
    }
    // Finish in reverse id order, one second apart; one record is finished
    // without a time.
    for (std::size_t i = ids.size(); i-- > 0;) {
        // ids[129] finishes first and ids[0] last, so removal by lowest id and removal by earliest
        // finish would pick different records.
        g_coordinator_clock += 1s;
        coordinator.cancel_queued(ids[i]);
    }
    coordinator.find(ids[64])->finished_at.reset();
    // 130 finished records must shrink to 127, so three go: ids[64], which has no finish time,
    // then ids[129] and ids[128], the two earliest. ids[127] is the earliest one kept.
    coordinator.prune_finished();
    EXPECT_EQ(coordinator.records.size(), 127u);
    EXPECT_EQ(coordinator.find(ids[64]), nullptr);
    EXPECT_EQ(coordinator.find(ids[129]), nullptr);
    EXPECT_EQ(coordinator.find(ids[128]), nullptr);
    EXPECT_NE(coordinator.find(ids[127]), nullptr);
}

} // namespace
} // namespace editor::workers
