// The post-pitch chain over a 3-minute F0 track (18,000 frames of 10 ms):
// pitch influence, Vietnamese tone and pitch expression together, each step
// alone, and the post-pitch cache key of a track definition.
//
// The track is 600 syllables of 30 frames: a pre phone (6 frames), an anchor
// (18) and a tail (6), one authored note each, tones cycling 0..5, tone
// targets in the label text, a drawn curve with vibrato on every note.
#include "engine/hooks/chain.h"
#include "engine/hooks/pitch_expression.h"
#include "engine/hooks/pitch_influence.h"
#include "engine/hooks/vietnamese_tone.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace engine;

constexpr std::size_t kSyllables = 600;
// Frames per phone, indexed together with kRoles by the phone's place in the syllable. They add up
// to 30, which gives 600 * 30 = 18,000 frames; changing them also changes the track's length.
constexpr std::size_t kPhoneFrames[3] = {6, 18, 6};
constexpr language_protocol::PhoneRole kRoles[3] = {language_protocol::PhoneRole::Pre,
                                                    language_protocol::PhoneRole::Anchor,
                                                    language_protocol::PhoneRole::Tail};

// Two sets of parallel vectors: labels, score_f0 and rows have one entry per phone (1,800), while
// alignment, frame_notes and f0 have one per frame (18,000). An entry added to one vector needs
// its partner in the others of its set.
struct Track {
    std::vector<engine::score::Label> labels;
    std::vector<float> score_f0;
    std::vector<std::int64_t> alignment;
    std::vector<engine::score::AcousticRow> rows;
    std::vector<std::optional<std::string>> frame_notes;
    std::vector<float> f0;
    language_protocol::PitchInfluencePolicy policy;
    engine::hooks::PitchExpressionPlan plan;

    // The rows and frame notes go out as spans into this Track, which must therefore outlive the
    // result and keep those vectors unchanged. The F0 is left out because the steps take it as a
    // separate buffer that they modify.
    engine::hooks::PostPitchInputs inputs() const {
        return {.labels = labels,
                .score_f0 = score_f0,
                .alignment = alignment,
                .frame_score_f0 = std::nullopt,
                .rows = std::span<const engine::score::AcousticRow>(rows),
                .frame_notes = std::span<const std::optional<std::string>>(frame_notes)};
    }

    engine::hooks::PostPitchSettings settings; // all three steps with `plan`
};

// Built on the first call and then shared by all benchmarks here, hence const: whoever needs to
// change the F0 works on a copy.
const Track& track() {
    static const Track t = [] {
        Track t;
        std::string notes_json = R"({"notes": [)";
        for (std::size_t s = 0; s < kSyllables; ++s) {
            const std::string note = fmt::format("n{}", s);
            const int tone = static_cast<int>(s % 6);
            // Climbs one semitone per syllable and starts again after twelve: syllable 0 has 220
            // Hz, syllable 11 about 415 Hz, syllable 12 again 220 Hz.
            const float note_hz = 220.0f * std::exp2(static_cast<float>(s % 12) / 12.0f);
            // The remainder is cast to int before the subtraction, since unsigned arithmetic would
            // wrap below zero. The targets run from -90 to 90 in steps of 30: syllable 8 gives 1 *
            // 30 - 90 = -60.
            const float target = static_cast<float>(static_cast<int>(s % 7) * 30 - 90);
            for (std::size_t p = 0; p < 3; ++p) {
                engine::score::Label label;
                // The placeholders take, in order, 1 for the first phone or 2 for the later ones,
                // then the target, then the tone: the anchor of syllable 8 gets 2, -60 and 2.
                label.context = fmt::format("x^y-a+b=c@1_1/A:0-{}!1[1$1]/B:0!{}^1/C:xx/F:xx@VIE|{}|end",
                                            p == 0 ? 1 : 2, target, tone);
                t.labels.push_back(std::move(label));
                t.score_f0.push_back(note_hz);
                engine::score::AcousticRow row;
                // The same note id is used in the rows, the frame notes and the expression JSON,
                // which is what ties the three together.
                row.owner_id = note;
                row.tone = tone;
                row.role = kRoles[p];
                t.rows.push_back(std::move(row));
                for (std::size_t k = 0; k < kPhoneFrames[p]; ++k) {
                    // The alignment counts labels from 1. The label has been appended already, so
                    // the size is its number: the frames of the first phone get 1, those of the
                    // second syllable's first phone get 4.
                    t.alignment.push_back(static_cast<std::int64_t>(t.labels.size()));
                    t.frame_notes.emplace_back(note);
                    // The size before the append is the index of the frame being made. With the
                    // factor 0.98 below, the F0 stays between about 0.970 and 0.990 of the note's
                    // pitch.
                    const float wobble = 1.0f + 0.01f * std::sin(static_cast<float>(t.f0.size()) * 0.05f);
                    t.f0.push_back(note_hz * wobble * 0.98f);
                }
            }
            // Doubled braces are literal ones in a format string. The duration of 0.3 seconds
            // matches the syllable's 30 frames of 10 ms and has to follow kPhoneFrames if that
            // changes.
            notes_json += fmt::format(R"({}{{"note_id": "{}", "points": [[0, -20], [0.3, 10], [1, 0]],)"
                                      R"( "vibrato_depth_cents": 25, "note_duration_seconds": 0.3}})",
                                      s == 0 ? "" : ", ", note);
        }
        notes_json += "]}";
        auto plan = engine::hooks::PitchExpressionPlan::parse(notes_json);
        if (!plan) {
            // No benchmark state is at hand in this initialiser to report an error to, and the
            // benchmarks need the plan, so a failed parse ends the program.
            std::abort();
        }
        t.plan = std::move(*plan);

        t.policy = {.id = "vendor.vi", .version = "2", .label = "Vietnamese", .compression = 0.5f};
        t.policy.envelope = {
            .attackMs = 40.0f, .releaseMs = 60.0f, .plateauMs = 20.0f, .easing = {0, 0, 0.58f, 1}};
        // One contour for each tone the rows use. Tone 0 gives v = -0.5, tone 2 gives -0.1 and
        // tone 5 gives 0.5; each contour starts at 0, reaches v halfway and ends at -v.
        for (std::uint8_t tone = 0; tone <= 5; ++tone) {
            const float v = static_cast<float>(tone) / 5.0f - 0.5f;
            t.policy.contours.push_back({.tone = tone, .points = {{0.0f, 0.0f}, {0.5f, v}, {1.0f, -v}}});
        }
        // Set after the contour loop, so that the policy handed over already holds all six
        // contours.
        t.settings = {.pitch_influence_amount = 0.6f,
                      .pitch_influence_policy = t.policy,
                      .vietnamese_tone_weight = 0.8f,
                      .vietnamese_tone_shape = {}};
        return t;
    }();
    return t;
}

// Resolution and the run of all three steps, as the F0 selection does it.
void BM_PostPitchChain(benchmark::State& state) {
    const Track& t = track();
    std::vector<float> f0 = t.f0;
    for (auto _ : state) {
        // The chain rewrites the buffer in place, so each iteration starts again from the original
        // F0; otherwise the changes would pile up. The buffer already has the right size, so the
        // timed copy allocates nothing.
        std::copy(t.f0.begin(), t.f0.end(), f0.begin());
        auto runtime = engine::hooks::PluginRuntime::resolve(t.settings, &t.plan);
        auto reports = runtime->run_post_pitch(t.inputs(), f0);
        // One report per step is expected. Fewer would mean that a step was left out and the time
        // covered less work, so the run is marked as failed.
        if (!reports || reports->size() != 3) {
            state.SkipWithError("chain failed");
            break;
        }
        benchmark::DoNotOptimize(f0.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t.f0.size()));
}
BENCHMARK(BM_PostPitchChain)->Unit(benchmark::kMillisecond);

// Times post_pitch alone: the caller builds the step as an argument, before the loop, and that
// temporary lives until this function returns. The chain benchmark, by contrast, resolves its
// steps within the timing.
template <class Step> void run_step(benchmark::State& state, const Step& step) {
    const Track& t = track();
    std::vector<float> f0 = t.f0;
    for (auto _ : state) {
        std::copy(t.f0.begin(), t.f0.end(), f0.begin());
        auto changed = step.post_pitch(t.inputs(), f0);
        if (!changed) {
            state.SkipWithError("step failed");
            break;
        }
        benchmark::DoNotOptimize(f0.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * t.f0.size()));
}

void BM_PitchInfluence(benchmark::State& state) {
    // The same policy and amount as in the chain's settings, so this time can be set against the
    // chain's; the tone step below likewise repeats the weight 0.8.
    run_step(state, engine::hooks::PitchInfluencePlugin(track().policy, 0.6f));
}
BENCHMARK(BM_PitchInfluence)->Unit(benchmark::kMillisecond);

void BM_VietnameseTone(benchmark::State& state) {
    run_step(state, engine::hooks::VietnameseTonePlugin({}, 0.8f));
}
BENCHMARK(BM_VietnameseTone)->Unit(benchmark::kMillisecond);

void BM_PitchExpression(benchmark::State& state) {
    run_step(state, engine::hooks::PitchExpressionPlugin(track().plan));
}
BENCHMARK(BM_PitchExpression)->Unit(benchmark::kMillisecond);

// The cache key of a definition with all three steps (parsing its pitch
// expression text of 600 notes included).
void BM_PostPitchCacheKey(benchmark::State& state) {
    project_store::VocalTrackDefinition definition;
    definition.vietnamese_tone_weight = 0.8f;
    definition.pitch_influence_enabled = true;
    definition.pitch_influence_amount = 0.6f;
    definition.pitch_influence_policy = track().policy;
    std::string notes = R"({"notes": [)";
    // Writes its own, shorter text instead of the track's: two points per note and no duration,
    // for the same 600 note ids.
    for (std::size_t s = 0; s < kSyllables; ++s) {
        notes +=
            fmt::format(R"({}{{"note_id": "n{}", "points": [[0, -20], [1, 0]], "vibrato_depth_cents": 25}})",
                        s == 0 ? "" : ", ", s);
    }
    definition.pitch_expression = notes + "]}";
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine::hooks::post_pitch_cache_key_from_definition(definition));
    }
}
BENCHMARK(BM_PostPitchCacheKey)->Unit(benchmark::kMicrosecond);

} // namespace
