// Engine previews through the application's real lanes against the built
// engine and the project's tiny voice bundle: a timing preview arms the
// pitch preview, whose F0 curve the roll then shows; a result made for an
// older edit leaves only its log lines.
#include "editor/ui/application/tests/app_fixture.h"
#include "editor/workers/jobs/tests/stem_bake_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace editor::ui {
namespace {

namespace job = workers::job;

struct EnginePreviewFlow : ::testing::Test {
    workers::testing::StemBakeWorld world{1};
    VelmoraApp app;

    void SetUp() override {
        app.io = workers::IoWorker::spawn();
        app.document = std::make_shared<const score::ScoreDocument>(world.score);
        app.workspace_path = world.workspace;
        app.mode = EditorMode::Timing;
        app.edit_revision = 5;
    }
    void TearDown() override {
        // The engine child ends before the world's folders go.
        ASSERT_TRUE(app.io.submit_job(job::RestartEngine{}));
        run_until_idle();
    }
    // What fire_preview_deadline queues, on the CPU runtime of the tests.
    void submit_preview(bool pitch, std::uint64_t generation) {
        job::EnginePreview preview;
        preview.channel = 0;
        preview.pitch = pitch;
        preview.workspace_path = world.workspace;
        preview.settings = project::VocalRenderSettings::cpu(1);
        preview.runtime_library = std::filesystem::path(VELMORA_ORT_LIBRARY);
        preview.document = app.document;
        preview.editor_generation = generation;
        ASSERT_TRUE(app.submit_io(std::move(preview),
                                  pitch ? "Select F0 (FX chain)..." : "Inferring engine timing..."));
    }
    void run_until_idle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::chrono::steady_clock::now() < deadline) {
            ViewportCommands commands;
            app.poll_io(commands);
            const bool busy = std::any_of(app.io.lanes.begin(), app.io.lanes.end(), [](const auto& lane) {
                return lane.running || !lane.pending.empty();
            });
            if (!busy) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the lanes did not fall idle";
    }
};

TEST_F(EnginePreviewFlow, ATimingPreviewAndItsPitchPreviewRoundTrip) {
    submit_preview(false, 5);
    run_until_idle();
    ASSERT_EQ(app.status, "Engine timing ready") << app.render_progress.status;
    ASSERT_TRUE(app.engine_timing);
    EXPECT_FALSE(app.engine_timing->phones.empty());
    EXPECT_EQ(app.engine_timing_track, "voice-1");
    EXPECT_TRUE(app.preview_due.pitch_due); // the pitch preview is due next
    EXPECT_EQ(app.render_progress.status, "t.bin timing ready");
    EXPECT_EQ(app.render_progress.engine_version, "0.1.0-beta.3");
    EXPECT_FALSE(app.preview_submitted);

    submit_preview(true, 5);
    run_until_idle();
    ASSERT_EQ(app.status, "Pitch FX ready") << app.render_progress.status;
    ASSERT_TRUE(app.f0_vis);
    EXPECT_FALSE(app.f0_vis->values.empty());
    EXPECT_EQ(app.f0_vis_track, "voice-1");
    EXPECT_EQ(app.preview_target.phase, PreviewPhase::Finished);
    EXPECT_EQ(app.preview_target.total, app.f0_vis->values.size());

    // An edit meanwhile: the finished preview is for an older revision.
    const render_data::EngineTimingTrack timing = *app.engine_timing;
    const render_data::RenderedF0 curve = *app.f0_vis;
    submit_preview(false, 5);
    app.edit_revision = 6;
    app.status = "edited";
    app.preview_due = {};
    run_until_idle();
    // Progress messages of the run may have spoken; the result did not.
    EXPECT_NE(app.status, "Engine timing ready");
    EXPECT_EQ(app.engine_timing->phones.size(), timing.phones.size());
    EXPECT_EQ(app.f0_vis->values, curve.values);
    EXPECT_FALSE(app.preview_due.pitch_due);
}

} // namespace
} // namespace editor::ui
