// What the studio's render and section tests share: a project file in a
// fresh folder, a copy of the project's tiny voice bundle beside it (never the
// committed one: OpenVINO copies and fingerprints are written into it), the
// one-note definition pointing at that copy, real ONNX Runtime found through
// QUILLSTONE_ORT_LIB, a cancellation flag and an event recorder.
#pragma once

#include "engine/onnx/tests/kit.h"
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"
#include "engine/studio/tests/recording_emit.h"

#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <filesystem>
#include <string>
#include <vector>

namespace engine::studio::testing {

inline const std::string kStudioData = VELMORA_SOURCE_DIR "/engine/studio/tests/data/";

inline std::filesystem::path voice_source() {
    return std::filesystem::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice";
}

using onnx::kit::generated_definition;

inline studio_protocol::Request request_for(studio_protocol::RequestKind kind) {
    studio_protocol::Request request;
    request.request_id = "request-7";
    request.job_id = "job-7";
    request.revision = 3;
    request.kind = std::move(kind);
    return request;
}

inline studio_protocol::Request ensure_request(const std::string& track_id, studio_protocol::Stage stage) {
    return request_for(studio_protocol::request::EnsureStage{track_id, stage});
}

class StudioKit : public ::testing::Test {
protected:
    StudioKit() { std::filesystem::copy(voice_source(), voice_, std::filesystem::copy_options::recursive); }

    // Stores the definition as the track's row.
    void store(const std::string& track_id, const project_store::VocalTrackDefinition& definition) {
        auto text = project_store::write_track_definition_compact(definition);
        ASSERT_TRUE(text);
        ASSERT_TRUE(engine_.store().put_track_definition(track_id, 1, *text));
    }
    // The one-note definition of `track_id` on the bundle copy.
    project_store::VocalTrackDefinition one_note(const std::string& track_id = "voice-1") {
        auto definition = generated_definition(1, track_id, voice_.string());
        return definition;
    }
    // The track's stored definition as the stages read it.
    project_store::VocalTrackDefinition prepared(const std::string& track_id) {
        auto stored = engine_.definition(track_id);
        EXPECT_TRUE(stored) << stored.error().message;
        return stored ? stored->definition : project_store::VocalTrackDefinition{};
    }
    std::string fingerprint() { return engine_.store().fingerprint_singer_bundle(voice_).value(); }

    std::filesystem::path project() const { return dir_ / "song.velmora"; }

    // sqlite3's own reading of the project file; files that writefile()
    // names by a relative path land in the test's folder.
    std::string sql(const std::string& query) {
        test_support::require_tool("sqlite3");
        auto rows = test_support::sqlite3(project(), query);
        EXPECT_EQ(rows.status, 0) << rows.err;
        return rows.out;
    }

    test_support::ScopedEnv ort_{"QUILLSTONE_ORT_LIB", std::string(VELMORA_ORT_LIBRARY)};
    test_support::ScopedEnv model_dir_{"QUILLSTONE_MODEL_DIR", std::nullopt};
    test_support::TempDir dir_{"studio-kit"};
    std::filesystem::path voice_ = dir_ / "voice";
    StudioEngine engine_{project_store::ProjectStore::open(dir_ / "song.velmora").value()};
    output::CancellationToken cancellation_;
    RecordingEmit recorder_;
    Emit emit_ = recorder_.emit();
};

// The events of one kind, in order.
template <typename T> std::vector<T> events_of(const std::vector<studio_protocol::Event>& events) {
    std::vector<T> out;
    for (const auto& event : events) {
        if (const T* found = std::get_if<T>(&event.kind)) {
            out.push_back(*found);
        }
    }
    return out;
}

// The processor's brand string as tests/data/cpuid_brand.py reads it with the
// CPUID instruction: the device name the CPU sections report. (This machine's
// /proc/cpuinfo is synthesised by its sandbox and names another model.)
inline std::string cpuid_brand() {
    static const std::string brand = [] {
        auto read = test_support::run({test_support::kPython3, kStudioData + "cpuid_brand.py"});
        EXPECT_EQ(read.status, 0) << read.err;
        std::string text = read.out;
        while (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }();
    return brand;
}

// One line per event, for sequences that read as text in a failure:
// "progress voice-1 Timing 0", "cache miss voice-1 Timing",
// "section voice-1 Pitch Resident", "singer /path", "metric voice-1 Timing
// {device} notes=1 frames=100 phones=1", "phrase voice-1 Mel 0/1 10..120/140".
inline std::string describe(const studio_protocol::Event& event) {
    using namespace studio_protocol;
    if (const auto* e = std::get_if<event::StageProgress>(&event.kind)) {
        return fmt::format("progress {} {} {}", e->track_id, name(e->stage), e->fraction);
    }
    if (const auto* e = std::get_if<event::Cache>(&event.kind)) {
        return fmt::format("cache {} {} {}", e->hit ? "hit" : "miss", e->track_id, name(e->stage));
    }
    if (const auto* e = std::get_if<event::ModelSectionState>(&event.kind)) {
        return fmt::format("section {} {} {}", e->track_id, name(e->section), name(e->state));
    }
    if (const auto* e = std::get_if<event::SingerLoading>(&event.kind)) {
        return fmt::format("singer {}", e->model_path);
    }
    if (const auto* e = std::get_if<event::InferenceMetric>(&event.kind)) {
        return fmt::format("metric {} {} {} notes={} frames={} phones={}", e->track_id, name(e->process),
                           e->device, e->notes, e->frames, e->phones);
    }
    if (const auto* e = std::get_if<event::PhraseProgress>(&event.kind)) {
        return fmt::format("phrase {} {} {}/{} {}..{}/{}", e->track_id, name(e->stage), e->phrase_index,
                           e->phrase_count, e->frame_start, e->frame_end, e->total_frames);
    }
    return "other";
}

inline std::vector<std::string> describe(const std::vector<studio_protocol::Event>& events) {
    std::vector<std::string> out;
    for (const auto& event : events) {
        out.push_back(describe(event));
    }
    return out;
}

} // namespace engine::studio::testing
