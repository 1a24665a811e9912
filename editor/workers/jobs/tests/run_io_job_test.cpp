/*
 * Checks how a job's progress reaches the GUI, and that a job still finishes when nobody is left
 * to receive it. install_progress binds a JobContext to a title and returns a callback; each call
 * of it sends one IoProgress through the context's sender, to be read from the other end of the
 * channel.
 */
#include "editor/workers/jobs/run_io_job.h"

#include <gtest/gtest.h>

namespace editor::workers {
namespace {

TEST(JobRunner, InstallProgressCarriesTheJobsTitleAndFractionOnly) {
    auto [sender, receiver] = base::make_channel<IoProgress>();
    EngineSlot engine;
    std::atomic<std::uint8_t> level{0};
    const JobContext context{17, engine, level, sender};
    const InstallProgress report = install_progress(context, "task-install-runtime");
    report(0.25f, "downloading onnxruntime-linux-x64.tgz");
    report(1.0f, "done");

    for (const float fraction : {0.25f, 1.0f}) {
        const auto progress = receiver.try_recv();
        ASSERT_TRUE(progress);
        EXPECT_EQ(progress->task_id, 17u);
        EXPECT_EQ(progress->message, i18n::UiMessage("task-install-runtime"));
        EXPECT_EQ(progress->fraction, fraction);
        EXPECT_FALSE(progress->f0 || progress->cache || progress->log);
    }
    // Two reports made two messages, and the detail texts passed with them appear in neither.
    EXPECT_FALSE(receiver.try_recv());
}

TEST(JobRunner, ProgressToAGuiThatIsGoneIsIgnored) {
    auto [sender, receiver] = base::make_channel<IoProgress>();
    { auto gone = std::move(receiver); }
    EngineSlot engine;
    std::atomic<std::uint8_t> level{0};
    const JobContext context{3, engine, level, sender};
    install_progress(context, "task-install-model")(0.5f, "");
    EXPECT_TRUE(std::holds_alternative<result::RestartEngine>(run_io_job(job::RestartEngine{}, context)));
}

} // namespace
} // namespace editor::workers
