// MIDI export and import of a 100,000-note song: four voices, lyrics on every
// note, a tempo change every 64 bars. Import goal: at most 50 ms.
//
// And the import of a file whose two lyric events hold 200 MB each, through
// the adapter (the lyrics are cut at the end): its time, and the most memory
// it holds at once beyond the file, in file sizes ("ratio"; goal: at most
// 2.5, the events read and the two lyrics before they are cut).
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/tests/long_scores.h"
#include "test_support/allocation_count.h"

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

void BM_MidiImportLongLyrics(benchmark::State& state) {
    namespace allocation_count = test_support::allocation_count;
    std::vector<std::uint8_t> file;
    {
        editor::score::ScoreDocument song;
        (void)song.add_note_on_channel(0, 480, 60, editor::score::MidiChannel(0));
        (void)song.add_note_on_channel(480, 960, 62, editor::score::MidiChannel(0));
        song.notes[0].lyric = std::string(200'000'000, 'a');
        song.notes[1].lyric = std::string(200'000'000, 'b');
        file = *editor::im_export::export_midi(song);
    }
    editor::im_export::ImportOptions options;
    options.hint = editor::im_export::FormatHint::midi();
    const editor::im_export::MidiAdapter adapter;
    double ratio = 0;
    for (auto _ : state) {
        const std::size_t before = allocation_count::bytes_held();
        allocation_count::reset_peak();
        auto imported = adapter.import_score(file, options);
        benchmark::DoNotOptimize(imported);
        ratio = static_cast<double>(allocation_count::peak_bytes_held() - before) /
                static_cast<double>(file.size());
    }
    state.counters["goal_max_ratio"] = 2.5;
    state.counters["ratio"] = ratio;
    state.counters["file_mb"] = static_cast<double>(file.size()) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}
BENCHMARK(BM_MidiImportLongLyrics)->Unit(benchmark::kMillisecond);

} // namespace
