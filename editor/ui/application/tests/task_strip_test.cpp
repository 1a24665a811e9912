// The task strip's texts and shapes, and the task list window over task
// records as the queue keeps them.
#include "editor/ui/application/view/task_strip.h"

#include "editor/ui/application/tests/app_fixture.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Builds a record with the fields the tests share. The start time, queue wait and message stay at
// their defaults, and a test that needs them sets them afterwards.
workers::TaskRecord record(workers::TaskId id, std::string_view title, workers::TaskLane lane,
                           workers::TaskState state, base::MonotonicInstant submitted) {
    workers::TaskRecord r;
    r.id = id;
    // The title is a message key such as "task-bake-stems". The list draws its English text,
    // "Baking stems".
    r.title = i18n::UiMessage(title);
    r.lane = lane;
    r.state = state;
    r.cancellable = true;
    r.submitted_at = submitted;
    return r;
}

TEST(TaskStrip, EstimatesUseSecondsBelowAMinuteAndMinutesFromOne) {
    // Estimates are cut to whole seconds, not rounded: 59,999 ms is still 59s. From 60 seconds on
    // the form is minutes:seconds, so 125 s gives 2:05, and there is no hour field. The two
    // leading spaces belong to the text because progress_text appends it as it stands.
    const struct {
        std::optional<std::chrono::nanoseconds> eta;
        const char* text;
    } cases[] = {
        {std::nullopt, ""},
        {seconds(0), "  ETA 0s"},
        {seconds(59), "  ETA 59s"},
        {milliseconds(59'999), "  ETA 59s"},
        {seconds(60), "  ETA 1:00"},
        {seconds(125), "  ETA 2:05"},
        {seconds(3600), "  ETA 60:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(eta_text(c.eta), c.text) << c.text;
    }
}

TEST(TaskStrip, ProgressTextAndFractionFollowTheRenderProgress) {
    // One progress value is changed step by step, so each check also depends on the fields set
    // before it.
    shell::RenderProgress progress;
    progress.status = "Baking";
    progress.fraction = 1.5f;
    EXPECT_EQ(bar_fraction(progress), 1.0f);
    EXPECT_EQ(progress_text(progress), "100%  Baking");
    progress.fraction = -0.1f;
    EXPECT_EQ(bar_fraction(progress), 0.0f);
    EXPECT_EQ(progress_text(progress), "0%  Baking");
    // NaN compares false with both limits, so an ordinary clamp would let it through. It has to
    // give an empty bar.
    progress.fraction = std::nanf("");
    EXPECT_EQ(bar_fraction(progress), 0.0f);
    progress.fraction = 0.424f;
    progress.busy = true;
    progress.eta = seconds(125);
    EXPECT_EQ(progress_text(progress), "42%  Baking ...  ETA 2:05");
    // The debug override replaces the fraction.
    progress.debug_override = 0.9f;
    EXPECT_EQ(progress_text(progress), "90%  Baking ...  ETA 2:05");
    // Busy without a fraction: no percentage.
    progress.indeterminate = true;
    // The estimate and the override are still set here, and an indeterminate task shows neither.
    EXPECT_EQ(progress_text(progress), "Baking ...");
}

TEST(TaskStrip, BarFillStartsAboveHalfAPointAndTheStripeSweepsTheRest) {
    // A fill of 0.5 points or less is not drawn.
    EXPECT_FALSE(bar_shapes(0.4f, 1.0f, false, false, 0).fill_width);
    // 100 x 0.005 is the limit of 0.5 itself and draws nothing, while 0.006 gives 0.6 and is
    // drawn.
    EXPECT_FALSE(bar_shapes(100, 0.005f, false, false, 0).fill_width);
    EXPECT_EQ(bar_shapes(100, 0.006f, false, false, 0).fill_width, 0.6f);
    EXPECT_EQ(bar_shapes(200, 1.0f, false, false, 0).fill_width, 200.0f);
    // The third argument alone brings no stripe. The cases below that get one set the fourth as
    // well.
    EXPECT_FALSE(bar_shapes(200, 0.5f, true, false, 3).stripe_left);
    // The stripe: 72 wide, its left edge at frac(0.8 t) of the free room.
    const BarShapes s = bar_shapes(572, 0, true, true, 2.0);
    EXPECT_EQ(s.stripe_width, 72.0f);
    ASSERT_TRUE(s.stripe_left);
    EXPECT_NEAR(*s.stripe_left, 0.6f * 500, 1e-3);
    // A bar narrower than the stripe is covered whole, from its left edge.
    const BarShapes narrow = bar_shapes(40, 0, true, true, 1.3);
    EXPECT_EQ(narrow.stripe_width, 40.0f);
    EXPECT_EQ(narrow.stripe_left, 0.0f);
}

TEST(TaskStrip, PremultipliedFillsAreDrawnWithStraightAlpha) {
    EXPECT_EQ(straight_alpha(kBusyFillPremultiplied), (Rgba8{60, 132, 246, 89}));
    EXPECT_EQ(straight_alpha(kIdleFillPremultiplied), (Rgba8{6, 152, 106, 89}));
    // Alpha 0 has no straight colour to recover and would mean dividing by zero, so the result is
    // all zeros.
    EXPECT_EQ(straight_alpha(Rgba8{10, 20, 30, 0}), (Rgba8{0, 0, 0, 0}));
    // Each channel is scaled by 255 / alpha: 200 becomes 510 and is capped, 1 becomes 2.55 and
    // rounds to 3.
    EXPECT_EQ(straight_alpha(Rgba8{200, 1, 0, 100}), (Rgba8{255, 3, 0, 100})); // held to 255
}

TEST(TaskStrip, TaskTextsCountElapsedTimeFromStartOrQueueing) {
    // A fixed instant instead of the clock keeps the texts exact, since only differences from it
    // count.
    const base::MonotonicInstant t0 = base::MonotonicInstant() + std::chrono::hours(5);
    workers::TaskRecord bake =
        record(1, "task-bake-stems", workers::TaskLane::Engine, workers::TaskState::Running, t0);
    bake.started_at = t0 + milliseconds(2000);
    // 1.25 ms lies exactly between two one-decimal values, and the text expected below is 1.2.
    bake.queue_wait = std::chrono::microseconds(1250);
    bake.message = "stage 2";
    const workers::TaskRecord save =
        record(2, "task-save-project", workers::TaskLane::Filesystem, workers::TaskState::Queued, t0);
    const base::MonotonicInstant now = t0 + milliseconds(3460);
    // The running task counts from its start, 3460 - 2000 = 1460 ms. The queued one has no start
    // and counts the full 3460 ms from submission.
    EXPECT_EQ(task_elapsed_text(bake, now), "1.5s");
    EXPECT_EQ(task_elapsed_text(save, now), "3.5s");
    EXPECT_EQ(task_detail_text(bake), "dispatch 1.2 ms - stage 2");
    EXPECT_EQ(task_detail_text(save), "queued");
}

// Members are destroyed in reverse order, so the application goes before the harness and the data
// directory its settings were made from.
struct TaskList : ::testing::Test {
    test::PortableData data;
    test_support::ImGuiHarness ui;
    VelmoraApp app;
    base::MonotonicInstant t0 = std::chrono::steady_clock::now();
    unsigned cancel_id = 0;

    // Runs one frame of `body`, which sets cancel_id, and returns it.
    unsigned cancel_id_of(const std::function<void(const FrameInput&)>& body) {
        ui.frame(body);
        return cancel_id;
    }

    void SetUp() override { app.settings = test::test_settings(data.root.path()); }
    // Draws the list in a window of fixed place and size and returns the task whose cancel button
    // fired in that frame, or nothing.
    std::optional<workers::TaskId> draw() {
        std::optional<workers::TaskId> cancel;
        ui.frame([&](const FrameInput&) {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 600));
            ImGui::Begin("tasks");
            cancel = show_task_list(app);
            ImGui::End();
        });
        return cancel;
    }
};

// The records go in as 3, 1, 2, 4, 5, so a list in insertion order would fail the checks below.
TEST_F(TaskList, ActiveTasksAreListedInIdOrderAndCounted) {
    app.io.coordinator.insert(
        record(3, "task-save-settings", workers::TaskLane::Filesystem, workers::TaskState::Queued, t0));
    app.io.coordinator.insert(
        record(1, "task-bake-stems", workers::TaskLane::Engine, workers::TaskState::Running, t0));
    app.io.coordinator.insert(
        record(2, "task-save-project", workers::TaskLane::Filesystem, workers::TaskState::Queued, t0));
    app.io.coordinator.insert(
        record(4, "task-open-project", workers::TaskLane::Filesystem, workers::TaskState::Completed, t0));
    app.io.coordinator.insert(
        record(5, "task-export-labels", workers::TaskLane::Filesystem, workers::TaskState::Cancelling, t0));
    const TaskCounts counts = task_counts(app.io.coordinator);
    // A cancelling task still counts as running: tasks 1 and 5 here. The completed task 4 is in
    // neither count.
    EXPECT_EQ(counts.running, 2u);
    EXPECT_EQ(counts.queued, 2u);
    draw();
    EXPECT_FALSE(draw());
    const std::string drawn = ui.drawn_text();
    // The harness returns the drawn text without spaces, hence the run-together search strings.
    const auto at = [&](std::string_view text) { return drawn.find(text); };
    ASSERT_NE(at("Bakingstems"), std::string::npos) << drawn;
    EXPECT_LT(at("Bakingstems"), at("Savingtheproject"));
    EXPECT_LT(at("Savingtheproject"), at("Savingsettings"));
    EXPECT_LT(at("Savingsettings"), at("Exportinglabels"));
    EXPECT_EQ(at("Openingtheproject"), std::string::npos) << "finished tasks leave the list";
    EXPECT_NE(at("Engine-Running"), std::string::npos) << drawn;
    EXPECT_NE(at("Filesystem-Cancelling"), std::string::npos) << drawn;
}

TEST_F(TaskList, ACancelClickNamesItsTaskAndAnEmptyListSaysSo) {
    draw();
    EXPECT_NE(ui.drawn_text().find("Notasksrunning"), std::string::npos) << ui.drawn_text();
    // A task that is already cancelling still has a cancel button that reports its id.
    app.io.coordinator.insert(
        record(7, "task-bake-stems", workers::TaskLane::Engine, workers::TaskState::Cancelling, t0));
    // The entry's cancel button, found where the toolkit laid it out.
    std::optional<workers::TaskId> cancelled;
    const auto body = [&](const FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 600));
        ImGui::Begin("tasks");
        cancel_id = 0;
        // Rebuilds the button's id from the window, the task id and the label. This must happen
        // between Begin and End of the same window, because the window seeds the hash.
        ImGui::PushID(7);
        cancel_id = ImGui::GetID("Cancel");
        ImGui::PopID();
        // Stored only when there is a value, so later frames without a click do not erase it.
        if (auto c = show_task_list(app)) {
            cancelled = c;
        }
        ImGui::End();
    };
    // cancel_id_of draws one frame first, so the id is known before the search for it begins.
    const auto at = ui.find_item("tasks", cancel_id_of(body), body);
    ASSERT_TRUE(at);
    ui.click(at->first, at->second);
    for (int i = 0; i < 3; ++i) {
        ui.frame(body);
    }
    EXPECT_EQ(cancelled, workers::TaskId{7});
}

} // namespace
} // namespace editor::ui
