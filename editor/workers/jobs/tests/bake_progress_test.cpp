/*
 * Feeds hand-built engine events into a BakeProgress and checks the message, fraction, cache and
 * pitch parts of each update it returns. The object carries state from event to event: a fraction
 * per voice and stage, the highest overall fraction sent so far, and a frame total remembered from
 * the target's earlier phrases. The order of events therefore matters in the tests that send
 * several, while the table tests build a new object for each case. An event that has nothing to
 * show yields no update at all.
 */
#include "editor/workers/jobs/bake_progress.h"

#include "editor/score/score_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace editor::workers {
namespace {

namespace sp = studio_protocol;
namespace ev = studio_protocol::event;

sp::Event event(sp::EventKind kind) {
    sp::Event out;
    out.kind = std::move(kind);
    return out;
}

std::string arg(const IoProgress& progress, std::string_view name) {
    const std::string* value = progress.message ? progress.message->arg(name) : nullptr;
    return value ? *value : std::string("<none>");
}

// A track count of 0 is raised to 1, which keeps it usable as a divisor. An id without a display
// name, such as reference-0, is shown as it is.
TEST(BakeProgress, BuildsDisplayNamesOfTheSixteenVoicesAndTreatsZeroTracksAsOne) {
    const score::ScoreDocument document;
    const BakeProgress progress = BakeProgress::with_document("voice-2", 0, &document);
    EXPECT_EQ(progress.total_tracks, 1u);
    EXPECT_EQ(progress.target, "voice-2");
    ASSERT_EQ(progress.display_names.size(), 16u);
    EXPECT_EQ(progress.display_names.at("voice-3"), *document.display_name_for_track_id("voice-3"));
    EXPECT_EQ(BakeProgress::track_display_name(progress.display_names, "reference-0"), "reference-0");
    EXPECT_EQ(progress.fraction, 0.0f);
}

// One event into a fresh object: the message id, the candidate it sends and
// one argument worth checking.
struct SingleCase {
    // Printed through SCOPED_TRACE, so a failing row can be told from the others.
    const char* name;
    sp::EventKind kind;
    const char* message_id;
    // The overall fraction after this one event with a single track, not the raw value carried by
    // the event.
    float fraction;
    const char* arg_name;
    const char* arg_value;
};

// A stage adds its clamped fraction times a weight: Timing 0.10, Mel 0.30, Stem 0.35. So Stem at
// 1.7 counts as 1 and gives 0.35, and at -0.3 gives 0. A phrase uses its end frame over the total,
// 50/100 x 0.30 = 0.15; without frames it uses its index plus one, (1+1)/4 x 0.30 = 0.15; with
// neither it counts as done. Track progress spans 0.9: 2 of 4 gives 0.45, and a total of 0 gives
// the full 0.9. The index counts from zero, so index 2 is shown as "3".
TEST(BakeProgress, MessagesAndFractionsOfSingleEvents) {
    const std::vector<SingleCase> cases = {
        {"cache hit", ev::Cache{true, "voice-1", sp::Stage::Mel, "k"}, "bake-cache-result", 0.0f, "result",
         "hit"},
        {"cache miss", ev::Cache{false, "voice-1", sp::Stage::PredictedF0, "k"}, "bake-cache-result", 0.0f,
         "stage", "predicted pitch"},
        {"singer", ev::SingerLoading{"/m/t.bin"}, "bake-loading-singer", 0.0f, "model", "/m/t.bin"},
        {"track 2 of 4", ev::TrackProgress{"voice-1", 2, 4}, "bake-track-progress", 0.45f, "current", "3"},
        {"track total 0", ev::TrackProgress{"voice-1", 0, 0}, "bake-track-progress", 0.9f, "total", "0"},
        {"mix tracks", ev::TrackProgress{"__mix__", 1, 2}, "bake-mixing-tracks", 0.45f, "count", "2"},
        {"stage above 1", ev::StageProgress{"voice-1", sp::Stage::Stem, 1.7f}, "bake-stage-progress", 0.35f,
         "stage", "vocoder"},
        {"stage below 0", ev::StageProgress{"voice-1", sp::Stage::Stem, -0.3f}, "bake-stage-progress", 0.0f,
         "track", "voice-1"},
        {"phrase by frames", ev::PhraseProgress{"voice-1", sp::Stage::Mel, 0, 4, 0, 50, 100},
         "bake-full-track-pass", 0.15f, "stage", "mel"},
        {"phrase by index", ev::PhraseProgress{"voice-1", sp::Stage::Mel, 1, 4, 0, 0, 0},
         "bake-full-track-pass", 0.15f, "stage", "mel"},
        {"phrase of nothing", ev::PhraseProgress{"voice-1", sp::Stage::Timing, 0, 0, 0, 0, 0},
         "bake-full-track-pass", 0.10f, "stage", "timing"},
        {"mix ready", ev::ArtifactReady{"voice-1", sp::Stage::Mix, "a", false}, "bake-finalizing-mix", 0.98f,
         "track", "<none>"},
        {"keep alive", ev::ModelKeepAlive{{"a", "b", "c"}}, "bake-keeping-models-hot", 0.0f, "count", "3"},
        {"completed", ev::Completed{"a"}, "bake-loading-audition", 0.0f, "track", "<none>"},
        {"section",
         ev::ModelSectionState{"voice-1", sp::ModelSection::Acoustic,
                               sp::ModelSectionLifecycleState::Resident},
         "bake-model-section-state", 0.0f, "state", "Resident"},
    };
    for (const SingleCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The target voice-9 appears in no row, and the null document leaves the ids without
        // display names, which is why the "track" argument is expected as the plain "voice-1".
        BakeProgress progress = BakeProgress::with_document("voice-9", 1, nullptr);
        const auto out = progress.observe(event(c.kind));
        // The optional must hold a value before the lines below dereference it; the same goes for
        // the message.
        ASSERT_TRUE(out.has_value());
        ASSERT_TRUE(out->message.has_value());
        EXPECT_EQ(out->message->id, c.message_id);
        EXPECT_NEAR(out->fraction, c.fraction, 1e-6);
        // The task id stays 0 and the log empty in what observe returns.
        EXPECT_EQ(out->task_id, 0u);
        EXPECT_FALSE(out->log.has_value());
        EXPECT_EQ(arg(*out, c.arg_name), c.arg_value);
    }
}

// Besides returning nothing, these events must leave the stage table and the frame total
// untouched, so they cannot shift a later fraction.
TEST(BakeProgress, SilentEventsChangeNothing) {
    const std::vector<sp::EventKind> silent = {
        ev::Accepted{},
        ev::HandshakeReady{"0.1.0-beta.3", {}},
        ev::ArtifactReady{"voice-1", sp::Stage::Timing, "a", false},
        ev::ArtifactReady{"voice-1", sp::Stage::SelectedF0, "a", false}, // target, but no frame total yet
        ev::ArtifactDescription{},
        ev::Failed{},
        ev::InferenceMetric{},
    };
    for (const auto& kind : silent) {
        BakeProgress progress = BakeProgress::with_document("voice-1", 1, nullptr);
        // Prints the position of the event type within the variant, as the rows have no names.
        EXPECT_FALSE(progress.observe(event(kind)).has_value()) << kind.index();
        EXPECT_TRUE(progress.stage_fractions.empty());
        EXPECT_EQ(progress.f0_total_frames, 0u);
    }
}

TEST(BakeProgress, StageFractionsOnlyGrowAndNaNKeepsTheOldValue) {
    BakeProgress progress = BakeProgress::with_document("", 1, nullptr);
    const auto stage = [&](float value) {
        return progress.observe(event(ev::StageProgress{"voice-1", sp::Stage::Mel, value}));
    };
    // Mel at 0.8 is followed by a lower 0.5: the table keeps 0.8, and the update still sends 0.8 x
    // 0.30 = 0.24.
    stage(0.8f);
    const auto later = stage(0.5f);
    EXPECT_FLOAT_EQ(progress.stage_fractions.at({"voice-1", sp::Stage::Mel}), 0.8f);
    EXPECT_NEAR(later->fraction, 0.8f * 0.30f, 1e-6);
    // NaN compares false with everything and spreads through sums, so it must be dropped before it
    // reaches the table or the overall fraction.
    stage(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(progress.stage_fractions.at({"voice-1", sp::Stage::Mel}), 0.8f);
    EXPECT_FALSE(std::isnan(progress.fraction));
}

// The full stage weights add up to 1, but the fraction is capped at 0.99, so finished stages alone
// never show as a completed bake.
TEST(BakeProgress, OneVoiceThroughEveryStageIsSentAs099) {
    BakeProgress progress = BakeProgress::with_document("voice-1", 1, nullptr);
    std::optional<IoProgress> last;
    for (int s = 0; s <= static_cast<int>(sp::Stage::Mix); ++s) {
        last = progress.observe(event(ev::StageProgress{"voice-1", static_cast<sp::Stage>(s), 1.0f}));
    }
    EXPECT_FLOAT_EQ(last->fraction, 0.99f);
    EXPECT_FLOAT_EQ(progress.aggregate_fraction(), 0.99f);
    // Two tracks: the same stages of one voice are half the work.
    BakeProgress two = BakeProgress::with_document("voice-1", 2, nullptr);
    // With two tracks the weights of one finished voice are halved, 1.0 / 2 = 0.5. That lies below
    // the cap, so it also confirms that the weights sum to 1 rather than 0.99.
    for (int s = 0; s <= static_cast<int>(sp::Stage::Mix); ++s) {
        last = two.observe(event(ev::StageProgress{"voice-1", static_cast<sp::Stage>(s), 1.0f}));
    }
    EXPECT_NEAR(last->fraction, 0.5f, 1e-6);
}

TEST(BakeProgress, TheSentFractionNeverGoesBack) {
    BakeProgress progress = BakeProgress::with_document("voice-1", 1, nullptr);
    // The finished mix jumps straight to 0.98 although no stage has been reported yet.
    EXPECT_FLOAT_EQ(
        progress.observe(event(ev::ArtifactReady{"voice-1", sp::Stage::Mix, "m", false}))->fraction, 0.98f);
    // A later stage update or a lower track count cannot lower it.
    EXPECT_FLOAT_EQ(progress.observe(event(ev::StageProgress{"voice-1", sp::Stage::Timing, 0.1f}))->fraction,
                    0.98f);
    // Track 0 of 4 is worth 0 by itself, so the 0.98 can only be the value held from before.
    EXPECT_FLOAT_EQ(progress.observe(event(ev::TrackProgress{"voice-1", 0, 4}))->fraction, 0.98f);
    EXPECT_FLOAT_EQ(progress.observe(event(ev::Completed{}))->fraction, 0.98f);
}

// Pitch progress needs both the target voice and the right stage. The selected-pitch artifact
// carries no frame numbers of its own, so it is reported only once a total is known from earlier
// phrases of the target.
TEST(BakeProgress, F0ProgressOnlyForTheTargetsPitchPassAndItsSelectedF0) {
    BakeProgress progress = BakeProgress::with_document("voice-2", 2, nullptr);
    // Another voice's predicted-F0 phrase: stage table only.
    auto other =
        progress.observe(event(ev::PhraseProgress{"voice-1", sp::Stage::PredictedF0, 0, 2, 0, 40, 80}));
    EXPECT_FALSE(other->f0.has_value());
    // Progress is the end frame over the total, 40/80 = 0.5, and is recorded for a voice that is
    // not the target too.
    EXPECT_FLOAT_EQ(progress.stage_fractions.at({"voice-1", sp::Stage::PredictedF0}), 0.5f);
    EXPECT_EQ(progress.f0_total_frames, 0u);
    // The artifact does belong to the target, but the other voice's 80 frames were not taken as
    // its total, so nothing is sent yet.
    EXPECT_FALSE(progress.observe(event(ev::ArtifactReady{"voice-2", sp::Stage::SelectedF0, "f", false})));

    auto mine =
        progress.observe(event(ev::PhraseProgress{"voice-2", sp::Stage::PredictedF0, 0, 2, 10, 60, 120}));
    // The phrase's frame range 10 to 60 of 120 is passed on unchanged.
    ASSERT_TRUE(mine->f0.has_value());
    EXPECT_EQ(mine->f0->track_id, "voice-2");
    EXPECT_EQ(mine->f0->frame_start, 10u);
    EXPECT_EQ(mine->f0->frame_end, 60u);
    EXPECT_EQ(mine->f0->total_frames, 120u);
    EXPECT_EQ(mine->f0->stage, sp::Stage::PredictedF0);
    // Mel phrases of the target carry none.
    EXPECT_FALSE(
        progress.observe(event(ev::PhraseProgress{"voice-2", sp::Stage::Mel, 0, 2, 0, 60, 120}))->f0);

    auto done = progress.observe(event(ev::ArtifactReady{"voice-2", sp::Stage::SelectedF0, "f", false}));
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->message->id, "bake-f0-complete");
    ASSERT_TRUE(done->f0.has_value());
    // Start and end both equal the remembered total of 120: an empty range at the end, which marks
    // the pitch as complete.
    EXPECT_EQ(done->f0->frame_start, 120u);
    EXPECT_EQ(done->f0->frame_end, 120u);
    EXPECT_EQ(done->f0->total_frames, 120u);
    EXPECT_EQ(done->f0->stage, sp::Stage::SelectedF0);
}

// The structured part holds the raw id, key and stage beside the worded message, so a receiver
// need not parse text.
TEST(BakeProgress, CacheResultsCarryTheirStructuredPart) {
    BakeProgress progress = BakeProgress::with_document("", 1, nullptr);
    auto out = progress.observe(event(ev::Cache{true, "voice-4", sp::Stage::Stem, "abc"}));
    ASSERT_TRUE(out->cache.has_value());
    EXPECT_EQ(out->cache->track_id, "voice-4");
    EXPECT_EQ(out->cache->cache_key, "abc");
    EXPECT_TRUE(out->cache->hit);
    EXPECT_EQ(out->cache->stage, sp::Stage::Stem);
}

} // namespace
} // namespace editor::workers
