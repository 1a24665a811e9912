// The studio server over its pipes, as the editor drives it: the built
// `quillstone studio` child on the project's tiny voice, with everything
// rendered once before timing. Measured per request, from writing its frame
// to reading its terminal event: a cached re-bake (EnsureStage Mix of 1, 4
// and 16 generated 300-note tracks) and PreviewTimingPitch with cached plans,
// without and with the pitch.
#include "studio_protocol/framing.h"
#include "studio_protocol/payload.h"
#include "studio_protocol/records.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include "project_store/project_store.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace {

namespace fs = std::filesystem;
namespace request = studio_protocol::request;
namespace event = studio_protocol::event;

// A project of `tracks` rendered and mixed tracks and a preview definition of
// the first one, served by a running child.
struct ServedProject {
    test_support::TempDir dir{"studio-wire-bench"};
    fs::path voice = dir / "voice";
    fs::path project = dir / "song.velmora";
    std::string preview_id;
    std::unique_ptr<test_support::Child> child;
    std::unique_ptr<studio_protocol::BufferedReader> out;
    std::unique_ptr<studio_protocol::BufferedWriter> in;
    int next_id = 0;
    std::string failure;

    explicit ServedProject(int tracks) {
        std::signal(SIGPIPE, SIG_IGN);
        fs::copy(fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice", voice,
                 fs::copy_options::recursive);
        {
            auto store = project_store::ProjectStore::open(project);
            if (!store) {
                failure = store.error().message();
                return;
            }
            for (int t = 1; t <= tracks; ++t) {
                const std::string track = "voice-" + std::to_string(t);
                auto made = test_support::run({test_support::kPython3,
                                               VELMORA_SOURCE_DIR "/tools/make_track_definition.py",
                                               "--notes", "300", "--track-id", track, "--model-path",
                                               voice.string(), "--seed", std::to_string(t)});
                if (made.status != 0 || !store->put_track_definition(track, 0, made.out)) {
                    failure = "cannot store " + track + ": " + made.err;
                    return;
                }
                if (t == 1) {
                    auto row = store->put_cache(
                        {.track_id = track,
                         .stage = "preview_definition",
                         .cache_key = "preview:1",
                         .origin = "velmora",
                         .codec = "ron",
                         .provenance_ron = "()",
                         .payload = std::span(reinterpret_cast<const std::uint8_t*>(made.out.data()),
                                              made.out.size())});
                    if (!row) {
                        failure = row.error().message();
                        return;
                    }
                    preview_id = row->artifact_id;
                }
            }
        }
        child = std::make_unique<test_support::Child>(
            std::vector<std::string>{VELMORA_BINARY_DIR "/bin/quillstone", "studio", "--stdio", "--project",
                                     project.string()},
            std::vector<std::string>{"VELMORA_PORTABLE_DIR=" + (dir / "data").string(), "VELMORA_LOG=warn",
                                     "QUILLSTONE_ORT_LIB=" + std::string(VELMORA_ORT_LIBRARY),
                                     "QUILLSTONE_MODEL_DIR="});
        out = std::make_unique<studio_protocol::BufferedReader>(child->stdout_fd(), 65536, false);
        in = std::make_unique<studio_protocol::BufferedWriter>(child->stdin_fd(), 8192, false);
        // The first mix renders every track; the first previews make the plans.
        for (const auto& kind : {studio_protocol::RequestKind(request::EnsureStage{.track_id = "voice-1",
                                .stage = studio_protocol::Stage::Mix}),
                                 studio_protocol::RequestKind(preview(true))}) {
            if (auto done = exchange(kind); !done.empty()) {
                failure = "warm-up failed: " + done;
                return;
            }
        }
    }

    ~ServedProject() {
        in.reset();
        if (child) {
            child->close_stdin();
            while (out && studio_protocol::read_frame<studio_protocol::Event>(*out).value_or(std::nullopt)) {
            }
            child->wait();
        }
    }

    studio_protocol::RequestKind preview(bool pitch) const {
        return request::PreviewTimingPitch{
            .track_id = "voice-1", .definition_artifact_id = preview_id, .pitch = pitch};
    }

    // Sends one request and reads its events up to the terminal one; "" on
    // Completed, else what went wrong.
    std::string exchange(const studio_protocol::RequestKind& kind) {
        ++next_id;
        const studio_protocol::Request r{.request_id = "request-" + std::to_string(next_id),
                                         .job_id = "job-" + std::to_string(next_id),
                                         .revision = 0,
                                         .kind = kind};
        if (auto written = studio_protocol::write_frame(*in, r); !written) {
            return written.error().message();
        }
        for (;;) {
            auto e = studio_protocol::read_frame<studio_protocol::Event>(*out);
            if (!e) {
                return e.error().message();
            }
            if (!*e) {
                return "the server stopped";
            }
            if (std::holds_alternative<event::Completed>((*e)->kind)) {
                return {};
            }
            if (const auto* failed = std::get_if<event::Failed>(&(*e)->kind)) {
                return failed->message;
            }
        }
    }
};

// One served project per track count, made on first use.
ServedProject& served(int tracks = 16) {
    static std::map<int, std::unique_ptr<ServedProject>> projects;
    std::unique_ptr<ServedProject>& project = projects[tracks];
    if (!project) {
        project = std::make_unique<ServedProject>(tracks);
    }
    return *project;
}

void run(benchmark::State& state, const studio_protocol::RequestKind& kind, int tracks = 16) {
    ServedProject& p = served(tracks);
    if (!p.failure.empty()) {
        state.SkipWithError(p.failure.c_str());
        return;
    }
    for (auto _ : state) {
        if (auto done = p.exchange(kind); !done.empty()) {
            state.SkipWithError(done.c_str());
            return;
        }
    }
}

// Goal: at most 50 ms per cached re-bake of the 16-track mix, growing no
// faster than the track count (Arg: tracks).
void BM_CachedMixTracks300Notes(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    run(state, request::EnsureStage{.track_id = "voice-1", .stage = studio_protocol::Stage::Mix}, tracks);
    if (tracks == 16) {
        state.counters["goal_ms"] = 50;
    }
}
BENCHMARK(BM_CachedMixTracks300Notes)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

// Arg 0: timing only; 1: timing and selected F0.
void BM_CachedPreviewTimingPitch300Notes(benchmark::State& state) {
    run(state, served().preview(state.range(0) != 0));
}
BENCHMARK(BM_CachedPreviewTimingPitch300Notes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
