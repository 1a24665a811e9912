// The status strip over a real task queue whose lanes the test answers by
// hand: what the row shows for the application's state, and the cancel
// button's escalation from a cancel to a forced stop of the engine.
#include "editor/ui/application/view/status_strip.h"

#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/test_support/imgui_harness.h"
#include "editor/workers/queue/tests/scripted_lane.h"

#include <gtest/gtest.h>

#include <string>

namespace editor::ui {
namespace {

namespace wt = workers::testing;

struct StatusStrip : ::testing::Test {
    test::PortableData data;
    VelmoraApp app;

    void SetUp() override {
        app.settings = test::test_settings(data.root.path());
        app.document_saved();
        app.set_sound_current(false);
    }
    void add(std::uint32_t start, std::uint8_t channel) {
        ASSERT_TRUE(
            app.edit_document().add_note_on_channel(start, start + 480, 60, score::MidiChannel(channel)));
    }
};

TEST_F(StatusStrip, AfterStartUpTheStaleNoticeStandsWithoutRebuildButtonOrUnsavedMark) {
    StatusStripView view = status_strip_view(app);
    EXPECT_FALSE(view.unsaved);
    EXPECT_TRUE(view.sound_stale);
    EXPECT_FALSE(view.rebuild_button);
    EXPECT_FALSE(view.debug_badge);
    EXPECT_FALSE(view.cancel_label);
    EXPECT_EQ(view.warnings, 0u);
    // Once stems were loaded, an edit offers the rebuild.
    app.audition_tracks.emplace_back();
    app.document_edited(DocumentEdit::Unrendered);
    app.dev_tools_open = true;
    // A plan's warning and a notice that stays are counted together.
    app.warnings = {"a"};
    app.notices = {"b"};
    view = status_strip_view(app);
    EXPECT_TRUE(view.unsaved);
    EXPECT_TRUE(view.rebuild_button);
    EXPECT_TRUE(view.debug_badge);
    EXPECT_EQ(view.warnings, 2u);
    app.set_sound_current(true);
    EXPECT_FALSE(status_strip_view(app).rebuild_button);
    // A task that waits for its lane has no cancel button here (the task
    // list has one for it).
    workers::TaskRecord queued;
    queued.id = 4;
    queued.lane = workers::TaskLane::Engine;
    queued.cancellable = true;
    app.io.coordinator.insert(queued);
    ASSERT_EQ(app.io.foreground_task(), workers::TaskId{4});
    EXPECT_FALSE(status_strip_view(app).cancel_label);
}

TEST_F(StatusStrip, TheChannelSummaryCountsOnlyTheActiveVoice) {
    app.edit_document().ppq = 480;
    add(0, 1);
    add(480, 1);
    add(960, 1);
    add(0, 0);
    add(0, 4);
    app.edit_document().active_channel = score::MidiChannel(1);
    const i18n::UiMessage summary = status_strip_view(app).channel_summary;
    EXPECT_EQ(summary.id, "status-channel-summary");
    ASSERT_NE(summary.arg("channel"), nullptr);
    EXPECT_EQ(*summary.arg("channel"), "2");
    EXPECT_EQ(*summary.arg("notes"), "3");
    EXPECT_EQ(*summary.arg("ppq"), "480");
}

TEST_F(StatusStrip, TheRowShowsBadgeStatusSummaryAndWarnings) {
    test_support::ImGuiHarness ui;
    app.dev_tools_open = true;
    app.status = "Ready";
    app.warnings = {"one", "two"};
    app.edit_document().ppq = 480;
    ui.frame([&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1200, 40));
        ImGui::Begin("status");
        show_status_strip(app);
        ImGui::End();
    });
    const std::string drawn = ui.drawn_text();
    // Spaces are not drawn.
    EXPECT_NE(drawn.find("DEBUG"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("Ready"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("2warn"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("Voice1-0notes-480PPQ"), std::string::npos) << drawn;
}

TEST_F(StatusStrip, CancelTurnsIntoAForcedStopOfTheEngine) {
    wt::ScriptedWorker scripted;
    app.io = std::move(scripted.worker);
    auto task = app.io.submit_job(workers::job::BakeStems{});
    ASSERT_TRUE(task);
    wt::poll_until(app.io, [&](const workers::LanePoll&) {
        const workers::TaskRecord* record = app.io.coordinator.find(*task);
        return record != nullptr && record->state == workers::TaskState::Running;
    });
    ASSERT_TRUE(scripted.lane(workers::TaskLane::Engine).next_job());
    EXPECT_EQ(status_strip_view(app).cancel_label, "action-cancel");

    cancel_foreground_task(app);
    EXPECT_EQ(app.status, "Cancelling render...");
    EXPECT_EQ(status_strip_view(app).cancel_label, "action-force-stop");
    cancel_foreground_task(app);
    EXPECT_EQ(app.status, "Force stopping engine...");

    scripted.lane(workers::TaskLane::Engine).answer(workers::result::Cancelled{});
    wt::poll_until(app.io, [&](const workers::LanePoll& poll) { return !poll.results.empty(); });
    EXPECT_FALSE(status_strip_view(app).cancel_label);
    // A click that finds no task any more still says the render is being
    // cancelled.
    cancel_foreground_task(app);
    EXPECT_EQ(app.status, "Cancelling render...");
}

} // namespace
} // namespace editor::ui
