// A bake against the real engine: the project's test language package and
// the tiny voice bundle in a portable data directory, the built quillstone
// started through QUILLSTONE_BIN on the CPU runtime, and a job context whose
// progress the test reads.
#pragma once

#include "editor/engine_client/tests/fake_engine.h"
#include "editor/engine_client/tests/studio_peer.h"
#include "editor/project/tests/project_world.h"
#include "editor/workers/jobs/stem_bake.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "test_support/build_paths.h"
#include "test_support/scoped_env.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace editor::workers::testing {

struct StemBakeWorld {
    project::test::ProjectWorld world;
    test_support::ScopedEnv bin{"QUILLSTONE_BIN", editor::engine_client::testing::kBuiltQuillstone};
    test_support::ScopedEnv models{"QUILLSTONE_MODEL_DIR", std::nullopt};
    test_support::ScopedEnv log{"VELMORA_LOG", std::nullopt};
    std::filesystem::path voice = world.data_dir() / "models" / "tiny";
    // In a folder the bake creates.
    std::filesystem::path workspace = world.data_dir() / "autosave" / "projects" / "ws.velmora";
    JobContextFixture job;

    explicit StemBakeWorld(int voices) {
        editor::engine_client::testing::ignore_sigpipe();
        std::filesystem::create_directories(voice.parent_path());
        std::filesystem::copy(std::filesystem::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice",
                              voice, std::filesystem::copy_options::recursive);
        score = project::test::song(voices);
        for (score::VocalCast& cast : score.casts) {
            cast.model_path = voice.string();
        }
        for (int v = 1; v <= voices; ++v) {
            tracks.push_back("voice-" + std::to_string(v));
        }
    }
    ~StemBakeWorld() { job.slot.child.reset(); }

    job::BakeStems bake() const {
        return job::BakeStems{workspace,
                              tracks,
                              tracks.front(),
                              project::VocalRenderSettings::cpu(threads),
                              std::filesystem::path(VELMORA_ORT_LIBRARY),
                              std::make_shared<const score::ScoreDocument>(score)};
    }

    score::ScoreDocument score;
    std::vector<std::string> tracks;
    std::size_t threads = 1; // the render settings' worker count
};

} // namespace editor::workers::testing
