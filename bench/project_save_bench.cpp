// Saving a 16-voice song into its project file with save_with_settings, as
// every stem bake does before it asks the engine for stems (the bake's
// editor-side budget is 50 ms for 16 notes a voice): each voice compiled
// through the project's Vietnamese test module, its definition and cache
// entries written, one snapshot staged and committed. The figures are one
// whole save of a song that is already in the file (the bake's case: the
// voices keep their revisions), the first save into a new file (the voices
// as the process compiled them before) and a save after the module's
// lexicon changed, which compiles every voice again, as the first save of a
// process does; for 16 and 64 notes a voice. The language module's share is
// measured apart by dravito_compile_bench.
#include "editor/plugins/store/plugin_registry.h"
#include "editor/project/project_files.h"

#include "test_support/build_paths.h"
#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

using namespace editor;
namespace fs = std::filesystem;

constexpr int kVoices = 16;

editor::score::ScoreDocument sixteen_voice_song(std::uint32_t notes_per_voice) {
    static const char* const lyrics[] = {"ma", "ba", "to", "la", "nha", "em", "ho"};
    editor::score::ScoreDocument score;
    score.name = "bench";
    score.tempo_map = {{0, 120.0}, {7680, 96.0}, {15360, 132.0}};
    std::uint64_t id = 1;
    for (int voice = 0; voice < kVoices; ++voice) {
        for (std::uint32_t i = 0; i < notes_per_voice; ++i) {
            editor::score::Note note;
            note.id = editor::score::NoteId{id++};
            note.start_tick = i * 480;
            note.end_tick = note.start_tick + (i % 4 == 3 ? 240 : 440);
            note.midi = static_cast<std::uint8_t>(50 + voice + i % 12);
            note.lyric = lyrics[(i + voice) % 7];
            note.channel = editor::score::MidiChannel(static_cast<std::uint8_t>(voice));
            if (i % 8 == 0) {
                note.pitch_expression.points = {{0.0f, -20.0f}, {1.0f, 15.0f}};
                note.pitch_expression.vibrato = editor::score::VibratoSettings{25.0f, 5.5f, 0.2f, 0.3f};
            }
            score.notes.push_back(note);
        }
    }
    score.next_id = id;
    return score;
}

// A data directory with lang.vi.test installed, named by VELMORA_PORTABLE_DIR.
struct Setup {
    test_support::TempDir temp{"project-save-bench"};

    Setup() {
        const fs::path data = temp / "data";
        fs::create_directories(data / "plugins");
        fs::copy(fs::path(VELMORA_SOURCE_DIR) / "editor/tests/data/plugins/lang.vi.test",
                 data / "plugins/lang.vi.test", fs::copy_options::recursive);
        ::setenv("VELMORA_PORTABLE_DIR", data.c_str(), 1);
    }
    ~Setup() { ::unsetenv("VELMORA_PORTABLE_DIR"); }
};

// Saves the song into `file`; false, the benchmark stopped with the error,
// when that fails.
bool save_song_or_stop(benchmark::State& state, const fs::path& file,
                       const editor::score::ScoreDocument& score,
                       const project::VocalRenderSettings& settings) {
    auto saved = project::save_with_settings(file, score, settings);
    if (!saved) {
        state.SkipWithError(saved.error().text().c_str());
        return false;
    }
    benchmark::DoNotOptimize(saved);
    return true;
}

void BM_SaveSixteenVoiceSong(benchmark::State& state) {
    Setup setup;
    const editor::score::ScoreDocument score = sixteen_voice_song(static_cast<std::uint32_t>(state.range(0)));
    const auto settings = project::VocalRenderSettings::cpu(4);
    const fs::path file = setup.temp / "song.velmora";
    if (!save_song_or_stop(state, file, score, settings)) {
        return;
    }
    for (auto _ : state) {
        if (!save_song_or_stop(state, file, score, settings)) {
            return;
        }
    }
    state.counters["notes"] = static_cast<double>(score.notes.size());
}
BENCHMARK(BM_SaveSixteenVoiceSong)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_FirstSaveSixteenVoiceSong(benchmark::State& state) {
    Setup setup;
    const editor::score::ScoreDocument score = sixteen_voice_song(static_cast<std::uint32_t>(state.range(0)));
    const auto settings = project::VocalRenderSettings::cpu(4);
    std::uint64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path file = setup.temp / ("fresh-" + std::to_string(n++) + ".velmora");
        state.ResumeTiming();
        if (!save_song_or_stop(state, file, score, settings)) {
            return;
        }
    }
}
BENCHMARK(BM_FirstSaveSixteenVoiceSong)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_SaveAfterThePackageChanged(benchmark::State& state) {
    Setup setup;
    const editor::score::ScoreDocument score = sixteen_voice_song(static_cast<std::uint32_t>(state.range(0)));
    const auto settings = project::VocalRenderSettings::cpu(4);
    const fs::path file = setup.temp / "song.velmora";
    const AppPaths paths = AppPaths::discover();
    const fs::path lexicon = paths.data_dir / "plugins/lang.vi.test/data/lexicon.json";
    const std::string text = test_support::read_file(lexicon);
    std::uint64_t n = 0;
    for (auto _ : state) {
        // A word the song does not sing, new each time; the plug-ins read
        // again, as a reload of the plug-ins list does.
        state.PauseTiming();
        std::string changed = text;
        changed.insert(changed.find('"'), "\"w" + std::to_string(n++) + "\": [\"a\"],\n  ");
        test_support::write_file(lexicon, changed);
        plugins::invalidate_registry_cache(paths);
        (void)plugins::load_registry(paths);
        state.ResumeTiming();
        if (!save_song_or_stop(state, file, score, settings)) {
            return;
        }
    }
}
BENCHMARK(BM_SaveAfterThePackageChanged)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace
