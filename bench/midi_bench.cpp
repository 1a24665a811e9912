// MIDI export and import of a 100,000-note song: four voices, lyrics on every
// note, a tempo change every 64 bars. Import goal: at most 50 ms.
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/tests/long_scores.h"

#include <benchmark/benchmark.h>

namespace {

using editor::im_export::testing::long_midi_song;

void BM_MidiExport(benchmark::State& state) {
    const editor::score::ScoreDocument score = long_midi_song(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto file = editor::im_export::export_midi(score);
        bytes = file->size();
        benchmark::DoNotOptimize(file);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MidiExport)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_MidiImport(benchmark::State& state) {
    state.counters["goal_ms"] = 50;
    const auto file = *editor::im_export::export_midi(long_midi_song(static_cast<int>(state.range(0))));
    std::size_t notes = 0;
    for (auto _ : state) {
        auto score = editor::im_export::import_midi_with_auto_slur(file, true);
        notes = score->notes.size();
        benchmark::DoNotOptimize(score);
    }
    state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_MidiImport)->Arg(100'000)->Unit(benchmark::kMillisecond);

} // namespace
