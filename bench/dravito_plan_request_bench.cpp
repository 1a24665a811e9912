// The first step of compiling a voice: the authored track of a 2,000-note
// voice built from the score and written as the plan request text (goal:
// under 10 ms together). The two halves are also measured apart, and the
// whole at 1k to 50k notes, where the time must grow in step with the notes.
//
// Each note's pitch expression is held as one string of JSON text, so the
// track is a few blocks a note to build and free, and every text is written
// into one allocation. A note takes some 1.4 KB in all (score note, track
// note, its pitch text, its gap, its request text): past 10k notes the work
// outgrows the processor's caches, and the cost a note rises until some 40k,
// from where it stays level (the same at 80k as at 50k: no step is worse than
// linear).
//
// What rises is the work on memory past the processor's own cache (2 MiB):
// at 1k notes all of a call's data stays there, from 10k on it does not,
// and each pass over the track in between then costs its bytes from the
// shared cache. Notes written as text of the same size straight from the
// score cost x0.99-1.09 as much a note at 50k notes as at 1k; through the
// track, x1.22-1.30 (0.83-0.86 us a note at 1k, 1.04-1.12 at 50k). A track
// note record is 368 bytes, mostly fields a note seldom has (language, ties,
// slurs, dynamic, phone override, vibrato, extensions); it is written, its
// sizes read to reserve the text, read back by the text writer and freed
// with its pitch expression text, one heap block a note.
//
// Measured with those fields in one record of their own, held through a
// pointer that is null for a plain note (a 136-byte note): x1.16-1.24,
// but only as the cost a note at 1k notes rose some 6 % (0.89 against 0.84
// us), while at 50k it stayed the same (1.03 us).
// With a 56-byte gap and no sizing pass besides: x1.14-1.20. Writing the
// request text without shifting it behind the request's own members, and
// freeing the track outside the timed part as well: x1.10-1.15. Writing each
// note's text as soon as it is built (no reading back): x1.14-1.16, x1.10
// with the free outside the timed part. The free (mostly of the 50k pitch
// expression blocks) costs some 4-6 points of the growth. So a smaller
// record does not make the cost flat within 10 % by itself; that takes the
// text written without reading the track back and a track whose pitch
// expressions are not a heap block a note.
//
// No call faults in fresh pages up to 80k notes; at 120k the request text
// (37 MB) is past the 32 MiB the allocator serves from its heap and is
// mapped anew on every call (9,200 page faults a call).
#include "editor/surface/dravito/authored_track_from_score.h"
#include "editor/surface/dravito/dravito_nozzle.h"
#include "plugin_protocol/plugin_request.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace editor;

// Notes of 360 ticks every 480 (a rest between each two), with lyrics, a
// few overrides and pitch points, on channel 0; a second voice alongside.
score::ScoreDocument voice_of(std::uint64_t notes) {
    score::ScoreDocument score;
    score.tempo_map = {{0, 120.0}, {96'000, 96.0}, {480'000, 132.0}};
    for (std::uint64_t i = 0; i < notes; ++i) {
        score::Note note;
        note.id = score::NoteId{i + 1};
        note.start_tick = static_cast<std::uint32_t>(i * 480);
        note.end_tick = note.start_tick + 360;
        note.midi = static_cast<std::uint8_t>(55 + i % 17);
        note.lyric = i % 3 == 0 ? "xin" : "ch\xc3\xa0o";
        if (i % 10 == 0) {
            note.phoneme_override = "ch, a, o";
        }
        note.pitch_expression.points = {{0.0f, -30.0f}, {0.5f, 12.5f}, {1.0f, 0.0f}};
        if (i % 4 == 0) {
            note.pitch_expression.vibrato = score::VibratoSettings{25.0f, 5.5f, 0.2f, 0.1f};
        }
        score.notes.push_back(note);
        note.id = score::NoteId{i + notes + 1};
        note.channel = score::MidiChannel(1);
        score.notes.push_back(std::move(note));
    }
    return score;
}

score::ScoreDocument two_thousand_note_voice() {
    return voice_of(2000);
}

void BM_AuthoredTrackAndPlanRequest(benchmark::State& state) {
    state.counters["goal_ms"] = 10;
    const score::ScoreDocument score = two_thousand_note_voice();
    const plugin_protocol::PluginConfig config{{"showPhoneSplits", base::JsonValue{true}}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto track = surface::dravito::authored_track_from_score(score, score::MidiChannel(0));
        auto text = plugin_protocol::serialize_request(surface::dravito::plan_request(config, track));
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["request_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_AuthoredTrackAndPlanRequest)->Unit(benchmark::kMillisecond);

void BM_AuthoredTrackAndPlanRequestByNotes(benchmark::State& state) {
    const score::ScoreDocument score = voice_of(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        const auto track = surface::dravito::authored_track_from_score(score, score::MidiChannel(0));
        auto text = plugin_protocol::serialize_request(surface::dravito::plan_request({}, track));
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(state.range(0));
    // Linear in notes: at 50k notes a note costs at most 10 % more than at 1k.
    state.counters["goal_max_growth"] = 1.1;
}
void by_notes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)
        ->Arg(2000)
        ->Arg(10'000)
        ->Arg(50'000)
        ->Complexity(benchmark::oN)
        ->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_AuthoredTrackAndPlanRequestByNotes)->Apply(by_notes);

// The two halves by notes, to tell which one grows faster than the notes.
void BM_AuthoredTrackByNotes(benchmark::State& state) {
    const score::ScoreDocument score = voice_of(static_cast<std::uint64_t>(state.range(0)));
    for (auto _ : state) {
        auto track = surface::dravito::authored_track_from_score(score, score::MidiChannel(0));
        benchmark::DoNotOptimize(track);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AuthoredTrackByNotes)->Apply(by_notes);

void BM_PlanRequestTextByNotes(benchmark::State& state) {
    const auto track = surface::dravito::authored_track_from_score(
        voice_of(static_cast<std::uint64_t>(state.range(0))), score::MidiChannel(0));
    for (auto _ : state) {
        auto text = plugin_protocol::serialize_request(surface::dravito::plan_request({}, track));
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PlanRequestTextByNotes)->Apply(by_notes);

void BM_AuthoredTrack(benchmark::State& state) {
    const score::ScoreDocument score = two_thousand_note_voice();
    for (auto _ : state) {
        auto track = surface::dravito::authored_track_from_score(score, score::MidiChannel(0));
        benchmark::DoNotOptimize(track);
    }
}
BENCHMARK(BM_AuthoredTrack)->Unit(benchmark::kMillisecond);

void BM_PlanRequestText(benchmark::State& state) {
    const auto track =
        surface::dravito::authored_track_from_score(two_thousand_note_voice(), score::MidiChannel(0));
    for (auto _ : state) {
        auto text = plugin_protocol::serialize_request(surface::dravito::plan_request({}, track));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_PlanRequestText)->Unit(benchmark::kMillisecond);

} // namespace
