// Compiling a 500-note voice through the project's Vietnamese test module on
// a warm script context (goal: under 30 ms), and the script's share of it:
// the same plan and finalize request texts run in the context alone. The
// host's share is the difference.
//
// Where the time goes (Release, perf, about 49 ms at load 3 to 7): the
// script's share about 26 ms (BM_CompileScoreScriptOnly less the host's reply
// writer): the package's own plan and finalize handlers (its finalize: 1,300
// rows, each with eleven label groups), the kernel's own work, and JSON.parse
// of the two request texts (4 to 5 ms, the 290 KB finalize request most of
// it). The host's share about 23 ms: writing the ~0.9 MB finalize reply (and
// the plan reply) from the script's values 6 ms, reading both replies into
// their trees 5 to 6 ms, the trees into the score and plan records 5 and
// 2 ms, building the requests (the plan as a JSON value, then its text) and
// freeing them 3 ms, freeing the request's script values 1.5 ms, checking
// the score against the plan 0.5 ms. Garbage collection none to speak of
// (the persistent context is made once, outside the loop).
#include "editor/surface/dravito/authored_track_from_score.h"
#include "editor/surface/dravito/dravito_nozzle.h"

#include "test_support/build_paths.h"
#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <filesystem>

namespace {

using namespace editor;
namespace dravito = surface::dravito;

score::ScoreDocument five_hundred_note_voice() {
    static const char* const lyrics[] = {"ma", "ba", "to", "la", "nha", "xin", "em"};
    score::ScoreDocument score;
    for (std::uint64_t i = 0; i < 500; ++i) {
        score::Note note;
        note.id = score::NoteId{i + 1};
        note.start_tick = static_cast<std::uint32_t>(i * 480);
        note.end_tick = note.start_tick + (i % 4 == 3 ? 240 : 480);
        note.midi = static_cast<std::uint8_t>(57 + i % 12);
        note.lyric = lyrics[i % 7];
        if (i % 9 == 0) {
            note.timing_nudge_ticks = -24;
        }
        score.notes.push_back(note);
    }
    return score;
}

// lang.vi.test installed in a fresh plugins folder, its client made once.
struct Setup {
    test_support::TempDir temp{"dravito-bench"};
    dravito::DravitoNozzle nozzle;

    Setup() {
        AppPaths paths;
        paths.data_dir = temp / "data";
        paths.config_dir = temp / "config";
        std::filesystem::create_directories(paths.data_dir / "plugins");
        std::filesystem::copy(
            std::filesystem::path(VELMORA_SOURCE_DIR) / "editor/tests/data/plugins/lang.vi.test",
            paths.data_dir / "plugins/lang.vi.test", std::filesystem::copy_options::recursive);
        auto found = dravito::DravitoNozzle::discover_with_paths_for_plugin(paths, "lang.vi.test");
        if (!found) {
            throw std::runtime_error(found.error().text());
        }
        nozzle = std::move(*found);
    }
};

void BM_CompileScore(benchmark::State& state) {
    state.counters["goal_ms"] = 30;
    Setup setup;
    const score::ScoreDocument score = five_hundred_note_voice();
    for (auto _ : state) {
        auto compiled = setup.nozzle.compile_score(score, score::MidiChannel(0));
        if (!compiled) {
            state.SkipWithError(compiled.error().text().c_str());
            return;
        }
        benchmark::DoNotOptimize(compiled);
    }
}
BENCHMARK(BM_CompileScore)->Unit(benchmark::kMillisecond);

// The script's share: the two request texts of one compilation run in the
// context, without building, reading or checking anything on the host side.
void BM_CompileScoreScriptOnly(benchmark::State& state) {
    Setup setup;
    const score::ScoreDocument score = five_hundred_note_voice();
    auto compiled = setup.nozzle.compile_score(score, score::MidiChannel(0));
    if (!compiled) {
        state.SkipWithError(compiled.error().text().c_str());
        return;
    }
    const auto plan_text = plugin_protocol::serialize_request(
        dravito::plan_request(setup.nozzle.config, compiled->authored_track));
    std::vector<plugin_protocol::TimingEditWire> edits;
    for (const auto& e : compiled->timing_edits) {
        edits.push_back({e.phoneId, e.boundaryOffset100ns});
    }
    const auto finalize_text = plugin_protocol::serialize_request(
        {.protocol = plugin_protocol::kPluginProtocol,
         .op =
             plugin_protocol::FinalizeRequest{.config = {},
                                              .plan = language_protocol::to_json_value(compiled->phone_plan),
                                              .timing_edits = edits}});
    for (auto _ : state) {
        auto planned = setup.nozzle.context->invoke(*plan_text);
        auto finalized = setup.nozzle.context->invoke(*finalize_text);
        if (!planned || !finalized) {
            state.SkipWithError("script failed");
            return;
        }
        benchmark::DoNotOptimize(planned);
        benchmark::DoNotOptimize(finalized);
    }
}
BENCHMARK(BM_CompileScoreScriptOnly)->Unit(benchmark::kMillisecond);

} // namespace
