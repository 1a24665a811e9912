/*
 * Checks the table that gives each kind of job its lane, title, key, class and cancel rule, and
 * the functions that turn a result into a task state or a next job. The two tests that walk the
 * whole catalogue build one job for each alternative of the IoJob variant, so a newly added kind
 * is checked without being named. They list the exceptions and hold all other kinds to the
 * default.
 */
#include "editor/workers/jobs/job_catalogue.h"

#include "editor/workers/jobs/io_result.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace editor::workers {
namespace {

template <std::size_t... I> std::array<IoJob, sizeof...(I)> every_job(std::index_sequence<I...>) {
    return {IoJob(std::in_place_index<I>)...};
}

TEST(JobCatalogue, LanesFollowTheQueueFrontsRule) {
    // These numbers are positions in the IoJob variant. Inserting or reordering alternatives
    // shifts them, and both sets must then be brought into line. An index in neither set is
    // expected on the filesystem lane.
    const std::set<std::size_t> install{0, 1};
    const std::set<std::size_t> engine{2, 3, 4, 22, 23, 24, 26};
    for (const IoJob& job : every_job(std::make_index_sequence<std::variant_size_v<IoJob>>())) {
        const TaskLane expected = install.contains(job.index())  ? TaskLane::Install
                                  : engine.contains(job.index()) ? TaskLane::Engine
                                                                 : TaskLane::Filesystem;
        EXPECT_EQ(catalogue_entry(job).lane, expected) << job.index();
    }
}

TEST(JobCatalogue, PreviewTitlesFollowThePitchFlagAndTheirKeyIsTheChannel) {
    // Both preview kinds are run with the flag off and on, each with a different channel, so a
    // title or key taken from the wrong field shows up.
    const struct {
        IoJob job;
        std::string_view title;
        std::uint8_t key;
    } cases[] = {
        {job::EnginePreview{0, false}, "task-preview-timing", 0},
        {job::EnginePreview{15, true}, "task-preview-pitch", 15},
        {job::InMemoryPreview{3, false}, "task-preview-timing", 3},
        {job::InMemoryPreview{4, true}, "task-preview-pitch", 4},
    };
    for (const auto& c : cases) {
        const CatalogueEntry entry = catalogue_entry(c.job);
        EXPECT_EQ(entry.title, c.title);
        EXPECT_EQ(entry.key, c.key);
        // The entry stores its class as a plain byte, so the enum value is cast before the
        // comparison.
        EXPECT_EQ(entry.job_class, static_cast<std::uint8_t>(JobClass::Preview));
        EXPECT_EQ(entry.kind, TaskKind::Preview);
        EXPECT_TRUE(is_preview_job(c.job));
    }
    EXPECT_FALSE(is_preview_job(job::BakeStems{}));
}

TEST(JobCatalogue, TheThreePhasesOfAStemExportShareOneTitle) {
    for (const IoJob& job : {IoJob(job::PrepareVoiceStemExport{}), IoJob(job::RenderVoiceStems{}),
                             IoJob(job::CommitVoiceStemExport{})}) {
        EXPECT_EQ(catalogue_entry(job).title, "task-export-voice-stems");
    }
}

TEST(JobCatalogue, OnlyRestartsSettingsSavesAndTheSoundCacheLoadCannotBeCancelled) {
    for (const IoJob& job : every_job(std::make_index_sequence<std::variant_size_v<IoJob>>())) {
        // The exceptions are named by type here, so unlike the lane sets they survive a reordering
        // of the variant.
        const bool fixed = std::holds_alternative<job::RestartEngine>(job) ||
                           std::holds_alternative<job::SaveSettings>(job) ||
                           std::holds_alternative<job::LoadSoundCache>(job);
        EXPECT_EQ(catalogue_entry(job).cancellable, !fixed) << job.index();
    }
}

TEST(IoResultKinds, ResultsEndTheirTaskByKind) {
    EXPECT_EQ(finished_state(result::Cancelled{}), TaskState::Cancelled);
    EXPECT_EQ(finished_state(result::Failed{"x"}), TaskState::Failed);
    EXPECT_EQ(finished_state(result::EngineFailed{"x", studio_protocol::FailureCode::StaleRevision}),
              TaskState::Failed);
    EXPECT_EQ(finished_state(result::Preview{}), TaskState::Completed);
    // A phase result is one that leads to another job. Prepare leads to render and render to
    // commit, while the commit's result ends the chain.
    EXPECT_TRUE(is_next_phase(result::PrepareVoiceStemExport{}));
    EXPECT_TRUE(is_next_phase(result::RenderVoiceStems{}));
    EXPECT_FALSE(is_next_phase(result::CommitVoiceStemExport{}));
    EXPECT_TRUE(
        std::holds_alternative<job::RenderVoiceStems>(follow_up_job(result::PrepareVoiceStemExport{})));
    EXPECT_TRUE(
        std::holds_alternative<job::CommitVoiceStemExport>(follow_up_job(result::RenderVoiceStems{})));
}

} // namespace
} // namespace editor::workers
