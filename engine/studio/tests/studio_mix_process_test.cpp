// Rendering requests over the wire: the built `quillstone studio` child
// renders generated tracks of the project's tiny voice on real ONNX Runtime,
// mixes them (gain, pan, mute) and writes the WAV file, previews timing and
// pitch, keeps model sections alive, renders a seeded voice to the same bytes
// in a warm child as in a fresh one, and is cancelled, overtaken by a new
// project revision or written far ahead of in the middle of a long render;
// soxi, Python's wave, sqlite3 and b3sum check the results.
#include "engine/onnx/tests/kit.h"
#include "engine/studio/request_reader.h"
#include "engine/studio/tests/studio_wire.h"

#include "project_store/project_store.h"
#include "project_store/track_definition.h"
#include "studio_protocol/records.h"
#include "test_support/build_paths.h"
#include "test_support/file_writes.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The processor time the process `pid` has spent so far (user and system,
// from /proc/PID/stat), in seconds; 0 when it cannot be read.
double cpu_seconds(pid_t pid) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name, between parentheses, may hold spaces: the fields
    // after it count from the third (state) on; utime and stime are the
    // 14th and 15th.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0.0;
    }
    std::istringstream fields(text.substr(close + 1));
    std::string skipped;
    for (int field = 3; field <= 13; ++field) {
        fields >> skipped;
    }
    std::uint64_t user = 0;
    std::uint64_t system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}
namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::Request;
using studio_protocol::Stage;

using engine::studio::testing::events_of;
using engine::studio::testing::frame;
using engine::studio::testing::framed;
using engine::studio::testing::payload_of;

using engine::studio::testing::make_request;

// The events of each request id, in order.
std::map<std::string, std::vector<studio_protocol::EventKind>> by_request(const std::vector<Event>& events) {
    std::map<std::string, std::vector<studio_protocol::EventKind>> kinds;
    for (const Event& e : events) {
        kinds[e.request_id].push_back(e.kind);
    }
    return kinds;
}

template <typename Kind> std::vector<Kind> all_of(const std::vector<studio_protocol::EventKind>& kinds) {
    std::vector<Kind> found;
    for (const auto& kind : kinds) {
        if (const auto* k = std::get_if<Kind>(&kind)) {
            found.push_back(*k);
        }
    }
    return found;
}

// Notes of a track whose mel render outlasts a one-page output pipe.
constexpr int kLongTrack = 300;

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

    // The generated definition of `track_id` (gain 1, pan 0) with `notes`
    // notes and `fields` (object-notation fields such as "pan: 0.5,") added
    // at its end.
    std::string definition(const std::string& track_id, const std::string& fields = "", int notes = 1) const {
        auto made = test_support::run(
            {test_support::kPython3, VELMORA_SOURCE_DIR "/tools/make_track_definition.py", "--notes",
             std::to_string(notes), "--track-id", track_id, "--model-path", voice_.string(), "--seed", "0"});
        EXPECT_EQ(made.status, 0) << made.err;
        const std::size_t end = made.out.rfind(')');
        return end == std::string::npos ? made.out : made.out.substr(0, end) + fields + ")\n";
    }

    void store_track(const std::string& track_id, const std::string& fields = "", int notes = 1) {
        auto store = project_store::ProjectStore::open(project_);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        ASSERT_TRUE(
            store->put_track_definition(track_id, 0, definition(track_id, fields, notes)).has_value());
    }

    std::vector<std::string> argv() const {
        return {VELMORA_BINARY_DIR "/bin/quillstone",
                "--log-format",
                "json",
                "studio",
                "--stdio",
                "--project",
                project_.string()};
    }
    std::vector<std::string> env() const {
        return {"VELMORA_PORTABLE_DIR=" + (scratch_.path() / "data").string(), "VELMORA_LOG=info",
                "QUILLSTONE_ORT_LIB=" + std::string(VELMORA_ORT_LIBRARY), "QUILLSTONE_MODEL_DIR="};
    }

    test_support::RunResult serve(const std::string& input) const {
        return test_support::run(argv(), {.input = input, .extra_env = env()});
    }

    // Sends `request` (a mel render of a long track) to `child`, reads its
    // events up to the first mel PhraseProgress and then stops reading until
    // the server is stuck writing into a full pipe, so the render cannot
    // finish before the test acts. Returns the events read.
    std::vector<Event> start_and_block(test_support::Child& child, studio_protocol::BufferedReader& out,
                                       const Request& request) const {
        std::vector<Event> events;
        EXPECT_TRUE(child.started());
        // A one-page pipe fills after a few dozen events.
        EXPECT_GT(::fcntl(child.stdout_fd(), F_SETPIPE_SZ, 4096), 0);
        EXPECT_TRUE(child.write_stdin(framed(request)));
        while (auto e = engine::studio::testing::read_event(out)) {
            events.push_back(*e);
            const auto* phrase = std::get_if<event::PhraseProgress>(&e->kind);
            if (phrase != nullptr && phrase->stage == Stage::Mel) {
                break;
            }
        }
        // Full: the bytes waiting stop growing and leave no room for a frame.
        int waiting = -1;
        for (int unchanged = 0; unchanged < 20;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            int now = 0;
            EXPECT_EQ(::ioctl(child.stdout_fd(), FIONREAD, &now), 0);
            unchanged = now == waiting ? unchanged + 1 : 0;
            waiting = now;
        }
        EXPECT_GT(waiting, 4096 - 200) << "the render ended before the pipe filled";
        return events;
    }

    // The events read before and everything after, to the end of the output.
    static std::vector<Event> drain(test_support::Child& child, studio_protocol::BufferedReader& out,
                                    std::vector<Event> events) {
        child.close_stdin();
        while (auto e = engine::studio::testing::read_event(out)) {
            events.push_back(std::move(*e));
        }
        EXPECT_EQ(child.wait(), 0);
        return events;
    }

    std::string query(const std::string& sql) const { return test_support::sqlite3(project_, sql).out; }

    // Sends `request` to `child` and reads the events up to its final one.
    static std::vector<studio_protocol::EventKind>
    answer(test_support::Child& child, studio_protocol::BufferedReader& out, const Request& request) {
        std::vector<studio_protocol::EventKind> kinds;
        EXPECT_TRUE(child.write_stdin(framed(request)));
        while (auto e = engine::studio::testing::read_event(out)) {
            if (e->request_id == request.request_id) {
                kinds.push_back(e->kind);
                if (std::holds_alternative<event::Completed>(e->kind) ||
                    std::holds_alternative<event::Failed>(e->kind)) {
                    break;
                }
            }
        }
        return kinds;
    }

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
    const auto r =
        serve(framed(make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Mix})) +
              framed(make_request(2, request::ExportMix{.destination = wav.string()})) +
              framed(make_request(
                  3, request::ExportMix{.destination = (scratch_.path() / "missing" / "m.wav").string()})));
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

// A destination that names a FIFO, a device, a socket or a link to a FIFO
// fails the export with an I/O error naming it, and the node stays as it
// was: no regular file takes its place.
// A note of hours (a tempo near zero) is refused before any stage allocates
// for it: the child, held to 2 GiB, answers a stem and a mix request with
// the engine's failure naming the track's length, stores no timing, and
// serves on. Rendered, the 25-hour note took more than 20 GB.
TEST_F(StudioMixProcess, ANoteOfHoursIsRefusedWithoutTakingItsMemory) {
    struct Case {
        double note_seconds;
        std::size_t frames;
    };
    for (const Case c : {Case{90000.0, 9000040}, Case{16920.0, 1692040}}) {
        SCOPED_TRACE(c.note_seconds);
        {
            auto store = project_store::ProjectStore::open(project_);
            ASSERT_TRUE(store.has_value()) << store.error().message();
            auto text = project_store::write_track_definition_compact(
                engine::onnx::kit::generated_definition(1, "voice-1", voice_.string(), c.note_seconds));
            ASSERT_TRUE(text);
            ASSERT_TRUE(store->put_track_definition("voice-1", 0, *text).has_value());
        }
        test_support::RunOptions options{
            .input =
                framed(make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Stem})) +
                framed(make_request(2, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Mix})) +
                framed(make_request(
                    3, request::Handshake{.client_name = "velmora", .client_version = "0.1.0-beta.3"})),
            .extra_env = env()};
        options.time_limit = std::chrono::seconds(120);
        options.memory_limit = std::uint64_t{2} << 30;
        const auto r = test_support::run(argv(), options);
        ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
        auto kinds = by_request(events_of(r.out));
        const std::string message = fmt::format(
            "invalid timing: the score's labels last {} frames; a render holds at most 360000 (one hour)",
            c.frames);
        for (const char* id : {"request-1", "request-2"}) {
            ASSERT_FALSE(kinds[id].empty()) << id;
            const auto* failed = std::get_if<event::Failed>(&kinds[id].back());
            ASSERT_NE(failed, nullptr) << id;
            EXPECT_EQ(*failed, (event::Failed{.code = studio_protocol::FailureCode::Engine,
                                              .message = message,
                                              .retryable = false}))
                << id;
            EXPECT_TRUE(all_of<event::ModelSectionState>(kinds[id]).empty()) << id;
        }
        ASSERT_FALSE(kinds["request-3"].empty());
        EXPECT_TRUE(std::holds_alternative<event::Completed>(kinds["request-3"].back()));
        EXPECT_EQ(query("SELECT count(*) FROM track_cache WHERE stage = 'timing';"), "0\n");
    }
}

TEST_F(StudioMixProcess, AnExportOntoANodeThatIsNoRegularFileFailsAndLeavesIt) {
    store_track("voice-1");
    const fs::path out = scratch_.path() / "out";
    fs::create_directories(out);
    std::string input =
        framed(make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Mix}));
    std::vector<std::string> identities;
    std::uint64_t id = 2;
    for (const test_support::SpecialNode kind : test_support::kSpecialNodes) {
        const fs::path node = out / fmt::format("mix-{}.wav", id);
        test_support::make_special_node(node, kind);
        identities.push_back(test_support::node_identity(node));
        input += framed(make_request(id++, request::ExportMix{.destination = node.string()}));
    }
    const auto before = test_support::tree_listing(out);
    const auto r = serve(input);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto kinds = by_request(events_of(r.out));

    id = 2;
    for (const test_support::SpecialNode kind : test_support::kSpecialNodes) {
        const std::string_view kind_name = test_support::special_node_name(kind);
        const fs::path node = out / fmt::format("mix-{}.wav", id);
        const auto found = kinds.find(fmt::format("request-{}", id));
        ASSERT_NE(found, kinds.end()) << kind_name;
        const auto* failed = std::get_if<event::Failed>(&found->second.back());
        ASSERT_NE(failed, nullptr) << kind_name;
        EXPECT_EQ(failed->code, studio_protocol::FailureCode::Io) << kind_name;
        EXPECT_TRUE(failed->message.ends_with(fmt::format(": `{}` is not a regular file", node.string())))
            << kind_name << ": " << failed->message;
        EXPECT_EQ(test_support::node_identity(node), identities[id - 2]) << kind_name;
        ++id;
    }
    EXPECT_EQ(test_support::tree_listing(out), before);
}

TEST_F(StudioMixProcess, RegeneratedF0KeepsTheSelectionBeforeTheCursorAndIsPinned) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    store_track("voice-1");
    const auto first = serve(
        framed(make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::SelectedF0})));
    ASSERT_EQ(first.status, 0) << first.err;
    const auto first_events = events_of(first.out);
    ASSERT_FALSE(first_events.empty());
    const auto* selected = std::get_if<event::Completed>(&first_events.back().kind);
    ASSERT_NE(selected, nullptr) << first.err;
    const std::string base_id = selected->artifact_id.value_or("");
    base::FloatArray base_values;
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
        return framed(make_request(
            id, request::RegenerateF0{.track_id = "voice-1", .cursor_frame = cursor, .seed = seed}));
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
    EXPECT_EQ(store->decode_f32_cache(at_end).value_or(base::FloatArray{}), base_values);
    const auto regenerated = store->decode_f32_cache(from_start).value_or(base::FloatArray{});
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

TEST_F(StudioMixProcess, PanChangeGivesANewMixKeyFromTheCachedStem) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    ASSERT_TRUE(test_support::require_tool("b3sum"));
    store_track("voice-1");
    const std::string ensure_mix =
        framed(make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Mix}));
    const auto centred = serve(ensure_mix);
    ASSERT_EQ(centred.status, 0) << centred.err;
    auto first = by_request(events_of(centred.out))["request-1"];
    ASSERT_FALSE(first.empty());
    ASSERT_TRUE(std::holds_alternative<event::Completed>(first.back())) << centred.err;
    EXPECT_FALSE(all_of<event::PhraseProgress>(first).empty());
    const std::string centred_mix = std::get<event::Completed>(first.back()).artifact_id.value_or("");

    store_track("voice-1", "pan: 0.5,");
    const auto panned = serve(ensure_mix);
    ASSERT_EQ(panned.status, 0) << panned.err;
    auto second = by_request(events_of(panned.out))["request-1"];
    ASSERT_FALSE(second.empty());
    ASSERT_TRUE(std::holds_alternative<event::Completed>(second.back())) << panned.err;
    const std::string panned_mix = std::get<event::Completed>(second.back()).artifact_id.value_or("");
    EXPECT_NE(panned_mix, centred_mix);

    // Nothing is rendered again: the stem is a cache hit and no phrase runs.
    EXPECT_TRUE(all_of<event::PhraseProgress>(second).empty());
    bool stem_hit = false, mix_miss = false;
    for (const event::Cache& cache : all_of<event::Cache>(second)) {
        stem_hit |= cache.stage == Stage::Stem && cache.hit;
        mix_miss |= cache.stage == Stage::Mix && !cache.hit;
    }
    EXPECT_TRUE(stem_hit);
    EXPECT_TRUE(mix_miss);
    EXPECT_EQ(query("SELECT count(*) FROM audio_track WHERE role = 'stem';"), "1\n");

    const std::string stem_key = query("SELECT metadata_ron FROM audio_track WHERE role = 'stem';");
    ASSERT_FALSE(stem_key.empty());
    const std::string expected_key = test_support::b3sum(parts_stream(
        {"mix", "voice-1", stem_key.substr(0, stem_key.size() - 1), "1", "0.5", "false", "false"}));
    EXPECT_EQ(query("SELECT metadata_ron FROM audio_track WHERE audio_id = '" + panned_mix + "';"),
              expected_key + "\n");

    // Constant power at pan 0.5: cos 67.5° to the left, sin 67.5° to the right.
    auto store = project_store::ProjectStore::open(project_);
    ASSERT_TRUE(store.has_value());
    const std::string stem_id = query("SELECT audio_id FROM audio_track WHERE role = 'stem';");
    auto stem = store->audio(stem_id.substr(0, stem_id.size() - 1));
    auto mix = store->audio(panned_mix);
    ASSERT_TRUE(stem.has_value() && mix.has_value());
    ASSERT_EQ(mix->channels, 2u);
    ASSERT_EQ(mix->frames, stem->samples.size());
    constexpr double kLsb = 1.0 / 32767; // both are stored as 16-bit audio
    for (std::size_t i = 0; i < mix->frames; ++i) {
        ASSERT_NEAR(mix->samples[2 * i], stem->samples[i] * 0.38268343, kLsb) << "frame " << i;
        ASSERT_NEAR(mix->samples[2 * i + 1], stem->samples[i] * 0.92387953, kLsb) << "frame " << i;
    }
}

TEST_F(StudioMixProcess, MutedTrackIsRenderedAndMixedAsSilence) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    store_track("voice-1", "mute: true,");
    const auto r =
        serve(framed(make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Mix})));
    ASSERT_EQ(r.status, 0) << r.err;
    auto kinds = by_request(events_of(r.out))["request-1"];
    ASSERT_FALSE(kinds.empty());
    ASSERT_TRUE(std::holds_alternative<event::Completed>(kinds.back())) << r.err;
    const std::string mix_id = std::get<event::Completed>(kinds.back()).artifact_id.value_or("");

    auto store = project_store::ProjectStore::open(project_);
    ASSERT_TRUE(store.has_value());
    const std::string stem_id = query("SELECT audio_id FROM audio_track WHERE role = 'stem';");
    ASSERT_FALSE(stem_id.empty());
    auto stem = store->audio(stem_id.substr(0, stem_id.size() - 1));
    ASSERT_TRUE(stem.has_value()) << stem.error().message();
    EXPECT_TRUE(std::any_of(stem->samples.begin(), stem->samples.end(), [](float v) { return v != 0.0f; }));

    auto mix = store->audio(mix_id);
    ASSERT_TRUE(mix.has_value()) << mix.error().message();
    // The mixer leaves the muted track out: nothing to mix is no sound at all.
    EXPECT_EQ(mix->channels, 2u);
    EXPECT_EQ(mix->frames, 0u);
    EXPECT_TRUE(mix->samples.empty());
}

TEST_F(StudioMixProcess, PreviewTimesTheDefinitionAndPredictsPitchOnlyWhenAsked) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    std::string preview_id;
    {
        auto store = project_store::ProjectStore::open(project_);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        const std::string text = definition("voice-1");
        auto row = store->put_cache(
            {.track_id = "voice-1",
             .stage = "preview_definition",
             .cache_key = "preview:1",
             .origin = "velmora",
             .codec = "ron",
             .provenance_ron = "()",
             .payload = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())});
        ASSERT_TRUE(row.has_value()) << row.error().message();
        preview_id = row->artifact_id;
    }
    auto preview = [&](int n, bool pitch) {
        return framed(make_request(n, request::PreviewTimingPitch{.track_id = "voice-1",
                                                                  .definition_artifact_id = preview_id,
                                                                  .pitch = pitch}));
    };
    const auto r = serve(preview(1, false) + preview(2, true));
    ASSERT_EQ(r.status, 0) << r.err;
    auto kinds = by_request(events_of(r.out));

    const auto timing_only = all_of<event::ArtifactReady>(kinds["request-1"]);
    ASSERT_EQ(timing_only.size(), 1u) << r.err;
    EXPECT_EQ(timing_only[0].stage, Stage::Timing);
    EXPECT_FALSE(timing_only[0].stale);
    const std::string timing_id = timing_only[0].artifact_id;
    EXPECT_EQ(kinds["request-1"].back(),
              studio_protocol::EventKind(event::Completed{.artifact_id = timing_id}));

    const auto with_pitch = all_of<event::ArtifactReady>(kinds["request-2"]);
    ASSERT_EQ(with_pitch.size(), 2u) << r.err;
    EXPECT_EQ(with_pitch[0], (event::ArtifactReady{
                                 .track_id = "voice-1", .stage = Stage::Timing, .artifact_id = timing_id}));
    EXPECT_EQ(with_pitch[1].stage, Stage::SelectedF0);
    EXPECT_FALSE(with_pitch[1].stale);
    const std::string f0_id = with_pitch[1].artifact_id;
    EXPECT_EQ(kinds["request-2"].back(), studio_protocol::EventKind(event::Completed{.artifact_id = f0_id}));

    EXPECT_EQ(query("SELECT stage FROM track_cache WHERE artifact_id = '" + timing_id + "';"), "timing\n");
    EXPECT_EQ(query("SELECT stage FROM track_cache WHERE artifact_id = '" + f0_id + "';"), "selected_f0\n");
    // Previews render no audio.
    EXPECT_EQ(query("SELECT count(*) FROM audio_track;"), "0\n");
}

TEST_F(StudioMixProcess, KeepAliveReportsEachSectionKeyOnceInByteOrder) {
    store_track("voice-1");
    store_track("voice-2");
    const auto r =
        serve(framed(make_request(1, request::ModelKeepAlive{.models = {{"voice-2", std::nullopt},
                                                                        {"voice-1", std::nullopt},
                                                                        {"voice-2", std::nullopt}}})));
    ASSERT_EQ(r.status, 0) << r.err;
    auto kinds = by_request(events_of(r.out))["request-1"];
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), studio_protocol::EventKind(event::Completed{})) << r.err;
    const auto reports = all_of<event::ModelKeepAlive>(kinds);
    ASSERT_EQ(reports.size(), 1u);
    // Two tracks of one voice share their four sections' keys.
    const std::vector<std::string>& keys = reports[0].model_keys;
    ASSERT_EQ(keys.size(), 4u);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
    for (const std::string& key : keys) {
        EXPECT_EQ(key.size(), 64u) << key;
    }
    // Both tracks' sections were loaded.
    std::size_t loaded = 0;
    for (const auto& state : all_of<event::ModelSectionState>(kinds)) {
        loaded += state.state == studio_protocol::ModelSectionLifecycleState::Resident ? 1 : 0;
    }
    EXPECT_GE(loaded, 4u);
}

// The editor asks a fresh server to keep its voices' sections, the pitch
// section among them, always seeded. A voice folder whose p.bin is no model
// file fails that request with an error naming the file and the reason,
// before any of it is read, in the memory a 4 GiB machine has; the server
// serves on. (A sparse p.bin of 2 GiB is refused by its size as on the
// command line, after the bundle's fingerprint has hashed it.)
TEST_F(StudioMixProcess, APitchModelThatIsNoModelFileFailsItsRequestAndTheServerServesOn) {
    store_track("voice-1");
    const fs::path pitch = voice_ / "p.bin";
    for (const auto& c : engine::onnx::kit::no_model_files(false)) {
        SCOPED_TRACE(c.name);
        std::optional<test_support::PipeFeeder> feeder;
        engine::onnx::kit::put_no_model_file(c, pitch, feeder);
        test_support::RunOptions options{
            .input = framed(make_request(
                         1, request::ModelSectionsLoad{.models = {{
                                                           .track_id = "voice-1",
                                                           .definition_artifact_id = std::nullopt,
                                                           .sections = {studio_protocol::ModelSection::Pitch},
                                                       }}})) +
                     framed(make_request(
                         2, request::Handshake{.client_name = "velmora", .client_version = "0.1.0-beta.3"})),
            .extra_env = env()};
        options.time_limit = std::chrono::seconds(120);
        options.memory_limit = std::uint64_t{4} << 30;
        const auto r = test_support::run(argv(), options);
        ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
        auto kinds = by_request(events_of(r.out));
        ASSERT_FALSE(kinds["request-1"].empty());
        const auto* failed = std::get_if<event::Failed>(&kinds["request-1"].back());
        ASSERT_NE(failed, nullptr) << r.err.substr(0, 4000);
        EXPECT_EQ(failed->message,
                  fmt::format("failed to load pitch model {}: read model: {}", pitch.string(), c.reason));
        ASSERT_FALSE(kinds["request-2"].empty());
        EXPECT_TRUE(std::holds_alternative<event::Completed>(kinds["request-2"].back()));
    }
}

TEST_F(StudioMixProcess, CancelStopsALongRenderBeforeItsMelIsStored) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    store_track("voice-1", "", kLongTrack);
    test_support::Child child(argv(), env());
    studio_protocol::BufferedReader out(child.stdout_fd(), 8192, false);
    auto events = start_and_block(
        child, out, make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Mel}));
    ASSERT_TRUE(child.write_stdin(framed(make_request(2, request::CancelJob{.target_job_id = "job-1"}))));
    events = drain(child, out, std::move(events));

    auto kinds = by_request(events);
    ASSERT_FALSE(kinds["request-1"].empty());
    const auto* cancelled = std::get_if<event::Failed>(&kinds["request-1"].back());
    ASSERT_NE(cancelled, nullptr);
    EXPECT_EQ(cancelled->code, studio_protocol::FailureCode::Cancelled);
    EXPECT_EQ(cancelled->message, "render cancelled");
    EXPECT_TRUE(cancelled->retryable);
    EXPECT_TRUE(all_of<event::ArtifactReady>(kinds["request-1"]).empty());
    // The render had ended when the loop came to the CancelJob itself.
    EXPECT_EQ(kinds["request-2"],
              (std::vector<studio_protocol::EventKind>{
                  event::Accepted{}, event::Failed{.code = studio_protocol::FailureCode::Cancelled,
                                                   .message = "job `job-1` is not active",
                                                   .retryable = false}}));
    EXPECT_EQ(query("SELECT count(*) FROM track_cache WHERE stage = 'mel';"), "0\n");
}

// A peer that writes far ahead of a render the loop is stuck in: the reader
// queues kWaitingRequests requests, holds one more and then reads nothing, so
// the rest waits in the pipe and the writer is held back. A CancelJob among
// the requests read stops the render at once; one sent behind more waits with
// the rest, and the render ends normally. Once the editor reads again, every
// request is answered in order.
TEST_F(StudioMixProcess, RequestsWaitInThePipeBehindABusyLoopAndACancelReadInTimeStopsTheRender) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    store_track("voice-1", "", kLongTrack);
    using engine::studio::kWaitingRequests;
    for (const std::size_t ahead : {kWaitingRequests, kWaitingRequests + 1}) {
        SCOPED_TRACE(fmt::format("CancelJob behind {} requests", ahead));
        test_support::Child child(argv(), env());
        studio_protocol::BufferedReader out(child.stdout_fd(), 8192, false);
        auto events = start_and_block(
            child, out, make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Mel}));

        // Handshakes padded to 1 MiB, the CancelJob behind `ahead` of them,
        // then four more; `ends` holds where each frame ends.
        std::string bytes;
        std::vector<std::size_t> ends;
        int n = 2;
        auto add = [&](const std::string& framed_request) {
            bytes += framed_request;
            ends.push_back(bytes.size());
            ++n;
        };
        auto padded_hello = [&] {
            std::string payload = payload_of(make_request(
                n, request::Handshake{.client_name = "velmora", .client_version = "0.1.0-beta.3"}));
            payload.resize(1 << 20, 'Z');
            add(frame(payload));
        };
        for (std::size_t i = 0; i < ahead; ++i) {
            padded_hello();
        }
        const std::string cancel_id = "request-" + std::to_string(n);
        add(framed(make_request(n, request::CancelJob{.target_job_id = "job-1"})));
        for (int i = 0; i < 4; ++i) {
            padded_hello();
        }
        const std::string last_id = "request-" + std::to_string(n - 1);

        std::atomic<std::size_t> written{0};
        std::thread writer([&] {
            for (std::size_t at = 0; at < bytes.size();) {
                const ssize_t put = ::write(child.stdin_fd(), bytes.data() + at,
                                            std::min<std::size_t>(4096, bytes.size() - at));
                if (put <= 0) {
                    return;
                }
                at += static_cast<std::size_t>(put);
                written = at;
            }
        });
        // What the server has taken from the pipe: written, less what waits
        // (the count of written bytes, read second, may lag by one write).
        const auto consumed = [&] {
            int waiting = 0;
            EXPECT_EQ(::ioctl(child.stdin_fd(), FIONREAD, &waiting), 0);
            const std::size_t sent = written.load();
            return sent > static_cast<std::size_t>(waiting) ? sent - static_cast<std::size_t>(waiting) : 0;
        };
        const std::size_t taken = ends[kWaitingRequests];
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (consumed() < taken && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The frames the queue holds and the one in hand, and at most the
        // reader's 8 KiB buffer beyond them.
        EXPECT_GE(consumed(), taken);
        EXPECT_LE(consumed(), taken + 8192);
        EXPECT_LT(written.load(), bytes.size());

        // The editor reads again: everything is answered. (A server that died
        // ends the output, and the writer's next write fails.)
        bool answered = false;
        while (!answered) {
            auto e = engine::studio::testing::read_event(out);
            if (!e) {
                break;
            }
            answered = e->request_id == last_id && std::holds_alternative<event::Completed>(e->kind);
            events.push_back(std::move(*e));
        }
        writer.join();
        ASSERT_TRUE(answered);
        EXPECT_EQ(written.load(), bytes.size());
        events = drain(child, out, std::move(events));

        std::vector<std::string> order;
        for (const Event& e : events) {
            if (order.empty() || order.back() != e.request_id) {
                order.push_back(e.request_id);
            }
        }
        std::vector<std::string> expected_order;
        for (int i = 1; i < n; ++i) {
            expected_order.push_back("request-" + std::to_string(i));
        }
        EXPECT_EQ(order, expected_order);
        auto kinds = by_request(events);
        ASSERT_FALSE(kinds["request-1"].empty());
        if (ahead == kWaitingRequests) {
            EXPECT_EQ(kinds["request-1"].back(), studio_protocol::EventKind(event::Failed{
                                                     .code = studio_protocol::FailureCode::Cancelled,
                                                     .message = "render cancelled",
                                                     .retryable = true}));
            EXPECT_EQ(query("SELECT count(*) FROM track_cache WHERE stage = 'mel';"), "0\n");
        } else {
            EXPECT_TRUE(std::holds_alternative<event::Completed>(kinds["request-1"].back()));
            EXPECT_EQ(query("SELECT count(*) FROM track_cache WHERE stage = 'mel';"), "1\n");
        }
        EXPECT_EQ(kinds[cancel_id],
                  (std::vector<studio_protocol::EventKind>{
                      event::Accepted{}, event::Failed{.code = studio_protocol::FailureCode::Cancelled,
                                                       .message = "job `job-1` is not active",
                                                       .retryable = false}}));
        for (const auto& [id, answered] : kinds) {
            if (id != "request-1" && id != cancel_id) {
                ASSERT_EQ(answered.size(), 3u) << id;
                EXPECT_TRUE(std::holds_alternative<event::HandshakeReady>(answered[1])) << id;
            }
        }
    }
}

// A seeded voice renders to the same bytes whatever the engine child rendered
// before. Voices A and B of one singer share resident sections, as in a bake;
// A is rendered, then B, then A again (its rows deleted, so that every stage
// runs again), and A in a fresh child: each time the same stage rows (keys and
// payloads: timing, both F0s, mel) and the same stem (key and audio).
TEST_F(StudioMixProcess, SeededVoiceRendersTheSameInAWarmChildAsInAFreshOne) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    ASSERT_TRUE(test_support::require_tool("b3sum"));
    store_track("voice-a");
    store_track("voice-b", "", 3);
    using studio_protocol::ModelSection;
    const std::vector<ModelSection> all = {ModelSection::Timing, ModelSection::Pitch, ModelSection::Acoustic,
                                           ModelSection::Vocoder};
    const Request keep =
        make_request(1, request::ModelSectionsKeepAlive{
                            .models = {{"voice-a", std::nullopt, all}, {"voice-b", std::nullopt, all}}});
    const auto stem = [](int n, const char* track) {
        return make_request(n, request::EnsureStage{.track_id = track, .stage = Stage::Stem});
    };
    const auto completed = [](const std::vector<studio_protocol::EventKind>& kinds) {
        return !kinds.empty() && std::holds_alternative<event::Completed>(kinds.back());
    };
    // voice-a's rows, "{stage} {key} {digest of the payload}", and its stem's.
    const auto rendered = [&] {
        std::istringstream rows(
            query("SELECT stage || ' ' || cache_key || ' ' || hex(payload) FROM track_cache "
                  "WHERE track_id = 'voice-a' UNION ALL SELECT 'stem ' || metadata_ron || ' ' "
                  "|| hex(flac) FROM audio_track WHERE track_id = 'voice-a' ORDER BY 1;"));
        std::vector<std::string> digests;
        for (std::string row; std::getline(rows, row);) {
            const std::size_t payload = row.rfind(' ') + 1;
            digests.push_back(row.substr(0, payload) + test_support::b3sum(row.substr(payload)));
        }
        return digests;
    };
    const auto forget_a = [&] {
        const auto deleted =
            test_support::sqlite3(project_, "PRAGMA busy_timeout = 5000; "
                                            "DELETE FROM track_cache WHERE track_id = 'voice-a'; "
                                            "DELETE FROM audio_track WHERE track_id = 'voice-a';");
        ASSERT_EQ(deleted.status, 0) << deleted.err;
    };
    const auto close = [](test_support::Child& child, studio_protocol::BufferedReader& out) {
        child.close_stdin();
        while (engine::studio::testing::read_event(out)) {
        }
        EXPECT_EQ(child.wait(), 0);
    };

    std::vector<std::string> first, again, fresh;
    {
        test_support::Child child(argv(), env());
        studio_protocol::BufferedReader out(child.stdout_fd(), 8192, false);
        const auto kept = answer(child, out, keep);
        ASSERT_TRUE(completed(kept));
        // The two voices share four sections, loaded once; the renders load none.
        EXPECT_EQ(all_of<event::SingerLoading>(kept).size(), 4u);
        const auto a = answer(child, out, stem(2, "voice-a"));
        ASSERT_TRUE(completed(a));
        EXPECT_TRUE(all_of<event::SingerLoading>(a).empty());
        first = rendered();
        ASSERT_TRUE(completed(answer(child, out, stem(3, "voice-b"))));
        forget_a();
        ASSERT_EQ(rendered(), std::vector<std::string>{});
        ASSERT_TRUE(completed(answer(child, out, stem(4, "voice-a"))));
        again = rendered();
        close(child, out);
    }
    forget_a();
    {
        test_support::Child child(argv(), env());
        studio_protocol::BufferedReader out(child.stdout_fd(), 8192, false);
        ASSERT_TRUE(completed(answer(child, out, keep)));
        ASSERT_TRUE(completed(answer(child, out, stem(2, "voice-a"))));
        fresh = rendered();
        close(child, out);
    }
    std::vector<std::string> stages;
    for (const std::string& row : first) {
        stages.push_back(row.substr(0, row.find(' ')));
    }
    EXPECT_EQ(stages, (std::vector<std::string>{"engine_score", "mel", "phone_plan", "predicted_f0",
                                                "selected_f0", "stem", "timing"}));
    EXPECT_EQ(again, first);
    EXPECT_EQ(fresh, first);
}

TEST_F(StudioMixProcess, RevisionChangedDuringARenderKeepsTheArtifactAndMarksItStale) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    store_track("voice-1", "", kLongTrack);
    test_support::Child child(argv(), env());
    studio_protocol::BufferedReader out(child.stdout_fd(), 8192, false);
    auto events = start_and_block(
        child, out, make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Mel}));
    // The editor saves meanwhile.
    const auto saved = test_support::sqlite3(
        project_,
        "PRAGMA busy_timeout = 5000; UPDATE metadata SET value = '1' WHERE key = 'project_revision';");
    ASSERT_EQ(saved.status, 0) << saved.err;
    events = drain(child, out, std::move(events));

    auto kinds = by_request(events)["request-1"];
    ASSERT_GE(kinds.size(), 2u);
    const auto* ready = std::get_if<event::ArtifactReady>(&kinds[kinds.size() - 2]);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->stage, Stage::Mel);
    EXPECT_TRUE(ready->stale);
    EXPECT_EQ(kinds.back(), studio_protocol::EventKind(event::Failed{
                                .code = studio_protocol::FailureCode::StaleRevision,
                                .message = "project revision changed while the request was running",
                                .retryable = true}));
    // The artifact stays: it is addressed by its inputs.
    EXPECT_EQ(query("SELECT stage FROM track_cache WHERE artifact_id = '" + ready->artifact_id + "';"),
              "mel\n");
}

// A cancel that comes while the server is deep in one piece of work: a model
// run of tens of seconds (the voice's t.bin or s.bin swapped for a variant
// that loops millions of times before its output), or the hashing of a voice
// folder that holds a large sparse file. The job ends with Cancelled without
// finishing that piece: no metric of the run, no stage looked up after the
// fingerprint, no hash stored.
class StudioCancelProcess : public StudioMixProcess {
protected:
    struct Cancelled {
        std::vector<Event> events;
        std::chrono::milliseconds honoured_after{0};
    };

    // Sends `request` as job-1, reads its events up to the first for which
    // `reached` holds, sends CancelJob for job-1 and reads the rest. With
    // `busy`, the cancel waits after that event until the child has spent
    // a quarter of a second of processor time: a model run is under way
    // (the server idles between the event and the run).
    Cancelled cancel_when(const Request& request, const std::function<bool(const Event&)>& reached,
                          bool busy = false) const {
        test_support::Child child(argv(), env());
        studio_protocol::BufferedReader out(child.stdout_fd(), 8192, false);
        Cancelled result;
        EXPECT_TRUE(child.write_stdin(framed(request)));
        while (auto e = engine::studio::testing::read_event(out)) {
            result.events.push_back(*e);
            if (reached(*e)) {
                break;
            }
        }
        if (busy) {
            const double from = cpu_seconds(child.pid());
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (cpu_seconds(child.pid()) - from < 0.25 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        const auto sent = std::chrono::steady_clock::now();
        EXPECT_TRUE(child.write_stdin(framed(make_request(2, request::CancelJob{.target_job_id = "job-1"}))));
        child.close_stdin();
        while (auto e = engine::studio::testing::read_event(out)) {
            if (e->request_id == "request-1" && std::holds_alternative<event::Failed>(e->kind)) {
                result.honoured_after = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - sent);
            }
            result.events.push_back(std::move(*e));
        }
        EXPECT_EQ(child.wait(), 0);
        return result;
    }

    static void expect_cancelled(std::map<std::string, std::vector<studio_protocol::EventKind>>& kinds,
                                 const std::string& message) {
        ASSERT_FALSE(kinds["request-1"].empty());
        EXPECT_EQ(kinds["request-1"].back(),
                  studio_protocol::EventKind(event::Failed{.code = studio_protocol::FailureCode::Cancelled,
                                                           .message = message,
                                                           .retryable = true}));
        EXPECT_EQ(kinds["request-2"],
                  (std::vector<studio_protocol::EventKind>{
                      event::Accepted{}, event::Failed{.code = studio_protocol::FailureCode::Cancelled,
                                                       .message = "job `job-1` is not active",
                                                       .retryable = false}}));
    }
};

TEST_F(StudioCancelProcess, CancelStopsAModelRunThatIsGoingOn) {
    struct Case {
        const char* slow_model; // the variant in place of the voice's own file
        const char* voice_file;
        Stage stage;
        studio_protocol::InferenceProcess process;
        // The last event before the slow run starts.
        std::function<bool(const Event&)> run_starts;
    };
    const Case cases[] = {
        {"t_slow.bin", "t.bin", Stage::Timing, studio_protocol::InferenceProcess::Timing,
         [](const Event& e) {
             const auto* state = std::get_if<event::ModelSectionState>(&e.kind);
             return state != nullptr && state->section == studio_protocol::ModelSection::Timing &&
                    state->state == studio_protocol::ModelSectionLifecycleState::Resident;
         }},
        {"s_slow.bin", "s.bin", Stage::Mel, studio_protocol::InferenceProcess::Mel,
         [](const Event& e) {
             const auto* phrase = std::get_if<event::PhraseProgress>(&e.kind);
             return phrase != nullptr && phrase->stage == Stage::Mel;
         }},
    };
    store_track("voice-1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slow_model);
        fs::copy_file(engine::onnx::kit::variant(c.slow_model), voice_ / c.voice_file,
                      fs::copy_options::overwrite_existing);
        const Cancelled run =
            cancel_when(make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = c.stage}),
                        c.run_starts, true);
        auto kinds = by_request(run.events);
        expect_cancelled(kinds, "render cancelled");
        // The run did not come to its end.
        for (const auto& metric : all_of<event::InferenceMetric>(kinds["request-1"])) {
            EXPECT_NE(metric.process, c.process) << "the slow run finished";
        }
        std::cout << c.slow_model << ": cancel honoured after " << run.honoured_after.count() << " ms\n";
        fs::copy_file(engine::onnx::kit::voice_dir() / c.voice_file, voice_ / c.voice_file,
                      fs::copy_options::overwrite_existing);
    }
}

TEST_F(StudioCancelProcess, CancelStopsTheHashingOfALargeFileInTheVoiceFolder) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    store_track("voice-1");
    // Sparse: no room on disk, but every byte is read and hashed (minutes in
    // the sanitized build).
    std::ofstream(voice_ / "extra.bin").close();
    fs::resize_file(voice_ / "extra.bin", std::uint64_t{2} << 30);
    const Cancelled run = cancel_when(
        make_request(1, request::EnsureStage{.track_id = "voice-1", .stage = Stage::Timing}),
        [](const Event& e) {
            const auto* progress = std::get_if<event::StageProgress>(&e.kind);
            return progress != nullptr && progress->stage == Stage::EngineScore && progress->fraction == 1.0f;
        });
    auto kinds = by_request(run.events);
    expect_cancelled(kinds, "job cancelled");
    // The fingerprint never came to an end: no stage after it was looked up,
    // and no file's hash was kept.
    for (const auto& cache : all_of<event::Cache>(kinds["request-1"])) {
        EXPECT_NE(cache.stage, Stage::Timing);
    }
    EXPECT_EQ(query("SELECT count(*) FROM singer_file_hash;"), "0\n");
    std::cout << "hashing: cancel honoured after " << run.honoured_after.count() << " ms\n";
}

} // namespace
