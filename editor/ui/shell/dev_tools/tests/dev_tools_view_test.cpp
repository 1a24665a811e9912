/*
 * Checks the figures and text behind the developer tools window without drawing it. Recorded frame
 * durations go through FrameMsStats into the frame line, while a DevToolsSnapshot, filled by hand
 * or gathered from a scripted worker and the DevToolsState counters, becomes a DevToolsView of
 * finished lines. The scripted worker lets a test hold a job on its lane, so running and queued
 * work can be told apart at a known moment. Toggles, counters and short widget ids are checked on
 * their own.
 */
#include "editor/ui/shell/dev_tools/dev_tools_view.h"

#include "editor/ui/shell/dev_tools/toolkit_memory.h"
#include "editor/workers/queue/tests/scripted_lane.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <numeric>
#include <random>

namespace editor::ui::dev_tools {
namespace {

using settings::UiLanguage;

TEST(FrameMsSummary, OneSampleAndAHundredAndOne) {
    shell::FrameMsStats stats;
    // With no samples the summary is an empty optional, not a row of zeros, and the frame line is
    // absent for the same reason.
    EXPECT_FALSE(stats.summary());
    EXPECT_FALSE(frame_time_line(stats)) << "no line before the first measured frame";

    stats.record(1.0, 4.25f);
    std::optional<shell::FrameMsSummary> summary = stats.summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->count, 1u);
    EXPECT_EQ(summary->mean, 4.25f);
    EXPECT_EQ(summary->min, 4.25f);
    EXPECT_EQ(summary->max, 4.25f);
    EXPECT_EQ(summary->p99, 4.25f);
    EXPECT_EQ(frame_time_line(stats),
              "gui frame 4.25 / avg[10s] 4.25 / p99[10s] 4.25 / mi[10s] 4.25 / ma[10s] 4.25");

    // 101 durations 1..101 in a shuffled order: the 99th percentile is at
    // round(100 x 0.99) = 99 of the sorted ones, the second largest.
    std::vector<float> durations(101);
    std::iota(durations.begin(), durations.end(), 1.0f);
    // The seed is fixed, but the order std::shuffle makes from it may differ between standard
    // libraries, so the expected line below takes its first figure from durations.back().
    std::shuffle(durations.begin(), durations.end(), std::mt19937(7));
    shell::FrameMsStats many;
    for (std::size_t k = 0; k < durations.size(); ++k) {
        // At 60 frames a second the last sample falls at 100 / 60 = 1.67 s, well inside the 10 s
        // window, so nothing is dropped.
        many.record(static_cast<double>(k) / 60.0, durations[k]);
    }
    summary = many.summary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->count, 101u);
    EXPECT_EQ(summary->p99, 100.0f);
    EXPECT_EQ(summary->min, 1.0f);
    EXPECT_EQ(summary->max, 101.0f);
    // The sum of 1..101 is 101 x 102 / 2 = 5151, and 5151 / 101 = 51.
    EXPECT_EQ(summary->mean, 51.0f);
    EXPECT_EQ(frame_time_line(many), fmt::format("gui frame {:.2f} / avg[10s] 51.00 / p99[10s] 100.00 / "
                                                 "mi[10s] 1.00 / ma[10s] 101.00",
                                                 durations.back()));
}

struct PercentileCase {
    std::size_t count;
    std::size_t rank; // of the sorted durations 0..count-1
};

TEST(FrameMsSummary, PercentileIndexIsRoundedAndCapped) {
    // The rank is (count - 1) x 0.99, rounded: 50 samples give 48.51 and so 49, 100 give 98.01 and
    // so 98. The halves go up: 51 samples give 49.5 and so 50, 151 give 148.5 and so 149, which
    // rounding to the even number would make 148.
    const PercentileCase cases[] = {{1, 0}, {2, 1}, {50, 49}, {51, 50}, {100, 98}, {151, 149}, {2000, 1979}};
    for (const PercentileCase& c : cases) {
        shell::FrameMsStats stats;
        for (std::size_t k = 0; k < c.count; ++k) {
            // Durations are recorded from the longest to the shortest, so the percentile is right
            // only if they get sorted. Each duration equals its own sorted rank, which lets p99 be
            // compared with the rank directly.
            stats.record(static_cast<double>(k) / 1000.0, static_cast<float>(c.count - 1 - k));
        }
        EXPECT_EQ(stats.summary()->p99, static_cast<float>(c.rank)) << c.count;
    }
}

TEST(FrameMsSummary, FollowsTheRecordedWindow) {
    shell::FrameMsStats stats;
    // 2001 frames 1/250 s apart: the 2001st pushes out the first.
    for (int k = 0; k <= 2000; ++k) {
        // The last of these is recorded at 2000 / 250 = 8 s, still within 10 s of the first, so it
        // is the limit of 2000 samples that drops a frame here, not its age. The 1000 ms outlier
        // at k = 0 would show up in max if it had stayed.
        stats.record(k / 250.0, k == 0 ? 1000.0f : 1.0f);
    }
    EXPECT_EQ(stats.summary()->count, 2000u);
    EXPECT_EQ(stats.summary()->max, 1.0f);
    // A frame 10 s later leaves only the samples of its last 10 seconds.
    stats.record(2000 / 250.0 + 10.0 - 0.002, 3.0f);
    // The new sample is at 17.998 s, so the window begins at 7.998 s: the frame at 8.000 s stays
    // and the one at 7.996 s goes, which leaves two.
    EXPECT_EQ(stats.summary()->count, 2u);
    EXPECT_EQ(stats.summary()->max, 3.0f);
    EXPECT_EQ(stats.summary()->min, 1.0f);
    // Not-finite durations are not samples.
    stats.record(30.0, std::numeric_limits<float>::quiet_NaN());
    // The rejected sample does not move the window either: counted from 30 s, both remaining
    // samples would be too old.
    EXPECT_EQ(stats.summary()->count, 2u);
}

i18n::UiMessage title(std::string_view id) {
    return i18n::UiMessage(id);
}

TEST(DevToolsView, RunningAndPendingLines) {
    DevToolsSnapshot snapshot;
    DevToolsView view = dev_tools_view(shell::FrameMsStats{}, snapshot, UiLanguage::English);
    EXPECT_EQ(view.running_line, "Idle");
    EXPECT_FALSE(view.pending_summary);
    EXPECT_TRUE(view.pending_lines.empty());
    EXPECT_EQ(view.cache_summary, "cache 0 hit / 0 miss");
    EXPECT_FALSE(view.frame_line);

    snapshot.collapsed = 3;
    view = dev_tools_view(shell::FrameMsStats{}, snapshot, UiLanguage::English);
    EXPECT_EQ(view.pending_summary, "0 pending, 3 collapsed") << "collapsed alone shows the summary";
    EXPECT_TRUE(view.pending_lines.empty()) << "but no list";

    snapshot.running = {title("task-open-project"), title("task-bake-stems")};
    // The second id has no translation, so its line is expected to show the id itself instead of
    // an empty text.
    snapshot.pending = {title("task-save-settings"), title("no-such-message")};
    snapshot.collapsed = 0;
    snapshot.cache_hits = 12;
    snapshot.cache_misses = 4;
    view = dev_tools_view(shell::FrameMsStats{}, snapshot, UiLanguage::English);
    EXPECT_EQ(view.running_line, "Opening the project - Baking stems");
    EXPECT_EQ(view.pending_summary, "2 pending, 0 collapsed");
    EXPECT_EQ(view.pending_lines, (std::vector<std::string>{"1 - Saving settings", "2 - no-such-message"}));
    EXPECT_EQ(view.cache_summary, "cache 12 hit / 4 miss");

    // The snapshot holds message ids and numbers, not text, so the same one can be shown in
    // another language.
    view = dev_tools_view(shell::FrameMsStats{}, snapshot, UiLanguage::Vietnamese);
    EXPECT_EQ(view.cache_summary, "bộ đệm 12 trúng / 4 trượt");
    EXPECT_EQ(view.pending_summary, "2 đang chờ, 0 đã gộp");
}

// Comparing ids keeps the order checks independent of the translated wording.
std::vector<std::string_view> ids(const std::vector<i18n::UiMessage>& titles) {
    std::vector<std::string_view> out;
    for (const i18n::UiMessage& message : titles) {
        out.push_back(message.id);
    }
    return out;
}

// Submits `job` and waits until its lane thread runs it.
void start_on_lane(workers::testing::ScriptedWorker& scripted, workers::IoJob job) {
    // The lane is looked up before the job is moved from. The ASSERT macros below leave this
    // helper alone, so after a failure the calling test still goes on.
    const workers::TaskLane lane = workers::catalogue_entry(job).lane;
    ASSERT_TRUE(scripted.worker.submit_job(std::move(job)));
    // Taking the job off the lane is what makes it count as running; until then it is pending.
    ASSERT_TRUE(scripted.lane(lane).next_job());
}

TEST(DevToolsSnapshot, LanesInOrderNewestPendingFirstAndCollapsedPreviews) {
    workers::testing::ScriptedWorker scripted;
    workers::IoWorker& io = scripted.worker;
    DevToolsState state;
    DevToolsSnapshot snapshot = gather_dev_tools_snapshot(io, state);
    EXPECT_TRUE(snapshot.running.empty());
    EXPECT_TRUE(snapshot.pending.empty());
    EXPECT_EQ(snapshot.collapsed, 0u);

    // The Engine job is started first on purpose, so that an order by start time would fail the
    // check on the running list.
    start_on_lane(scripted, workers::job::BakeStems{});
    start_on_lane(scripted, workers::job::OpenProject{});
    ASSERT_TRUE(io.submit_job(workers::job::SaveProject{}));
    ASSERT_TRUE(io.submit_job(workers::job::SaveSettings{}));
    // The three previews differ in their flag: the last two are identical, so at least one of them
    // must be merged into another and raise the collapsed count.
    ASSERT_TRUE(io.submit_job(workers::job::EnginePreview{0, true}));
    ASSERT_TRUE(io.submit_job(workers::job::EnginePreview{0, false}));
    ASSERT_TRUE(io.submit_job(workers::job::EnginePreview{0, false}));
    count_cache_event(state, true);
    count_cache_event(state, true);
    count_cache_event(state, false);

    snapshot = gather_dev_tools_snapshot(io, state);
    EXPECT_EQ(ids(snapshot.running), (std::vector<std::string_view>{"task-open-project", "task-bake-stems"}))
        << "Filesystem before Engine, whatever started first";
    const std::vector<std::string_view> pending = ids(snapshot.pending);
    ASSERT_GE(pending.size(), 3u);
    EXPECT_EQ(pending[0], "task-save-settings");
    EXPECT_EQ(pending[1], "task-save-project");
    EXPECT_EQ(pending.back(), "task-preview-timing") << "within the Engine lane the newest first";
    EXPECT_EQ(snapshot.collapsed, io.lane(workers::TaskLane::Engine).pending.coalesced);
    EXPECT_GE(snapshot.collapsed, 1u);
    EXPECT_EQ(snapshot.cache_hits, 2u);
    EXPECT_EQ(snapshot.cache_misses, 1u);

    const DevToolsView view = dev_tools_view(shell::FrameMsStats{}, snapshot, UiLanguage::English);
    EXPECT_EQ(view.running_line, "Opening the project - Baking stems");
    EXPECT_EQ(view.pending_lines.front(), "1 - Saving settings");

    // Both started jobs get their answers before the scripted worker is destroyed at the end of
    // the test.
    scripted.lane(workers::TaskLane::Filesystem).answer(workers::result::OpenProject{});
    scripted.lane(workers::TaskLane::Engine).answer(workers::result::BakeStems{});
}

TEST(DevToolsState, TogglesFlipTheirFlagsAndCountersSaturate) {
    DevToolsState state;
    bool log_open = true;
    // Toggles left out of the initializer are false and leave their flags alone. A true one
    // inverts its flag, whatever it was: the log goes from open to closed here, and the second
    // call turns the toolkit settings off again.
    apply_dev_tools_toggles(state, log_open, {.toolkit_settings = true, .render_log = true});
    EXPECT_TRUE(state.show_toolkit_settings);
    EXPECT_FALSE(state.show_toolkit_inspection);
    EXPECT_FALSE(state.show_toolkit_memory);
    EXPECT_FALSE(log_open);
    apply_dev_tools_toggles(state, log_open, {.toolkit_settings = true, .toolkit_memory = true});
    EXPECT_FALSE(state.show_toolkit_settings);
    EXPECT_TRUE(state.show_toolkit_memory);

    state.cache_misses = std::numeric_limits<std::uint64_t>::max();
    count_cache_event(state, false);
    // At the largest value the counter stays put instead of wrapping round to 0.
    EXPECT_EQ(state.cache_misses, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(state.cache_hits, 0u);
}

TEST(ToolkitMemory, ShortWidgetIds) {
    // 0x12345678 keeps its low half, 5678; 0xABCD0001 shows that leading zeros are kept, as 0001.
    const std::pair<std::optional<std::uint32_t>, const char*> cases[] = {
        {std::nullopt, "-"}, {0x12345678u, "5678"}, {0xABCD0001u, "0001"},
        {0xBEEFu, "BEEF"},   {0xFFFFFFFFu, "FFFF"},
    };
    for (const auto& [id, text] : cases) {
        EXPECT_EQ(short_widget_id(id), text);
    }
}

} // namespace
} // namespace editor::ui::dev_tools
