// The F0, mel and stem stages on a real project file and the tiny voice: the
// stored arrays and stem read back with sqlite3, zstd, numpy and flac; the
// stem's short and full paths; F0 takes named by the definition; a vocoder
// that cannot load; cancels during the mel and vocoder runs; and a shared
// resident pitch section against fresh ones.
#include "engine/studio/tests/studio_kit.h"

#include "base/byte_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using namespace testing;
using Lines = std::vector<std::string>;

class RenderStages : public StudioKit {
protected:
    std::expected<std::string, StudioFailure> stem(const std::string& track = "voice-1") {
        return engine_.ensure_stem(ensure_request(track, Stage::Stem), track, cancellation_, emit_);
    }
    std::expected<std::string, StudioFailure> selected(const std::string& track = "voice-1") {
        return engine_.ensure_selected_f0(ensure_request(track, Stage::SelectedF0), track, cancellation_,
                                          emit_);
    }
    std::string cache_key_of(Stage stage) {
        for (const auto& cache : events_of<event::Cache>(recorder_.events)) {
            if (cache.stage == stage) {
                return cache.cache_key;
            }
        }
        return "";
    }
    std::size_t rows(const std::string& stage) {
        return std::stoul(sql("SELECT count(*) FROM track_cache WHERE stage = '" + stage + "'"));
    }
    std::size_t stems() { return std::stoul(sql("SELECT count(*) FROM audio_track WHERE role = 'stem'")); }
    base::FloatArray values(const std::string& artifact_id) {
        return engine_.store().decode_f32_cache(artifact_id).value();
    }
    // Cancels the job at the first event for which `when` holds.
    void cancel_at(std::function<bool(const Event&)> when) {
        recorder_.watch = [this, when = std::move(when)](const Event& event) {
            if (when(event)) {
                cancellation_.set();
            }
        };
    }
};

// numpy's reading of the stored F0 and mel arrays (decompressed by zstd) and
// of the stem (decoded by flac): F0 near 440 Hz on the sung frames and 0
// elsewhere, the selection equal to the prediction (no post-pitch step is
// on), mel following s.bin's formula where F0 runs and -7 elsewhere, and a
// 48 kHz mono stem whose spectrum peaks at the note.
constexpr const char* kArtifactOracle = R"(
import sys, wave
import numpy as np
pred = np.fromfile('predicted_f0.f32', '<f4')
sel = np.fromfile('selected_f0.f32', '<f4')
mel = np.fromfile('mel.f32', '<f4')
frames = len(pred)
assert frames == 140, frames
assert np.array_equal(pred, sel), 'selection differs'
assert np.all(np.abs(pred[10:120] - 440) <= 3), pred[10:120]
assert np.all(pred[:10] == 0) and np.all(pred[120:] == 0), 'F0 outside the note'
mel = mel.reshape(frames, 100)
k = np.arange(100, dtype=np.float64)
for f in range(frames):
    want = sel[f] * k / 100000 - 5 + 0.01 * k if sel[f] > 0 else np.full(100, -7.0)
    assert np.max(np.abs(mel[f] - want)) <= 1e-5, (f, mel[f][:3], want[:3])
with wave.open('stem.wav') as w:
    assert w.getframerate() == 48000 and w.getnchannels() == 1
    raw = w.readframes(w.getnframes())
    width = w.getsampwidth()
samples = np.frombuffer(raw, dtype={2: '<i2', 4: '<i4'}[width]).astype(np.float64)
assert len(samples) == frames * 480, len(samples)
sung = samples[4800:57600]
spectrum = np.abs(np.fft.rfft(sung * np.hanning(len(sung)), n=8 * len(sung)))
peak = np.argmax(spectrum) * 48000 / (8 * len(sung))
assert abs(peak - 440) <= 1, peak
print('ok')
)";

TEST_F(RenderStages, StemRendersEveryStageAndTheToolsReadTheArtifactsBack) {
    store("voice-1", one_note());
    auto audio_id = stem();
    ASSERT_TRUE(audio_id) << audio_id.error().message;
    const std::string stem_key = cache_key_of(Stage::Stem);
    EXPECT_EQ(stem_key, stem_source_key(prepared("voice-1"), fingerprint(), cache_key_of(Stage::SelectedF0),
                                        cache_key_of(Stage::Mel)));
    EXPECT_TRUE(engine_.sections().resident.empty());

    for (const char* tool : {"sqlite3", "zstd", "flac"}) {
        test_support::require_tool(tool);
    }
    sql("SELECT writefile('" + dir_.path().string() +
        "/' || stage || '.zst', payload) FROM track_cache WHERE codec = 'f32le+zstd'");
    for (const std::string stage : {"predicted_f0", "selected_f0", "mel"}) {
        test_support::write_file(dir_ / (stage + ".f32"),
                                 test_support::zstd_decompress(dir_ / (stage + ".zst")));
    }
    EXPECT_EQ(sql("SELECT sample_rate, channels, frames, metadata_ron = '" + stem_key + "', writefile('" +
                  (dir_ / "stem.flac").string() + "', flac) > 0 FROM audio_track WHERE role = 'stem'"),
              "48000|1|67200|1|1\n");
    auto tested = test_support::run({"flac", "-t", "-s", (dir_ / "stem.flac").string()});
    EXPECT_EQ(tested.status, 0) << tested.err;
    auto decoded = test_support::run(
        {"flac", "-d", "-s", "-f", (dir_ / "stem.flac").string(), "-o", (dir_ / "stem.wav").string()});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    auto oracle = test_support::run_python(kArtifactOracle, {}, {.working_dir = dir_.path().string()});
    EXPECT_EQ(oracle.out, "ok\n") << oracle.err;

    // Provenance: each array names its parents and states its shape.
    const auto mel = engine_.store().find_cache("voice-1", "mel", cache_key_of(Stage::Mel)).value();
    ASSERT_TRUE(mel);
    EXPECT_NE(mel->provenance_ron.find("shape: [\n    140,\n    100,\n  ]"), std::string::npos)
        << mel->provenance_ron;
    EXPECT_EQ(sql("SELECT stage, pinned, origin FROM track_cache WHERE codec = 'f32le+zstd' ORDER BY stage"),
              "mel|0|quillstone\npredicted_f0|0|quillstone\nselected_f0|0|quillstone\n");
}

TEST_F(RenderStages, RepeatedStemTakesTheShortPathAndARemovedStemTheFullOne) {
    store("voice-1", one_note());
    auto first = stem();
    ASSERT_TRUE(first) << first.error().message;
    const std::string stem_key = cache_key_of(Stage::Stem);

    recorder_.events.clear();
    auto again = stem();
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *first);
    EXPECT_EQ(describe(recorder_.events),
              (Lines{"progress voice-1 Stem 0", "cache hit voice-1 Stem", "progress voice-1 Stem 1"}));
    EXPECT_EQ(cache_key_of(Stage::Stem), stem_key);

    ASSERT_EQ(engine_.store().remove_audio_for_track("voice-1", project_store::AudioRole::Stem).value(), 1u);
    recorder_.events.clear();
    auto rendered = stem();
    ASSERT_TRUE(rendered) << rendered.error().message;
    Lines caches;
    Lines others;
    for (const std::string& line : describe(recorder_.events)) {
        (line.starts_with("cache") ? caches : others).push_back(line);
    }
    // One pass: every stage before the stem reported once, in order, then
    // the stem itself.
    EXPECT_EQ(caches,
              (Lines{"cache hit voice-1 PhonePlan", "cache hit voice-1 EngineScore",
                     "cache hit voice-1 Timing", "cache hit voice-1 PredictedF0",
                     "cache hit voice-1 SelectedF0", "cache hit voice-1 Mel", "cache miss voice-1 Stem"}));
    const auto metrics = events_of<event::InferenceMetric>(recorder_.events);
    ASSERT_EQ(metrics.size(), 1u); // one vocoder run, for the one sung phrase
    EXPECT_EQ(metrics[0].process, InferenceProcess::Vocoder);
    EXPECT_EQ(metrics[0].device, cpuid_brand() + "*1");
    EXPECT_EQ(std::count(others.begin(), others.end(), "section voice-1 Vocoder Resident"), 1);
    EXPECT_EQ(cache_key_of(Stage::Stem), stem_key);
    EXPECT_EQ(sql("SELECT metadata_ron FROM audio_track WHERE role = 'stem'"), stem_key + "\n");
}

// A request looks each stage up once and reports it once, in the order of
// the chain: a first stem render misses every model stage once, and a mel
// request of the rendered track hits each stage once, each as StageProgress
// 0, Cache and StageProgress 1.
TEST_F(RenderStages, EachStageIsLookedUpAndReportedOncePerRequest) {
    store("voice-1", one_note());
    auto first = stem();
    ASSERT_TRUE(first) << first.error().message;
    Lines caches;
    for (const std::string& line : describe(recorder_.events)) {
        if (line.starts_with("cache")) {
            caches.push_back(line);
        }
    }
    EXPECT_EQ(caches,
              (Lines{"cache miss voice-1 PhonePlan", "cache miss voice-1 EngineScore",
                     "cache miss voice-1 Timing", "cache miss voice-1 PredictedF0",
                     "cache miss voice-1 SelectedF0", "cache miss voice-1 Mel", "cache miss voice-1 Stem"}));

    recorder_.events.clear();
    auto mel = engine_.ensure_mel(ensure_request("voice-1", Stage::Mel), "voice-1", cancellation_, emit_);
    ASSERT_TRUE(mel) << mel.error().message;
    EXPECT_EQ(*mel, engine_.store().find_cache_id("voice-1", "mel", cache_key_of(Stage::Mel)).value());
    Lines hits;
    for (const char* stage : {"PhonePlan", "EngineScore", "Timing", "PredictedF0", "SelectedF0", "Mel"}) {
        hits.insert(hits.end(),
                    {fmt::format("progress voice-1 {} 0", stage), fmt::format("cache hit voice-1 {}", stage),
                     fmt::format("progress voice-1 {} 1", stage)});
    }
    EXPECT_EQ(describe(recorder_.events), hits);
}

// A track longer than a render holds is refused before a stage allocates
// for it: a definition whose note lasts an hour and a half before the timing
// model runs (no section loads, no timing is stored), and a stored timing
// artifact stretched to two hours before the pitch model runs. Either ends
// the request with the engine's failure and leaves no stage after it.
TEST_F(RenderStages, ATrackLongerThanARenderHoldsIsRefusedBeforeItsStagesRun) {
    store("voice-1", generated_definition(1, "voice-1", voice_.string(), 5400.0));
    auto refused = stem();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FailureCode::Engine);
    EXPECT_FALSE(refused.error().retryable);
    EXPECT_EQ(
        refused.error().message,
        "invalid timing: the score's labels last 540040 frames; a render holds at most 360000 (one hour)");
    EXPECT_TRUE(events_of<event::ModelSectionState>(recorder_.events).empty());
    EXPECT_EQ(rows("timing"), 0u);

    // The one-note track's timing, its last pause stretched to end at two
    // hours (7,200 s, 720,000 frames) and stored under the same key.
    store("voice-1", one_note());
    recorder_.events.clear();
    ASSERT_TRUE(
        engine_.ensure_timing(ensure_request("voice-1", Stage::Timing), "voice-1", cancellation_, emit_));
    const std::string key = cache_key_of(Stage::Timing);
    auto timing = engine_.store().find_cache("voice-1", "timing", key).value();
    ASSERT_TRUE(timing);
    std::string text(timing->payload.begin(), timing->payload.end());
    const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
    const std::size_t start_end = text.find(' ', last);
    const std::size_t end_end = text.find(' ', start_end + 1);
    text.replace(start_end + 1, end_end - start_end - 1, "72000000000");
    ASSERT_TRUE(engine_.store().put_cache({.track_id = "voice-1",
                                           .stage = "timing",
                                           .cache_key = key,
                                           .origin = "quillstone",
                                           .pinned = false,
                                           .codec = "utf8",
                                           .provenance_ron = timing->provenance_ron,
                                           .payload = base::bytes_of(text)}));
    recorder_.events.clear();
    refused = stem();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, FailureCode::Engine);
    EXPECT_EQ(
        refused.error().message,
        "invalid timing: the timed labels last 720000 frames; a render holds at most 360000 (one hour)");
    EXPECT_EQ(rows("predicted_f0"), 0u);
    EXPECT_EQ(stems(), 0u);
}

TEST_F(RenderStages, AnF0TakeNamedByTheDefinitionReplacesThePitchStages) {
    store("voice-1", one_note());
    ASSERT_TRUE(
        engine_.ensure_timing(ensure_request("voice-1", Stage::Timing), "voice-1", cancellation_, emit_));
    const std::uint64_t whole[] = {140};
    const std::uint64_t short_of_one[] = {139};
    const std::vector<float> take(140, 330.0f);
    const auto complete =
        engine_.store()
            .put_f32_cache("voice-1", "selected_f0", "take-1", "velmora", true, "()", whole, take)
            .value();
    const auto short_take = engine_.store()
                                .put_f32_cache("voice-1", "selected_f0", "take-2", "velmora", true, "()",
                                               short_of_one, std::span<const float>(take).first(139))
                                .value();

    project_store::VocalTrackDefinition chosen = one_note();
    chosen.selected_f0_artifact = complete.artifact_id;
    store("voice-1", chosen);
    recorder_.events.clear();
    auto id = selected();
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*id, complete.artifact_id);
    Lines hits;
    for (const char* stage : {"PhonePlan", "EngineScore", "Timing"}) {
        hits.insert(hits.end(),
                    {fmt::format("progress voice-1 {} 0", stage), fmt::format("cache hit voice-1 {}", stage),
                     fmt::format("progress voice-1 {} 1", stage)});
    }
    EXPECT_EQ(describe(recorder_.events), hits); // no F0 stage runs or reports
    EXPECT_EQ(rows("predicted_f0"), 0u);

    chosen.selected_f0_artifact = short_take.artifact_id;
    store("voice-1", chosen);
    auto refused = selected();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              (StudioFailure{FailureCode::InvalidProject,
                             fmt::format("F0 artifact `{}` has 139 frames; expected complete track of 140",
                                         short_take.artifact_id),
                             false}));
}

TEST_F(RenderStages, AStoredSelectionThatFailsItsCheckFailsTheStage) {
    store("voice-1", one_note());
    ASSERT_TRUE(selected());
    const std::string key = cache_key_of(Stage::SelectedF0);
    const std::uint64_t shape[] = {139};
    const std::vector<float> truncated(139, 440.0f);
    const auto replaced = engine_.store().put_f32_cache("voice-1", "selected_f0", key, "quillstone", false,
                                                        "()", shape, truncated);
    ASSERT_TRUE(replaced);

    recorder_.events.clear();
    auto failed = selected();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, FailureCode::InvalidProject);
    EXPECT_EQ(failed.error().message,
              fmt::format("F0 artifact `{}` has 139 frames; expected complete track of 140",
                          replaced->artifact_id));
    EXPECT_EQ(describe(recorder_.events).back(), "progress voice-1 SelectedF0 1"); // reported as a hit
    EXPECT_TRUE(events_of<event::InferenceMetric>(recorder_.events).empty());      // not computed again
}

TEST_F(RenderStages, AVocoderThatCannotLoadFailsTheStemAndKeepsTheMel) {
    project_store::VocalTrackDefinition definition = one_note();
    definition.vocoder_provider = "openvino_cpu";
    store("voice-1", definition);
    auto failed = stem();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, FailureCode::Engine);
    EXPECT_FALSE(failed.error().retryable);
    EXPECT_TRUE(failed.error().message.starts_with("failed to load vocoder model")) << failed.error().message;
    EXPECT_TRUE(std::filesystem::is_regular_file(voice_ / "openvino" / "v.bin")); // the specialised copy
    EXPECT_EQ(rows("mel"), 1u);
    EXPECT_EQ(stems(), 0u);
    const Lines events = describe(recorder_.events);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], "section voice-1 Vocoder Loading"); // the client's last state
    EXPECT_EQ(events.back(), "singer " + voice_.string());
    EXPECT_TRUE(engine_.sections().resident.empty());
}

TEST_F(RenderStages, CancelsDuringTheMelAndVocoderRunsKeepEarlierStages) {
    store("voice-2", generated_definition(2, "voice-2", voice_.string())); // two sung phrases
    struct Case {
        const char* name;
        std::function<bool(const Event&)> when;
        const char* last_kept; // the latest stage whose row stays
        const char* not_kept;
        Stage stopped;       // the stage whose driver is cut short
        const char* message; // the driver's own, or the section acquisition's
    };
    const Case cases[] = {
        {"first mel phrase",
         [](const Event& e) {
             const auto* p = std::get_if<event::PhraseProgress>(&e.kind);
             return p && p->stage == Stage::Mel;
         },
         "selected_f0", "mel", Stage::Mel, "render cancelled"},
        {"vocoder section resident",
         [](const Event& e) {
             const auto* s = std::get_if<event::ModelSectionState>(&e.kind);
             return s && s->section == ModelSection::Vocoder &&
                    s->state == ModelSectionLifecycleState::Resident;
         },
         "mel", "stem", Stage::Stem, "job cancelled"},
        {"first vocoder phrase",
         [](const Event& e) {
             const auto* p = std::get_if<event::PhraseProgress>(&e.kind);
             return p && p->stage == Stage::Stem;
         },
         "mel", "stem", Stage::Stem, "render cancelled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cancellation_ = output::CancellationToken();
        recorder_.events.clear();
        cancel_at(c.when);
        auto cancelled = stem("voice-2");
        ASSERT_FALSE(cancelled);
        EXPECT_EQ(cancelled.error(), (StudioFailure{FailureCode::Cancelled, c.message, true}));
        EXPECT_EQ(rows(c.last_kept), 1u);
        EXPECT_EQ(std::string(c.not_kept) == "stem" ? stems() : rows(c.not_kept), 0u);
        EXPECT_TRUE(engine_.sections().resident.empty());
        // The driver stops before the second sung phrase: every progress
        // of the stage names one phrase.
        std::set<std::uint64_t> phrases;
        for (const auto& p : events_of<event::PhraseProgress>(recorder_.events)) {
            if (p.stage == c.stopped) {
                phrases.insert(p.phrase_index);
            }
        }
        EXPECT_EQ(phrases.size(),
                  c.stopped == Stage::Stem && c.message == std::string("job cancelled") ? 0u : 1u);
    }
    recorder_.watch = nullptr;
    cancellation_ = output::CancellationToken();
    EXPECT_TRUE(stem("voice-2"));
}

// A seed gives one curve however often a section predicted before: two
// tracks with equal settings get equal F0 from fresh sections, and the same F0
// again when they share one resident section one after the other.
TEST_F(RenderStages, ASharedResidentPitchSectionGivesEachPredictionTheSeedsCurve) {
    for (const char* track : {"voice-1", "voice-2", "voice-3", "voice-4"}) {
        store(track, one_note(track));
    }
    std::map<std::string, base::FloatArray> predicted;
    auto predict = [&](const char* track) {
        recorder_.events.clear();
        ASSERT_TRUE(selected(track));
        const auto found =
            engine_.store().find_cache(track, "predicted_f0", cache_key_of(Stage::PredictedF0)).value();
        ASSERT_TRUE(found);
        predicted[track] = values(found->artifact_id);
    };
    predict("voice-1");
    predict("voice-2");
    const ModelSectionsRequest keep[] = {{"voice-3", std::nullopt, {ModelSection::Pitch}}};
    ASSERT_TRUE(engine_.update_section_desired(keep, true));
    ASSERT_TRUE(
        engine_.reconcile_sections(request_for(request::ModelSectionsKeepAlive{}), cancellation_, emit_));
    ASSERT_EQ(engine_.sections().resident.size(), 1u);
    predict("voice-3");
    predict("voice-4");
    EXPECT_EQ(predicted["voice-1"], predicted["voice-2"]); // two fresh sections
    EXPECT_EQ(predicted["voice-3"], predicted["voice-1"]); // the resident one's first use
    EXPECT_EQ(predicted["voice-4"], predicted["voice-3"]); // its second use
    EXPECT_EQ(engine_.sections().resident.size(), 1u);     // still kept
}

} // namespace
} // namespace engine::studio
