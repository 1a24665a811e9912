// MusicXML import of a 4-part, 5,000-measure score with a repeated section in
// every eight measures (7,500 played measures, 120,000 notes with lyrics), and
// export of a 10,000-note score. Import goal: at most 300 ms.
#include "editor/im_export/musicxml/musicxml_adapter.h"
#include "editor/im_export/musicxml/playback_order.h"
#include "editor/im_export/tests/long_scores.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using editor::im_export::testing::repeated_musicxml_score;

// Times the MusicXML import as a whole, three parts of it on their own, and the export. The
// import-side benchmarks build their text with the same four-part generator before the timed loop,
// taking the measure count from the benchmark's argument, so their times can be set side by side.
// The plan feeds the rewrite, and the full import goes through the adapter.
void BM_MusicXmlImport(benchmark::State& state) {
    state.counters["goal_ms"] = 300;
    const std::string doc = repeated_musicxml_score(4, static_cast<int>(state.range(0)));
    const std::vector<std::uint8_t> bytes(doc.begin(), doc.end());
    editor::im_export::ImportOptions options;
    options.hint = editor::im_export::FormatHint::music_xml();
    const editor::im_export::MusicXmlAdapter adapter;
    std::size_t notes = 0;
    for (auto _ : state) {
        auto result = adapter.import_score(bytes, options);
        notes = result->score.notes.size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes.size());
    state.counters["notes"] = static_cast<double>(notes);
}
BENCHMARK(BM_MusicXmlImport)->Arg(5'000)->Unit(benchmark::kMillisecond);

// The phases of the import on their own: the navigation plan, the rewrite
// in playback order, and the import without the common post-import step.
void BM_MusicXmlPlan(benchmark::State& state) {
    const std::string doc = repeated_musicxml_score(4, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto plan = editor::im_export::musicxml_playback_plan(doc);
        benchmark::DoNotOptimize(plan);
    }
}
BENCHMARK(BM_MusicXmlPlan)->Arg(5'000)->Unit(benchmark::kMillisecond);

void BM_MusicXmlRewrite(benchmark::State& state) {
    const std::string doc = repeated_musicxml_score(4, static_cast<int>(state.range(0)));
    // Planned once before the loop, so that the time covers the rewrite alone. The plan belongs to
    // this very text and has to be made again if the text changes.
    const auto plan = *editor::im_export::musicxml_playback_plan(doc);
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto text = editor::im_export::rewrite_in_playback_order(doc, plan);
        // Compared with the length of the source text, this shows how much the played-out repeats
        // add.
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["expanded_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MusicXmlRewrite)->Arg(5'000)->Unit(benchmark::kMillisecond);

void BM_MusicXmlImportWithoutFinish(benchmark::State& state) {
    const std::string doc = repeated_musicxml_score(4, static_cast<int>(state.range(0)));
    const std::vector<std::uint8_t> bytes(doc.begin(), doc.end());
    for (auto _ : state) {
        // Calls the importer directly rather than through the adapter, so the gap to
        // BM_MusicXmlImport is roughly what the adapter adds.
        auto result = editor::im_export::import_musicxml(bytes);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_MusicXmlImportWithoutFinish)->Arg(5'000)->Unit(benchmark::kMillisecond);

void BM_MusicXmlExport(benchmark::State& state) {
    editor::score::ScoreDocument score;
    const auto count = static_cast<std::uint32_t>(state.range(0));
    for (std::uint32_t i = 0; i < count; ++i) {
        editor::score::Note note;
        note.id = editor::score::NoteId{i + 1};
        note.start_tick = i * 360; // every other note crosses a barline or leaves a gap
        // Note 0 covers ticks 0 to 600 and note 1 ticks 360 to 600: each pair overlaps and ends
        // together, 120 ticks before the next pair starts at 720.
        note.end_tick = i * 360 + (i % 2 == 0 ? 600 : 240);
        // The steps of 5 wrap at 30, so six pitches repeat: 48, 53, 58, 63, 68, 73, then 48 again
        // for i = 6.
        note.midi = static_cast<std::uint8_t>(48 + (i * 5) % 30);
        // XML text cannot hold a bare ampersand, so every third lyric makes the writer escape.
        note.lyric = i % 3 == 0 ? "R&B" : "la";
        score.notes.push_back(std::move(note));
    }
    // The ids run from 1 to count, so this is the first free one.
    score.next_id = count + 1;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = editor::im_export::score_to_musicxml(score);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MusicXmlExport)->Arg(10'000)->Unit(benchmark::kMillisecond);

} // namespace
