// A cached re-bake of an unchanged 16-voice song (16 notes a voice) on a warm
// engine child: the whole stem bake job as the Engine lane runs it, every
// stem already stored under its current key. The editor's own share is the
// job's wall time minus the time its 16 stem requests spend in the engine;
// its parts are measured one by one on the same warm workspace: staging (the
// save into the workspace), the stem keys (from what the previous part call
// learned, as the lane keeps it between bakes), the cache check (definitions
// read and parsed, layers resolved, stems looked up) and the stem read-back,
// whose FLAC decoding grows with the song and is reported apart. Like the editor,
// each bake is given the stems the previous one handed back, so unchanged
// stems are not read back again. The time reported
// is the editor's share (goal: at most 50 ms).
#include "editor/engine_client/engine_child.h"
#include "editor/project/project_files.h"
#include "editor/workers/jobs/guest_post_pitch.h"
#include "editor/workers/jobs/stem_bake.h"
#include "engine/studio/current_stem_cache_keys.h"
#include "engine/studio/studio_engine.h"
#include "project_store/flac_codec.h"
#include "project_store/project_store.h"

#include "test_support/build_paths.h"
#include "test_support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

using namespace editor;
using namespace editor::workers;
namespace fs = std::filesystem;
namespace ps = project_store;
using Clock = std::chrono::steady_clock;

constexpr int kVoices = 16;
constexpr std::uint32_t kNotes = 16;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct WarmBake {
    test_support::TempDir temp{"stem-bake-bench"};
    fs::path data = temp / "data";
    fs::path voice = data / "models" / "tiny";
    EngineSlot slot;
    std::atomic<std::uint8_t> cancel{0};
    std::pair<base::Sender<IoProgress>, base::Receiver<IoProgress>> channel =
        base::make_channel<IoProgress>();
    JobContext context{1, slot, cancel, channel.first};
    job::BakeStems bake;
    std::string failure;

    WarmBake() {
        std::signal(SIGPIPE, SIG_IGN);
        fs::create_directories(data / "plugins");
        fs::copy(fs::path(VELMORA_SOURCE_DIR) / "editor/tests/data/plugins/lang.vi.test",
                 data / "plugins/lang.vi.test", fs::copy_options::recursive);
        fs::create_directories(voice.parent_path());
        fs::copy(fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice", voice,
                 fs::copy_options::recursive);
        ::setenv("VELMORA_PORTABLE_DIR", data.c_str(), 1);
        ::setenv("QUILLSTONE_BIN", (std::string(VELMORA_BINARY_DIR) + "/bin/quillstone").c_str(), 1);
        ::setenv("VELMORA_LOG", "warn", 1);
        ::unsetenv("QUILLSTONE_MODEL_DIR");

        static const char* const lyrics[] = {"ma", "ba", "to", "la", "nha", "em", "ho"};
        auto score = std::make_shared<score::ScoreDocument>();
        score->name = "bench";
        std::uint64_t id = 1;
        for (int v = 0; v < kVoices; ++v) {
            score->casts[static_cast<std::size_t>(v)].model_path = voice.string();
            for (std::uint32_t i = 0; i < kNotes; ++i) {
                score::Note note;
                note.id = score::NoteId{id++};
                note.start_tick = i * 480;
                note.end_tick = note.start_tick + 440;
                note.midi = static_cast<std::uint8_t>(50 + v + i % 12);
                note.lyric = lyrics[(i + static_cast<std::uint32_t>(v)) % 7];
                note.channel = score::MidiChannel(static_cast<std::uint8_t>(v));
                score->notes.push_back(note);
            }
            bake.track_ids.push_back("voice-" + std::to_string(v + 1));
        }
        score->next_id = id;
        bake.workspace_path = data / "autosave" / "projects" / "bench.velmora";
        bake.target_track_id = "voice-1";
        bake.settings = project::VocalRenderSettings::cpu(4);
        bake.runtime_library = fs::path(VELMORA_ORT_LIBRARY);
        bake.document = std::move(score);
        // The first bake renders every stem; the second proves them cached.
        for (int warm = 0; warm < 2 && failure.empty(); ++warm) {
            const IoResult result = stage_and_render_stems(bake, true, context);
            if (const std::string* message = failure_message(result)) {
                failure = *message;
            } else if (const auto* baked = std::get_if<editor::workers::result::BakeStems>(&result)) {
                // As the editor does: the stems playback now holds go with the next bake.
                bake.held = baked->stems;
            }
            while (channel.second.try_recv()) {
            }
        }
    }
    ~WarmBake() {
        slot.child.reset();
        ::unsetenv("VELMORA_PORTABLE_DIR");
        ::unsetenv("QUILLSTONE_BIN");
        ::unsetenv("VELMORA_LOG");
    }
};

void BM_CachedRebakeOfSixteenVoices(benchmark::State& state) {
    WarmBake warm;
    if (!warm.failure.empty()) {
        state.SkipWithError(warm.failure.c_str());
        return;
    }
    state.counters["goal_ms"] = 50;
    double job_ms = 0, engine_ms = 0, staging_ms = 0, keys_ms = 0, check_ms = 0, read_ms = 0, flac_ms = 0;
    engine::studio::HeldTracks learned;
    for (auto _ : state) {
        auto start = Clock::now();
        const IoResult result = stage_and_render_stems(warm.bake, true, warm.context);
        const double iteration_job_ms = ms_since(start);
        job_ms += iteration_job_ms;
        const double engine_before = engine_ms;
        if (failure_message(result)) {
            state.SkipWithError(failure_message(result)->c_str());
            return;
        }
        while (warm.channel.second.try_recv()) {
        }

        // The parts, on the same warm workspace.
        state.PauseTiming();
        start = Clock::now();
        (void)project::save_with_settings(warm.bake.workspace_path, *warm.bake.document, warm.bake.settings);
        staging_ms += ms_since(start);

        start = Clock::now();
        const auto keys =
            engine::studio::current_stem_cache_keys(warm.bake.workspace_path, warm.bake.track_ids, learned)
                .value_or(std::map<std::string, std::string>{});
        keys_ms += ms_since(start);

        auto store = ps::ProjectStore::open(warm.bake.workspace_path).value();
        std::vector<std::string> ids;
        start = Clock::now();
        for (const std::string& track : warm.bake.track_ids) {
            auto definition = ps::read_track_definition(store.track_definition(track).value().ron);
            (void)resolve_guest_layers(*definition);
            if (auto id = store.find_audio(track, ps::AudioRole::Stem, keys.at(track)).value()) {
                ids.push_back(*id);
            }
        }
        check_ms += ms_since(start);

        const std::uint64_t revision = store.revision().value();
        start = Clock::now();
        for (const std::string& track : warm.bake.track_ids) {
            (void)warm.slot.child->request_streaming(
                revision, studio_protocol::request::EnsureStage{track, studio_protocol::Stage::Stem},
                [] { return editor::engine_client::CancelState::None; }, [](const studio_protocol::Event&) {},
                [](const editor::diagnostics::ParsedLogLine&) {});
        }
        engine_ms += ms_since(start);
        while (warm.channel.second.try_recv()) {
        }

        start = Clock::now();
        std::vector<ps::AudioTrack> rows;
        for (const std::string& id : ids) {
            rows.push_back(store.audio(id).value());
        }
        read_ms += ms_since(start);

        // The decoding alone: the same stems encoded once, then decoded.
        std::vector<std::vector<std::uint8_t>> encoded;
        for (const ps::AudioTrack& row : rows) {
            encoded.push_back(ps::encode_flac(row.samples, row.sample_rate, row.channels).value());
        }
        start = Clock::now();
        for (const auto& bytes : encoded) {
            auto decoded = ps::decode_flac(bytes);
            benchmark::DoNotOptimize(decoded);
        }
        flac_ms += ms_since(start);
        state.SetIterationTime(std::max(0.0, iteration_job_ms - (engine_ms - engine_before)) / 1e3);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["job_ms"] = job_ms / n;
    state.counters["engine_requests_ms"] = engine_ms / n;
    state.counters["editor_overhead_ms"] = (job_ms - engine_ms) / n;
    state.counters["staging_ms"] = staging_ms / n;
    state.counters["stem_keys_ms"] = keys_ms / n;
    state.counters["cache_check_ms"] = check_ms / n;
    state.counters["stem_read_back_ms"] = read_ms / n;
    state.counters["flac_decode_ms"] = flac_ms / n;
}
BENCHMARK(BM_CachedRebakeOfSixteenVoices)->Unit(benchmark::kMillisecond)->Iterations(10)->UseManualTime();

} // namespace
