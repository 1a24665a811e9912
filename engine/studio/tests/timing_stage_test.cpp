// The timing stage on a real project file and the tiny voice: its events on a
// miss and on a hit, the stored label text read back with sqlite3, timed
// scores rebuilt from stored text, and a cancel while t.bin runs.
#include "engine/studio/tests/studio_kit.h"

#include <gtest/gtest.h>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using namespace testing;
using Lines = std::vector<std::string>;

// Starts each test from a project holding track voice-1 with one note, and no stage rows yet for
// it: the first run below misses at PhonePlan, EngineScore and Timing. Events sent through emit_
// are read back from recorder_.
class TimingStage : public StudioKit {
protected:
    void SetUp() override { store("voice-1", one_note()); }

    // Gives the artifact id of the timing row, or the failure that ended the stage. Called twice
    // in one test it shows the difference between a miss and a hit.
    std::expected<std::string, StudioFailure> run_timing() {
        return engine_.ensure_timing(ensure_request("voice-1", Stage::Timing), "voice-1", cancellation_,
                                     emit_);
    }

    // On a hit a stage sends progress 0, the hit and progress 1, with nothing between them for a
    // model. The order of the stages matters: timing asks for the engine score first, and that
    // brings the phone plan before it.
    static Lines hits(const std::string& track) {
        Lines out;
        for (const char* stage : {"PhonePlan", "EngineScore", "Timing"}) {
            out.push_back(fmt::format("progress {} {} 0", track, stage));
            out.push_back(fmt::format("cache hit {} {}", track, stage));
            out.push_back(fmt::format("progress {} {} 1", track, stage));
        }
        return out;
    }
};

TEST_F(TimingStage, MissRunsTimingInATransientSectionAndARepeatOnlyHits) {
    auto first = run_timing();
    ASSERT_TRUE(first) << first.error().message;
    const std::string device = cpuid_brand() + "*1"; // the definition's one thread
    // Timing has progress 0 twice: once with the cache lookup, and again after the miss because
    // find_stage is called with MissProgress::Repeated. The metric follows the Resident line
    // because the model can run only once its section is loaded, and progress 1 comes last, after
    // the row is stored.
    const Lines expected = {
        "progress voice-1 PhonePlan 0",
        "cache miss voice-1 PhonePlan",
        "progress voice-1 PhonePlan 1",
        "progress voice-1 EngineScore 0",
        "cache miss voice-1 EngineScore",
        "progress voice-1 EngineScore 1",
        "progress voice-1 Timing 0",
        "cache miss voice-1 Timing",
        "progress voice-1 Timing 0",
        "section voice-1 Timing Queued",
        "section voice-1 Timing Loading",
        "singer " + voice_.string(),
        "section voice-1 Timing Resident",
        "metric voice-1 Timing " + device + " notes=1 frames=100 phones=1", // the one sung phrase, 0.2..1.2 s
        "progress voice-1 Timing 1",
    };
    EXPECT_EQ(describe(recorder_.events), expected);
    // The ids and the revision come from the request, so events of the earlier stages must carry
    // them too, not just those of timing.
    for (const Event& event : recorder_.events) {
        EXPECT_EQ(event.request_id, "request-7");
        EXPECT_EQ(event.job_id, "job-7");
        EXPECT_EQ(event.revision, 3u);
    }
    // Lookups are reported in stage order, so index 2 is timing. Its key is compared with one
    // worked out here from the definition and the model's fingerprint.
    const auto caches = events_of<event::Cache>(recorder_.events);
    ASSERT_EQ(caches.size(), 3u);
    EXPECT_EQ(caches[2].cache_key, timing_source_key(prepared("voice-1"), fingerprint()));
    EXPECT_TRUE(engine_.sections().resident.empty()); // nobody asked to keep it

    // Without the clear, the second comparison would see the first run's fifteen lines as well.
    recorder_.events.clear();
    auto second = run_timing();
    ASSERT_TRUE(second) << second.error().message;
    // A hit returns the id of the row already stored, so the two ids must be equal.
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(describe(recorder_.events), hits("voice-1")); // nothing loaded
    EXPECT_EQ(sql("SELECT count(*) FROM track_cache WHERE stage = 'timing'"), "1\n");
}

TEST_F(TimingStage, StoredTextIsTheRetimedScoreWithTheBaseContexts) {
    auto id = run_timing();
    ASSERT_TRUE(id) << id.error().message;
    // Finds the engine score row by its own key, since its id must appear as the parent in the
    // timing row's provenance. The first value() unwraps the store's result, the second the row
    // that was found.
    const std::string engine_score_id =
        engine_.store()
            .find_cache("voice-1", "engine_score", prepared("voice-1").engine_score_cache_key())
            .value()
            .value()
            .artifact_id;
    EXPECT_EQ(sql("SELECT origin, codec, pinned, provenance_ron FROM track_cache WHERE stage = 'timing'"),
              fmt::format("quillstone|utf8|0|(parents:[\"{}\"],engine_version:\"0.1.0-beta.3\",)\n",
                          engine_score_id));
    // Writing the payload out through sqlite3 checks the bytes as they are stored, without going
    // through the engine's own reader.
    sql("SELECT writefile('" + (dir_ / "timing.lab").string() +
        "', payload) FROM track_cache WHERE stage = 'timing'");
    // t.bin pulls the sung A4 0.1 s earlier: it runs from 0.1 s to 1.2 s.
    const score::Score base = *score_for_definition(prepared("voice-1"));
    // Times are in units of 100 ns, so 0.1 s is 1000000 and 1.2 s is 12000000. The rows stay
    // contiguous: the label before the note now ends at 0.1 s, where the note starts.
    const std::string expected =
        fmt::format("0 1000000 {}\n1000000 12000000 {}\n12000000 14000000 {}\n", base.labels()[0].context,
                    base.labels()[1].context, base.labels()[2].context);
    EXPECT_EQ(test_support::read_file(dir_ / "timing.lab"), expected);
}

TEST_F(TimingStage, TimedScoresAreRebuiltFromStoredTextOfAnyLayout) {
    auto id = run_timing();
    ASSERT_TRUE(id) << id.error().message;
    const score::Score base = *score_for_definition(prepared("voice-1"));
    auto timed = engine_.cached_timed_score(*id, base);
    ASSERT_TRUE(timed) << timed.error().message;
    ASSERT_EQ(timed->labels().size(), 3u);
    EXPECT_EQ(timed->labels()[1].start, 1'000'000);
    EXPECT_EQ(timed->labels()[1].end, 12'000'000);
    // Only the times come from the stored text; the context and the phoneme must still be those of
    // the base score.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(timed->labels()[i].context, base.labels()[i].context);
        EXPECT_EQ(timed->labels()[i].phoneme, base.labels()[i].phoneme);
    }

    struct Case {
        const char* name;
        std::string codec;
        std::string text;
        FailureCode code; // MalformedRequest stands for success
        std::string message;
    };
    // The first case also shows that text after the two times is not used: its rows say a and b or
    // nothing, yet the contexts come out as the base's. The wrong codec is paired with rows that
    // are otherwise good, so the codec alone causes that refusal. The byte ff can't occur in
    // UTF-8, and it is caught before the rows are parsed.
    const std::vector<Case> cases = {
        {"windows line ends, blank lines, no final line feed", "utf8",
         "0 1000000 a\r\n\r\n  \n1000000 12000000 b\r\n12000000 14000000", FailureCode::MalformedRequest, ""},
        {"rows of an older definition", "utf8", "0 1000000\n1000000 14000000\n", FailureCode::Engine,
         "invalid timing: timing has 2 rows; structured score has 3"},
        {"another stage's codec", "json", "0 1000000\n1000000 12000000\n12000000 14000000\n",
         FailureCode::InvalidProject, "timing artifact is not UTF-8"},
        {"bytes that are not UTF-8", "utf8", "0 1000000 \xff\n", FailureCode::InvalidProject,
         "timing artifact contains invalid UTF-8"},
        {"a row without a number", "utf8", "0 1000000\n1000000 x\n12000000 14000000\n", FailureCode::Engine,
         "invalid label at input:2: timing end must be an integer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::span<const std::uint8_t> payload(reinterpret_cast<const std::uint8_t*>(c.text.data()),
                                                    c.text.size());
        // Puts the text straight into the store, past the stage that would normally make it. The
        // case name serves as the cache key, which keeps the cases apart, and the rebuild goes by
        // artifact id alone, so the track named here plays no part in it.
        auto stored = engine_.store().put_cache({.track_id = "voice-2",
                                                 .stage = "timing",
                                                 .cache_key = c.name,
                                                 .origin = "quillstone",
                                                 .codec = c.codec,
                                                 .provenance_ron = "()",
                                                 .payload = payload});
        ASSERT_TRUE(stored);
        auto rebuilt = engine_.cached_timed_score(stored->artifact_id, base);
        if (c.code == FailureCode::MalformedRequest) {
            ASSERT_TRUE(rebuilt) << rebuilt.error().message;
            EXPECT_EQ(rebuilt->labels()[1].start, 1'000'000);
            EXPECT_EQ(rebuilt->labels()[2].end, 14'000'000);
            EXPECT_EQ(rebuilt->labels()[1].context, base.labels()[1].context);
            continue;
        }
        ASSERT_FALSE(rebuilt);
        // Compares the whole failure, including the last flag, which is false here and true for a
        // cancelled job.
        EXPECT_EQ(rebuilt.error(), (StudioFailure{c.code, c.message, false}));
    }
    // An id that names no row fails in the store lookup, before codec or text are looked at.
    auto missing = engine_.cached_timed_score("0123", base);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, FailureCode::MissingArtifact);
}

TEST_F(TimingStage, CancelWhileTimingRunsStoresNoTiming) {
    // The metric event is sent in the course of the model run, so setting the token here lets
    // everything up to that point happen and leaves the stage to notice the cancel before it
    // writes its row.
    recorder_.watch = [this](const Event& event) {
        if (std::holds_alternative<event::InferenceMetric>(event.kind)) {
            cancellation_.set();
        }
    };
    auto cancelled = run_timing();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), (StudioFailure{FailureCode::Cancelled, "job cancelled", true}));
    // The two earlier stages finished before the cancel, so their rows stay and a later request
    // can hit them.
    EXPECT_EQ(sql("SELECT stage FROM track_cache ORDER BY stage"), "engine_score\nphone_plan\n");
    EXPECT_TRUE(engine_.sections().resident.empty());
    // The metric is the last event: a cancelled stage must not send progress 1.
    EXPECT_EQ(describe(recorder_.events).back(),
              "metric voice-1 Timing " + cpuid_brand() + "*1 notes=1 frames=100 phones=1");
}

} // namespace
} // namespace engine::studio
