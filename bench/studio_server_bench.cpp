// The studio server's per-request overheads: deriving a track's whole stage
// key chain when everything is cached (16 tracks share a 50 ms re-bake), the
// selected-F0 value key of a 3-minute track, and events through the writer to
// a pipe that another thread reads.
#include "engine/studio/event_writer.h"
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Times key derivation on a prepared project, hashing of a float curve, and event writing into a
// pipe. CachedProject gets its track from generated_definition, points it at a bundle of random
// bytes, and stores a predicted F0 under the key that the chain later derives. The key benchmarks
// each build their own CachedProject before the timed loop and check that the definition arrived.
// The last two benchmarks need no project.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace engine::studio;

// The generator of test track definitions in tools/ of the checkout that
// holds this program, run by Debian's python3 (no shell); its output, or ""
// when it cannot run.
std::string generated_definition(int notes) {
    fs::path generator;
    std::error_code error;
    // Climbs from the executable's directory until the script is found or the root is reached,
    // where parent_path returns the same path. If the link cannot be read, dir is empty, which is
    // also its own parent, so the loop ends after one look relative to the working directory.
    for (fs::path dir = fs::read_symlink("/proc/self/exe", error).parent_path(); generator.empty();
         dir = dir.parent_path()) {
        if (fs::exists(dir / "tools" / "make_track_definition.py")) {
            generator = dir / "tools" / "make_track_definition.py";
        }
        if (dir == dir.parent_path()) {
            break;
        }
    }
    // posix_spawn wants mutable char pointers, so each argument is a named string that outlives
    // the call.
    std::string count = std::to_string(notes);
    std::string python = "/usr/bin/python3";
    std::string script = generator.string();
    std::string notes_flag = "--notes", track_flag = "--track-id", track = "voice-1",
                model_flag = "--model-path", model = "tone", seed_flag = "--seed", seed = "3";
    char* argv[] = {python.data(), script.data(),     notes_flag.data(), count.data(),     track_flag.data(),
                    track.data(),  model_flag.data(), model.data(),      seed_flag.data(), seed.data(),
                    nullptr};
    int out[2];
    // The generator is tested first, so no pipe has been opened when it is missing.
    if (generator.empty() || ::pipe(out) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard output becomes the pipe's write end; the read end is of no use to it
    // and is closed there.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    // Returns an error number, 0 on success, and does not search PATH, hence the absolute path of
    // python3.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[65536];
    // read reports the end only once every write end is closed, which is why the parent has just
    // closed its own. Reading to the end must come before waitpid: a child blocked on a full pipe
    // would never exit.
    for (ssize_t n; spawned == 0 && (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    if (spawned == 0) {
        ::waitpid(pid, &status, 0);
    }
    // Output of a child that failed or was killed is dropped, even if some text had arrived.
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// A project with the 300-note track, a four-model bundle whose fingerprint is
// already remembered, and its predicted F0 stored, as after a first bake.
struct CachedProject {
    // The process id keeps simultaneous runs apart. Within one process the path repeats, so the
    // constructor clears it first.
    fs::path dir = fs::temp_directory_path() / ("velmora-bench-keys-" + std::to_string(::getpid()));
    std::unique_ptr<StudioEngine> engine;
    project_store::VocalTrackDefinition definition;

    CachedProject() {
        fs::remove_all(dir);
        fs::create_directories(dir / "voice");
        // A fixed seed gives the four 1 MiB files the same bytes in every run.
        std::mt19937 random(7);
        for (const char* name : {"t.bin", "p.bin", "s.bin", "v.bin"}) {
            std::string bytes(1 << 20, '\0');
            for (char& c : bytes) {
                c = static_cast<char>(random());
            }
            // The temporary stream closes at the end of the statement, so the file is complete
            // before it is fingerprinted.
            std::ofstream(dir / "voice" / name, std::ios::binary) << bytes;
        }
        std::ofstream(dir / "voice" / "info.toml") << "bottom_key = 48\ntop_key = 84\n";
        engine =
            std::make_unique<StudioEngine>(project_store::ProjectStore::open(dir / "song.velmora").value());
        auto generated = project_store::read_track_definition(generated_definition(300));
        // An unreadable or empty definition leaves the member as constructed; the benchmarks test
        // engine_score before using it.
        if (!generated) {
            return;
        }
        definition = std::move(*generated);
        // Replaces the generator's placeholder "tone". It must happen before the fingerprint and
        // the F0 key, which are both derived from this definition.
        definition.model_path = (dir / "voice").string();
        const std::string fingerprint =
            engine->store().fingerprint_singer_bundle(definition.model_path).value();
        // The benchmarks pass the same 36020 when they ask for the selected F0 key.
        const std::vector<float> f0(36020, 440.0f);
        const std::uint64_t shape[] = {f0.size()};
        (void)engine->store().put_f32_cache("voice-1", "predicted_f0",
                                            predicted_f0_source_key(definition, fingerprint), "quillstone",
                                            false, "()", shape, f0);
    }
    ~CachedProject() { fs::remove_all(dir); }
};

// Every key of the chain through the named key functions, each of which
// derives the timing key afresh.
void BM_CachedKeyChain300Notes(benchmark::State& state) {
    CachedProject project;
    // 300 notes give 2 * 300 + 1 = 601 rows here; any other count would be a different workload,
    // so the run is skipped.
    if (!project.definition.engine_score || project.definition.engine_score->rows.size() != 601) {
        state.SkipWithError("generated definition missing");
        return;
    }
    for (auto _ : state) {
        auto& store = project.engine->store();
        const std::string plan = project.definition.phone_plan_cache_key();
        const std::string fingerprint =
            store.fingerprint_singer_bundle(project.definition.model_path).value();
        const std::string timing = timing_source_key(project.definition, fingerprint);
        // Each key feeds the next: the selected F0 key goes into the mel key, and both go into the
        // stem key.
        const std::string selected =
            project.engine->selected_f0_source_key("voice-1", project.definition, fingerprint, 36020).value();
        const std::string mel = mel_source_key(project.definition, fingerprint, selected);
        const std::string stem = stem_source_key(project.definition, fingerprint, selected, mel);
        benchmark::DoNotOptimize(plan);
        benchmark::DoNotOptimize(timing);
        benchmark::DoNotOptimize(stem);
    }
}
BENCHMARK(BM_CachedKeyChain300Notes)->Unit(benchmark::kMicrosecond);

// The same chain with the timing key derived once and handed on.
void BM_CachedKeyChainOnce300Notes(benchmark::State& state) {
    CachedProject project;
    if (!project.definition.engine_score || project.definition.engine_score->rows.size() != 601) {
        state.SkipWithError("generated definition missing");
        return;
    }
    using studio_protocol::Stage;
    for (auto _ : state) {
        auto& store = project.engine->store();
        const auto& d = project.definition;
        const std::string plan = d.phone_plan_cache_key();
        const std::string fingerprint = store.fingerprint_singer_bundle(d.model_path).value();
        const std::string timing = timing_source_key(d, fingerprint);
        // The part arrays hold views, so the keys they point to must stay in named locals until
        // stage_key returns.
        const std::string_view p_parts[] = {timing, fingerprint};
        const std::string predicted = stage_key(Stage::PredictedF0, d, p_parts);
        // Takes the predicted key ready-made, where selected_f0_source_key above is given the
        // fingerprint.
        const std::string selected =
            project.engine->selected_f0_key_from_predicted("voice-1", d, predicted, 36020).value();
        const std::string_view m_parts[] = {timing, selected, fingerprint};
        const std::string mel = stage_key(Stage::Mel, d, m_parts);
        const std::string_view t_parts[] = {timing, selected, mel, fingerprint};
        benchmark::DoNotOptimize(stage_key(Stage::Stem, d, t_parts));
        benchmark::DoNotOptimize(plan);
    }
    state.counters["goal_ms"] = 2;
}
BENCHMARK(BM_CachedKeyChainOnce300Notes)->Unit(benchmark::kMicrosecond);

// The parts of the chain: the store's engine-score key (phone plan and
// phones of 300 notes), the remembered fingerprint, the predicted-F0 lookup.
void BM_ChainParts300Notes(benchmark::State& state) {
    CachedProject project;
    if (!project.definition.engine_score) {
        state.SkipWithError("generated definition missing");
        return;
    }
    // Computed before the loop, so the F0 lookup is timed without it.
    const std::string fingerprint =
        project.engine->store().fingerprint_singer_bundle(project.definition.model_path).value();
    for (auto _ : state) {
        // The registered arguments 0, 1 and 2 choose the part: engine-score key, fingerprint, or
        // selected F0 key through default.
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(project.definition.engine_score_cache_key());
            break;
        case 1:
            benchmark::DoNotOptimize(
                project.engine->store().fingerprint_singer_bundle(project.definition.model_path).value());
            break;
        default:
            benchmark::DoNotOptimize(
                project.engine->selected_f0_source_key("voice-1", project.definition, fingerprint, 36020)
                    .value());
            break;
        }
    }
}
BENCHMARK(BM_ChainParts300Notes)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_F32ValuesKey18000Frames(benchmark::State& state) {
    std::vector<float> values(18000);
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A repeating ramp from 200 to 599, so neighbouring values differ.
        values[i] = 200.0f + static_cast<float>(i % 400);
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(f32_values_key(values));
    }
    // 18000 floats make 72,000 bytes per key.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * values.size() * sizeof(float)));
}
BENCHMARK(BM_F32ValuesKey18000Frames)->Unit(benchmark::kMicrosecond);

void BM_EventsThroughWriterToPipe(benchmark::State& state) {
    // With the signal ignored, writing to a pipe that has no reader returns an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (::pipe(fds) != 0) {
        state.SkipWithError("pipe");
        return;
    }
    // Drains and discards. Without it the pipe would fill up and the writer would block.
    std::thread reader([fd = fds[0]] {
        char buffer[65536];
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
    });
    EventWriter writer(fds[1]);
    studio_protocol::Request request;
    request.request_id = "request-12";
    request.job_id = "job-12";
    request.revision = 41;
    // Built once, so the loop times the emitting and not the construction of the event.
    const studio_protocol::Event progress = studio_protocol::Event::for_request(
        request, studio_protocol::event::PhraseProgress{"voice-1", studio_protocol::Stage::Mel, 3, 40, 750,
                                                        990, 10000});
    for (auto _ : state) {
        if (!writer.emit_locked(progress)) {
            state.SkipWithError("write failed");
            break;
        }
    }
    ::close(fds[1]);
    // The write end has to be closed before this join: only then does read return 0 and the reader
    // leave its loop. The read end is closed last, when no thread uses it.
    reader.join();
    ::close(fds[0]);
    state.SetItemsProcessed(state.iterations());
}
// Wall time counts the waits for the reader, which the CPU time of the writing thread would leave
// out.
BENCHMARK(BM_EventsThroughWriterToPipe)->UseRealTime();

} // namespace
