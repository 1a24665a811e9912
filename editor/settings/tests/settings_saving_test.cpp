/*
 * Checks when a changed settings record is handed to the filesystem queue and how the end of a job
 * changes the save state. Each test edits the live record or requests a save, runs one or more
 * frames and, where it matters, plays the end of a job by hand, so no job really runs. The live
 * record, the save state and the fake queue are fresh for each test, so the first job a test
 * submits is task 7.
 */
#include "editor/settings/settings_saving.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::settings {
namespace {

// A queue that records what it was given and accepts or refuses on demand.
struct FakeQueue {
    std::vector<AppSettings> jobs;
    // The number the next accepted job gets: task 7 is jobs[0], task 8 is jobs[1]. A refusal uses
    // none up.
    std::uint64_t next_task = 7;
    bool refuse = false;

    // The returned function holds a pointer to this queue, so the queue must outlive it and stay
    // in place; a later change of `refuse` takes effect through it.
    SubmitSettingsSave submitter() {
        return [this](AppSettings settings) -> std::expected<std::uint64_t, std::string> {
            if (refuse) {
                return std::unexpected(std::string("Filesystem task queue is full (capacity 64)"));
            }
            jobs.push_back(std::move(settings));
            return next_task++;
        };
    }
};

class SettingsSaving : public ::testing::Test {
protected:
    AppSettings settings = AppSettings::defaults_for(2, "/data");
    // Copied from `settings`, which must therefore be declared above it; each test starts with
    // nothing to save.
    SettingsSaveState state{.saved = settings};
    FakeQueue queue;

    std::optional<std::string> frame() { return save_settings_if_due(settings, state, queue.submitter()); }
    // The job of `task` wrote its copy, and the application applies it.
    void job_succeeds(std::uint64_t task, const AppSettings& written) {
        settings_save_finished(state, task, true);
        settings_saved(settings, state, written);
    }
};

TEST_F(SettingsSaving, NothingChangedNothingSaved) {
    state.requested = true;
    EXPECT_EQ(frame(), std::nullopt);
    EXPECT_TRUE(queue.jobs.empty());
    EXPECT_FALSE(state.requested) << "an equal record clears the request";
}

TEST_F(SettingsSaving, AutosaveOffWaitsForARequest) {
    settings.autosave = false;
    for (int i = 0; i < 3; ++i) {
        frame();
    }
    EXPECT_TRUE(queue.jobs.empty());
    state.requested = true;
    frame();
    // The second frame finds the same copy already pending and must not submit it again.
    frame();
    ASSERT_EQ(queue.jobs.size(), 1u);
    EXPECT_EQ(queue.jobs[0], settings);
    EXPECT_FALSE(state.requested);
    ASSERT_TRUE(state.pending);
    EXPECT_EQ(state.pending->task, 7u);
    job_succeeds(7, queue.jobs[0]);
    EXPECT_EQ(state.saved, settings);
    EXPECT_FALSE(state.pending);
    frame();
    EXPECT_EQ(queue.jobs.size(), 1u);
}

TEST_F(SettingsSaving, OneChangeOverTwoFramesIsOneJob) {
    settings.snap_notes = false;
    frame();
    frame();
    EXPECT_EQ(queue.jobs.size(), 1u);
}

TEST_F(SettingsSaving, ChangedBackBeforeTheFrameWritesNothing) {
    const AppSettings before = settings;
    settings.quantize = Quantize::Sixteenth;
    settings = before;
    frame();
    EXPECT_TRUE(queue.jobs.empty());
}

TEST_F(SettingsSaving, RefusedSubmitIsTriedNextFrame) {
    settings.bg_update_fps = 45;
    queue.refuse = true;
    EXPECT_EQ(frame(), "Filesystem task queue is full (capacity 64)");
    EXPECT_FALSE(state.pending);
    queue.refuse = false;
    // The setting is not touched between the frames: its difference from the saved record is
    // enough to try again.
    EXPECT_EQ(frame(), std::nullopt);
    ASSERT_EQ(queue.jobs.size(), 1u);
    EXPECT_EQ(queue.jobs[0].bg_update_fps, 45u);
}

TEST_F(SettingsSaving, FailedJobRequestsAnotherSave) {
    settings.autosave = false;
    state.requested = true;
    frame();
    ASSERT_EQ(queue.jobs.size(), 1u);
    // Each failure is followed by a new save, autosave off or not.
    for (std::uint64_t task = 7; task < 10; ++task) {
        settings_save_finished(state, task, false);
        EXPECT_TRUE(state.requested);
        EXPECT_FALSE(state.pending);
        frame();
        // The failure of task 7 brings the second job, 7 - 5 = 2; after that of task 9 there are
        // four, the last being task 10.
        EXPECT_EQ(queue.jobs.size(), task - 5);
    }
    job_succeeds(10, queue.jobs.back());
    EXPECT_EQ(state.saved, settings);
    frame();
    EXPECT_EQ(queue.jobs.size(), 4u);
}

TEST_F(SettingsSaving, ChangeDuringASaveIsWrittenAfterIt) {
    settings.autosave = false;
    state.requested = true;
    settings.audio_device = "first";
    frame();
    ASSERT_EQ(queue.jobs.size(), 1u);
    settings.audio_device = "second"; // while the job runs, autosave off
    job_succeeds(7, queue.jobs[0]);
    EXPECT_NE(state.saved, settings);
    // The finished job wrote "first", so with autosave off it takes this request to get "second"
    // written.
    EXPECT_TRUE(state.requested);
    frame();
    ASSERT_EQ(queue.jobs.size(), 2u);
    EXPECT_EQ(queue.jobs[1].audio_device, "second");
    job_succeeds(8, queue.jobs[1]);
    EXPECT_EQ(state.saved, settings);
    EXPECT_FALSE(state.requested);
}

TEST_F(SettingsSaving, ANewerChangeReplacesThePendingCopy) {
    settings.seek_dock_px = 4;
    frame();
    settings.seek_dock_px = 5;
    frame();
    ASSERT_EQ(queue.jobs.size(), 2u);
    ASSERT_TRUE(state.pending);
    EXPECT_EQ(state.pending->task, 8u);
    // The first job's end is not the pending save's.
    settings_save_finished(state, 7, false);
    EXPECT_TRUE(state.pending);
    EXPECT_FALSE(state.requested);
    // The copy with 4 is applied while the live record holds 5 and task 8 is still pending.
    settings_saved(settings, state, queue.jobs[0]);
    EXPECT_TRUE(state.requested) << "the older copy is not what the user has now";
    job_succeeds(8, queue.jobs[1]);
    EXPECT_EQ(state.saved, settings);
}

} // namespace
} // namespace editor::settings
