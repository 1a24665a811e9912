// MIDI export and import of a 100,000-note song: four voices, lyrics on every
// note, a tempo change every 64 bars. Import goal: at most 50 ms.
#include "editor/im_export/midi/midi_adapter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

editor::score::ScoreDocument long_song(int count) {
    editor::score::ScoreDocument score;
    std::vector<editor::score::TempoPoint> tempo;
    const char* syllables[] = {"la", "li", "-", "l\xC3\xAA", "\xE3\x81\x82"};
    for (int i = 0; i < count; ++i) {
        const auto channel = static_cast<std::uint8_t>(i % 4);
        const auto step = static_cast<std::uint32_t>(i / 4);
        editor::score::Note note;
        note.id = editor::score::NoteId{static_cast<std::uint64_t>(i) + 1};
        note.start_tick = step * 240;
        note.end_tick = step * 240 + (i % 3 == 0 ? 240 : 200);
        note.midi = static_cast<std::uint8_t>(48 + (i * 7) % 36);
        note.channel = editor::score::MidiChannel{channel};
        note.lyric = syllables[i % 5];
        score.notes.push_back(std::move(note));
        if (i % 1024 == 0) {
            tempo.push_back({step * 240, 90.0 + (i / 1024) % 60});
        }
    }
    score.next_id = static_cast<std::uint64_t>(count) + 1;
    score.sort_notes();
    score.replace_tempo_map(tempo);
    return score;
}

void BM_MidiExport(benchmark::State& state) {
    const editor::score::ScoreDocument score = long_song(static_cast<int>(state.range(0)));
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
    const auto file = *editor::im_export::export_midi(long_song(static_cast<int>(state.range(0))));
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
