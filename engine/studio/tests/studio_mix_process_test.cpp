// The mix and its export over the wire: the built `quillstone studio` child
// renders a generated one-note track of the project's tiny voice on real ONNX
// Runtime, mixes it and writes the WAV file; soxi, Python's wave, sqlite3 and
// b3sum check the results.
#include "engine/studio/tests/studio_wire.h"

#include "project_store/project_store.h"
#include "project_store/track_definition.h"
#include "studio_protocol/records.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::Request;
using studio_protocol::Stage;

using engine::studio::testing::events_of;
using engine::studio::testing::framed;

Request make(int n, studio_protocol::RequestKind kind) {
    return engine::studio::testing::make_request(n, std::move(kind));
}

std::string parts_stream(const std::vector<std::string>& parts) {
    std::string bytes;
    for (const std::string& part : parts) {
        bytes += part;
        bytes.push_back('\0');
    }
    return bytes;
}

class StudioMixProcess : public testing::Test {
protected:
    void SetUp() override {
        std::signal(SIGPIPE, SIG_IGN);
        fs::copy(fs::path(VELMORA_SOURCE_DIR) / "engine/onnx/tests/data/voice", voice_,
                 fs::copy_options::recursive);
    }

    // Stores the generated one-note definition of `track_id` (gain 1, pan 0).
    void store_track(const std::string& track_id) {
        auto made = test_support::run(
            {test_support::kPython3, VELMORA_SOURCE_DIR "/tools/make_track_definition.py", "--notes", "1",
             "--track-id", track_id, "--model-path", voice_.string(), "--seed", "0"});
        ASSERT_EQ(made.status, 0) << made.err;
        auto store = project_store::ProjectStore::open(project_);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        ASSERT_TRUE(store->put_track_definition(track_id, 0, made.out).has_value());
    }

    test_support::RunResult serve(const std::string& input) const {
        return test_support::run(
            {VELMORA_BINARY_DIR "/bin/quillstone", "--log-format", "json", "studio", "--stdio", "--project",
             project_.string()},
            {.input = input,
             .extra_env = {"VELMORA_PORTABLE_DIR=" + (scratch_.path() / "data").string(), "VELMORA_LOG=info",
                           "QUILLSTONE_ORT_LIB=" + std::string(VELMORA_ORT_LIBRARY),
                           "QUILLSTONE_MODEL_DIR="}});
    }

    std::string query(const std::string& sql) const { return test_support::sqlite3(project_, sql).out; }

    test_support::TempDir scratch_{"studio-mix"};
    fs::path project_ = scratch_.path() / "workspace.velmora";
    fs::path voice_ = scratch_.path() / "voice";
};

TEST_F(StudioMixProcess, CentredTrackIsMixedKeyedAndExportedAsStereo) {
    for (const char* tool : {"soxi", "sqlite3", "b3sum"}) {
        ASSERT_TRUE(test_support::require_tool(tool));
    }
    store_track("voice-1");
    const fs::path wav = scratch_.path() / "out" / "mix.wav";
    fs::create_directories(wav.parent_path());
    const auto r = serve(
        framed(make(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Mix})) +
        framed(make(2, request::ExportMix{.destination = wav.string()})) +
        framed(make(3, request::ExportMix{.destination = (scratch_.path() / "missing" / "m.wav").string()})));
    ASSERT_EQ(r.status, 0) << r.err;
    const auto events = events_of(r.out);

    // The first request renders and mixes; the export finds the mix by its key.
    std::vector<studio_protocol::EventKind> first, second, third;
    for (const Event& e : events) {
        (e.request_id == "request-1"   ? first
         : e.request_id == "request-2" ? second
                                       : third)
            .push_back(e.kind);
    }
    ASSERT_FALSE(first.empty());
    const auto* completed = std::get_if<event::Completed>(&first.back());
    ASSERT_NE(completed, nullptr) << r.err;
    ASSERT_TRUE(completed->artifact_id.has_value());
    const std::string mix_id = *completed->artifact_id;
    const auto* ready = std::get_if<event::ArtifactReady>(&first[first.size() - 2]);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(*ready,
              (event::ArtifactReady{.track_id = "voice-1", .stage = Stage::Mix, .artifact_id = mix_id}));
    EXPECT_NE(std::find(first.begin(), first.end(),
                        studio_protocol::EventKind(
                            event::TrackProgress{.track_id = "__mix__", .completed = 1, .total = 1})),
              first.end());

    ASSERT_GE(second.size(), 4u);
    EXPECT_EQ(second.back(), studio_protocol::EventKind(event::Completed{.artifact_id = mix_id}));
    const std::vector<studio_protocol::EventKind> cached_tail(second.end() - 4, second.end() - 1);
    ASSERT_TRUE(std::holds_alternative<event::Cache>(cached_tail[1]));
    EXPECT_TRUE(std::get<event::Cache>(cached_tail[1]).hit);
    EXPECT_EQ(std::get<event::Cache>(cached_tail[1]).track_id, "__mix__");

    // Exporting into a folder that does not exist fails with the I/O error.
    ASSERT_FALSE(third.empty());
    const auto* failed = std::get_if<event::Failed>(&third.back());
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->code, studio_protocol::FailureCode::Io);
    EXPECT_TRUE(failed->message.starts_with("project I/O error: failed to write `")) << failed->message;
    EXPECT_FALSE(failed->retryable);
    EXPECT_FALSE(fs::exists(scratch_.path() / "missing"));

    // The mix row's metadata is the key over the one track's parts.
    const std::string stem_key = query("SELECT metadata_ron FROM audio_track WHERE role = 'stem';");
    ASSERT_FALSE(stem_key.empty());
    const std::string expected_key = test_support::b3sum(parts_stream(
        {"mix", "voice-1", stem_key.substr(0, stem_key.size() - 1), "1", "0", "false", "false"}));
    EXPECT_EQ(query("SELECT metadata_ron FROM audio_track WHERE role = 'mix' AND track_id = '__mix__';"),
              expected_key + "\n");

    // The file: 2 channels, 48 kHz, 16 bits, left = right = stem × 0.70710677.
    const auto info = test_support::run({"soxi", wav.string()});
    for (const char* line : {"Channels       : 2", "Sample Rate    : 48000", "Precision      : 16-bit"}) {
        EXPECT_NE(info.out.find(line), std::string::npos) << line << " in\n" << info.out;
    }
    auto store = project_store::ProjectStore::open(project_);
    ASSERT_TRUE(store.has_value());
    const std::string stem_id = query("SELECT audio_id FROM audio_track WHERE role = 'stem';");
    auto stem = store->audio(stem_id.substr(0, stem_id.size() - 1));
    ASSERT_TRUE(stem.has_value()) << stem.error().message();
    const auto read_back = test_support::run_python(R"(
import sys, wave, array
with wave.open(sys.argv[1], 'rb') as w:
    print(w.getnframes())
    print(' '.join(str(v) for v in array.array('h', w.readframes(w.getnframes()))))
)",
                                                    {wav.string()});
    ASSERT_EQ(read_back.status, 0) << read_back.err;
    std::istringstream lines(read_back.out);
    std::size_t frames = 0;
    lines >> frames;
    ASSERT_EQ(frames, stem->samples.size());
    int worst = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        int left = 0, right = 0;
        lines >> left >> right;
        ASSERT_EQ(left, right) << "frame " << i;
        const double expected = static_cast<double>(stem->samples[i]) * 0.70710677 * 32767.0;
        worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(left - expected) - 0.5)));
    }
    EXPECT_LE(worst, 1);
}

TEST_F(StudioMixProcess, RegeneratedF0KeepsTheSelectionBeforeTheCursorAndIsPinned) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    store_track("voice-1");
    const auto first =
        serve(framed(make(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::SelectedF0})));
    ASSERT_EQ(first.status, 0) << first.err;
    const auto first_events = events_of(first.out);
    ASSERT_FALSE(first_events.empty());
    const auto* selected = std::get_if<event::Completed>(&first_events.back().kind);
    ASSERT_NE(selected, nullptr) << first.err;
    const std::string base_id = selected->artifact_id.value_or("");
    std::vector<float> base_values;
    {
        auto store = project_store::ProjectStore::open(project_);
        ASSERT_TRUE(store.has_value());
        auto values = store->decode_f32_cache(base_id);
        ASSERT_TRUE(values.has_value()) << values.error().message();
        base_values = std::move(*values);
    }
    const std::uint64_t n = base_values.size();
    ASSERT_GT(n, 0u);

    auto regenerate = [](int id, std::uint64_t cursor, std::uint32_t seed) {
        return framed(
            make(id, request::RegenerateF0{.track_id = "voice-1", .cursor_frame = cursor, .seed = seed}));
    };
    const auto r = serve(regenerate(1, 0, 16777215) + regenerate(2, n, 16777215) +
                         regenerate(3, n + 1, 16777215) + regenerate(4, 0, 16777216));
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, studio_protocol::EventKind> last;
    for (const Event& e : events_of(r.out)) {
        last[e.request_id] = e.kind;
    }
    const auto completed_id = [&](const std::string& request_id) {
        const auto* done = std::get_if<event::Completed>(&last[request_id]);
        EXPECT_NE(done, nullptr) << request_id << "\n" << r.err;
        return done != nullptr ? done->artifact_id.value_or("") : std::string();
    };
    const std::string from_start = completed_id("request-1");
    const std::string at_end = completed_id("request-2");
    EXPECT_EQ(last["request-3"],
              studio_protocol::EventKind(
                  event::Failed{.code = studio_protocol::FailureCode::Engine,
                                .message = "invalid timing: F0 regeneration must cover the complete track",
                                .retryable = false}));
    EXPECT_EQ(last["request-4"],
              studio_protocol::EventKind(event::Failed{.code = studio_protocol::FailureCode::InvalidProject,
                                                       .message = "pitch seed 16777216 exceeds 16777215",
                                                       .retryable = false}));

    auto store = project_store::ProjectStore::open(project_);
    ASSERT_TRUE(store.has_value());
    // A cursor at the end keeps the whole base selection; a cursor at 0
    // takes the fresh prediction of the other seed throughout.
    EXPECT_EQ(store->decode_f32_cache(at_end).value_or(std::vector<float>{}), base_values);
    const auto regenerated = store->decode_f32_cache(from_start).value_or(std::vector<float>{});
    ASSERT_EQ(regenerated.size(), n);
    EXPECT_NE(regenerated, base_values);

    const std::string row =
        query("SELECT stage || '|' || origin || '|' || pinned FROM track_cache WHERE artifact_id = '" +
              from_start + "';");
    EXPECT_EQ(row, "selected_f0|regenerate_from_cursor|1\n");
    const std::string provenance =
        query("SELECT provenance_ron FROM track_cache WHERE artifact_id = '" + from_start + "';");
    EXPECT_NE(provenance.find("base_selected:\\\"" + base_id + "\\\""), std::string::npos) << provenance;
    EXPECT_NE(provenance.find("seed:16777215,cursor_frame:0,)"), std::string::npos) << provenance;
    const std::string prediction = query("SELECT origin || '|' || pinned || '|' || provenance_ron FROM "
                                         "track_cache WHERE stage = 'predicted_f0' AND "
                                         "origin = 'regenerate_from_cursor';");
    EXPECT_TRUE(prediction.starts_with("regenerate_from_cursor|0|")) << prediction;
    EXPECT_NE(prediction.find("seed:16777215,)"), std::string::npos) << prediction;
}

} // namespace
