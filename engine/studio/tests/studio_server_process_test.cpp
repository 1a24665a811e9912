// The studio server as the editor meets it: the built `quillstone studio
// --stdio --project PATH` as a child on real pipes, frames written to its
// standard input, the event frames of its standard output decoded, its JSON
// log lines read from standard error, and the project file read with sqlite3.
#include "engine/studio/tests/studio_wire.h"

#include "project_store/project_store.h"
#include "project_store/tests/hostile_schemas.h"
#include "studio_protocol/framing.h"
#include "studio_protocol/protocol_error.h"
#include "studio_protocol/records.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <csignal>

#include <cstdint>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::FailureCode;
using studio_protocol::Request;

// The build passes its output directory in as a macro, so the tests start the program of this
// build tree and not one found on the search path. Wrapping the macro in std::string makes the + a
// string concatenation.
const std::string kBinary = std::string(VELMORA_BINARY_DIR) + "/bin/quillstone";

using engine::studio::testing::big_endian;
using engine::studio::testing::events_of;
using engine::studio::testing::frame;
using engine::studio::testing::framed;
using engine::studio::testing::payload_of;

using engine::studio::testing::make_request;

// A handshake the engine accepts, used wherever a test needs a request that succeeds. It yields
// three events (Accepted, HandshakeReady, Completed), and the event counts in the tests below
// build on that. The name and version must match what the engine requires exactly, so a version
// change has to reach this line and the literals in the tests together.
Request hello(int n) {
    return make_request(n, request::Handshake{.client_name = "velmora", .client_version = "0.1.0-beta.3"});
}

// The events of one request id, in order.
std::vector<studio_protocol::EventKind> of(const std::vector<Event>& events, const std::string& request_id) {
    // Only the kinds are kept, as copies: job id and revision have to be checked on the events
    // themselves. A pointer from std::get_if into the returned vector is good as long as the
    // caller keeps that vector.
    std::vector<studio_protocol::EventKind> kinds;
    for (const Event& e : events) {
        if (e.request_id == request_id) {
            kinds.push_back(e.kind);
        }
    }
    return kinds;
}

std::vector<nlohmann::json> log_lines(const std::string& err) {
    std::vector<nlohmann::json> lines;
    std::istringstream stream(err);
    for (std::string line; std::getline(stream, line);) {
        // Standard error can also carry plain text, such as the "Error: ... Caused by:" report of
        // a failed start, so lines without an opening brace are skipped. A line that has the brace
        // but is not valid JSON makes parse throw, which fails the test.
        if (line.starts_with("{")) {
            lines.push_back(nlohmann::json::parse(line));
        }
    }
    return lines;
}

// Returns the first line with that message, or null when there is none. The result points into the
// given vector, so a caller that reads fields through it must keep the vector in a variable of its
// own. Each line looked at needs both keys, because operator[] on a const json cannot insert a
// missing one.
const nlohmann::json* find_log(const std::vector<nlohmann::json>& lines, const std::string& message) {
    for (const auto& line : lines) {
        if (line["fields"]["message"] == message) {
            return &line;
        }
    }
    return nullptr;
}

// The event expected when no request could be read from the input. With no request to take ids
// from, both ids are the fixed word "malformed" and the revision is 0. Tests compare the whole
// event, so a wrong id or retry flag fails as surely as a wrong text.
Event malformed(const std::string& message) {
    return {.request_id = "malformed",
            .job_id = "malformed",
            .revision = 0,
            .kind =
                event::Failed{.code = FailureCode::MalformedRequest, .message = message, .retryable = false}};
}

// googletest builds a new fixture object for each test, so each has its own scratch folder and
// project path and none sees another's rows. A test may first fill the project through the store
// or sqlite3, then runs the child to its end and judges exit status, frames, log and file.
class StudioServerProcess : public testing::Test {
protected:
    // Writing to a server that has stopped reading is an error, not a signal.
    void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }

    // The portable folder lies inside the scratch folder, so the child's data goes away with it.
    // The debug level is needed because "studio request received" is logged at DEBUG, and NO_COLOR
    // keeps escape codes out of the error text that tests compare literally.
    std::vector<std::string> env() const {
        return {"VELMORA_PORTABLE_DIR=" + (scratch_.path() / "data").string(), "VELMORA_LOG=debug",
                "NO_COLOR=1", "QUILLSTONE_ORT_LIB=" + std::string(VELMORA_ORT_LIBRARY),
                "QUILLSTONE_MODEL_DIR="};
    }
    // The JSON log format is what lets log_lines parse the child's standard error. The project
    // path comes last and need not exist yet.
    std::vector<std::string> argv(const fs::path& project) const {
        return {kBinary, "--log-format", "json", "studio", "--stdio", "--project", project.string()};
    }

    // Hands over the whole input at once and returns when the child has exited. Requests are
    // therefore queued together, and the output is judged only when complete.
    test_support::RunResult serve(const std::string& input) const { return serve_at(project_, input); }
    test_support::RunResult serve_at(const fs::path& project, const std::string& input) const {
        return test_support::run(argv(project), {.input = input, .extra_env = env(), .working_dir = {}});
    }

    // Asks the sqlite3 tool and not the store, so the check does not lean on the code under test.
    // The tool ends its row with a newline, hence comparisons with "3\n". Tests that call this
    // require the tool first.
    std::string schema_version(const fs::path& project) const {
        return test_support::sqlite3(project, "SELECT value FROM metadata WHERE key = 'schema_version';").out;
    }

    // Must stay declared before project_: members are initialised in declaration order, and the
    // project path is built from this folder's path.
    test_support::TempDir scratch_{"studio-server"};
    // Only a path. The file appears when the child or a test's own store opens it, or when a test
    // creates it with sqlite3.
    fs::path project_ = scratch_.path() / "workspace.velmora";
};

// Input that ends before a frame has begun is a normal stop, unlike the end inside a frame tested
// further down. The schema version shows that the project is created on opening, without waiting
// for a first request.
TEST_F(StudioServerProcess, EmptyInputStopsQuietlyWithTheProjectReady) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    const auto r = serve("");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(schema_version(project_), "3\n");
    EXPECT_EQ(find_log(log_lines(r.err), "CLI command failed"), nullptr) << r.err;
}

TEST_F(StudioServerProcess, ProjectInMissingFolderIsCreatedAndServed) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    // Neither "autosave" nor "unsaved" exists beforehand, so two levels of folders have to be made
    // along with the file.
    const fs::path project = scratch_.path() / "autosave" / "unsaved" / "new.velmora";
    const auto r = serve_at(project, framed(hello(1)));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(schema_version(project), "3\n");
    const auto events = events_of(r.out);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].kind, studio_protocol::EventKind(event::Accepted{}));
}

// Three handshakes go down one connection: a good one, one with an older version, and one whose
// name differs only in the case of its first letter. The third is still answered after the second
// fails, so a refusal does not end the session.
TEST_F(StudioServerProcess, HandshakeAdmitsOnlyThisEditorVersion) {
    const std::string input =
        framed(hello(1)) +
        framed(
            make_request(2, request::Handshake{.client_name = "velmora", .client_version = "0.1.0-beta.2"})) +
        framed(
            make_request(3, request::Handshake{.client_name = "Velmora", .client_version = "0.1.0-beta.3"}));
    const auto r = serve(input);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto events = events_of(r.out);
    // Three events for the accepted handshake and two (Accepted, Failed) for each refused one: 3 +
    // 2 + 2 = 7.
    ASSERT_EQ(events.size(), 7u);
    for (const Event& e : events) {
        EXPECT_EQ(e.protocol, "quillstone.studio/v1");
        // Cutting "request-" off the request id leaves its number, so the events of request-2 must
        // carry job-2. This holds for refused requests too.
        EXPECT_EQ(e.job_id, "job-" + e.request_id.substr(std::string("request-").size()));
    }

    const auto admitted = of(events, "request-1");
    ASSERT_EQ(admitted.size(), 3u);
    EXPECT_EQ(admitted[0], studio_protocol::EventKind(event::Accepted{}));
    const auto* ready = std::get_if<event::HandshakeReady>(&admitted[1]);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->engine_version, "0.1.0-beta.3");
    std::vector<std::string> names;
    for (const auto& capability : ready->capabilities) {
        names.push_back(capability.name);
    }
    // Vector equality checks the order as well as the names, so a capability added, dropped or
    // moved on the server side has to be changed here too.
    EXPECT_EQ(names,
              (std::vector<std::string>{"cpu_workers", "provider", "timing_provider", "pitch_provider",
                                        "pitch_seed", "melspec_provider", "vocoder_provider",
                                        "pitch_influence_enabled", "pitch_influence_amount", "gain", "pan"}));
    EXPECT_EQ(admitted[2], studio_protocol::EventKind(event::Completed{}));

    struct Refused {
        const char* request_id;
        const char* message;
    };
    for (const Refused& refused :
         {Refused{"request-2",
                  "incompatible studio client `velmora` 0.1.0-beta.2; engine requires velmora 0.1.0-beta.3"},
          Refused{
              "request-3",
              "incompatible studio client `Velmora` 0.1.0-beta.3; engine requires velmora 0.1.0-beta.3"}}) {
        // Accepted means only that the request was taken, not that it will succeed: the version
        // check comes afterwards and its failure is the second and last event.
        const auto kinds = of(events, refused.request_id);
        ASSERT_EQ(kinds.size(), 2u) << refused.request_id;
        EXPECT_EQ(kinds[0], studio_protocol::EventKind(event::Accepted{}));
        EXPECT_EQ(kinds[1], studio_protocol::EventKind(event::Failed{.code = FailureCode::ProtocolMismatch,
                                                                     .message = refused.message,
                                                                     .retryable = false}));
    }

    // Each request is logged when taken and, with its outcome, when handled.
    const auto lines = log_lines(r.err);
    // find_log gives the first match, and requests are handled in the order sent, so this is the
    // line of request-1.
    const auto* received = find_log(lines, "studio request received");
    ASSERT_NE(received, nullptr) << r.err;
    EXPECT_EQ((*received)["level"], "DEBUG");
    EXPECT_EQ((*received)["target"], "quillstone::studio");
    EXPECT_EQ((*received)["fields"]["request_id"], "request-1");
    EXPECT_EQ((*received)["fields"]["revision"], 0);
    // Only the start of the kind text is checked, which leaves the rest of its wording free to
    // change.
    EXPECT_TRUE((*received)["fields"]["kind"].get<std::string>().starts_with("Handshake")) << *received;
    const auto* completed = find_log(lines, "studio request handled");
    ASSERT_NE(completed, nullptr) << r.err;
    EXPECT_EQ((*completed)["level"], "INFO");
    EXPECT_EQ((*completed)["fields"]["outcome"], "Completed");
    // A failed request's line carries the failure's own `message` field,
    // which a JSON reader keeps in place of the event's message.
    const nlohmann::json* failed = nullptr;
    for (const auto& line : lines) {
        // Lines without an outcome, such as those for received requests, give the empty default
        // here and are passed over. The search stops at the first failure, which is request-2, the
        // earlier of the two refused.
        if (line["fields"].value("outcome", "") == "Failed") {
            failed = &line;
            break;
        }
    }
    ASSERT_NE(failed, nullptr) << r.err;
    EXPECT_EQ((*failed)["fields"]["request_id"], "request-2");
    EXPECT_EQ((*failed)["fields"]["code"], "ProtocolMismatch");
    EXPECT_EQ((*failed)["fields"]["retryable"], false);
    EXPECT_EQ((*failed)["fields"]["message"],
              "incompatible studio client `velmora` 0.1.0-beta.2; engine requires velmora 0.1.0-beta.3");
}

TEST_F(StudioServerProcess, InputEndingInsideAFrameIsAnsweredOnceAfterEarlierRequests) {
    // The expected text comes from the protocol library itself, so this test checks that the
    // server sends that error and not how it is worded.
    const std::string text = studio_protocol::ProtocolError::truncated_frame().message();
    struct Case {
        const char* name;
        std::string tail;
    };
    // The explicit length 2 is needed because a string built from the bare literal would stop at
    // its first zero byte and be empty. In the second case the prefix promises 40 payload bytes
    // and only 12 follow.
    for (const Case& c : {Case{"inside the length prefix", std::string("\0\0", 2)},
                          Case{"inside the payload", big_endian(40) + std::string(12, 'x')}}) {
        const auto r = serve(framed(hello(1)) + c.tail);
        EXPECT_EQ(r.status, 0) << c.name << "\n" << r.err;
        const auto events = events_of(r.out);
        // Three events answer the complete handshake and one reports the cut frame. The count of
        // equal events below pins that report to exactly one.
        ASSERT_EQ(events.size(), 4u) << c.name;
        EXPECT_EQ(of(events, "request-1").size(), 3u) << c.name;
        EXPECT_EQ(std::count(events.begin(), events.end(), malformed(text)), 1) << c.name;
    }
}

TEST_F(StudioServerProcess, LengthAboveSixteenMebibytesStopsReadingAndExactlySixteenIsServed) {
    // 16777217: refused with nothing more read, so the handshake behind it is
    // never seen.
    const auto refused = serve(big_endian(16777217) + framed(hello(1)));
    EXPECT_EQ(refused.status, 0) << refused.err;
    const auto refused_events = events_of(refused.out);
    // The refusal is still written as an event and the exit status is still 0: a bad frame ends
    // the session but is not a failure of the command.
    ASSERT_EQ(refused_events.size(), 1u);
    EXPECT_EQ(refused_events[0],
              malformed(studio_protocol::ProtocolError::frame_too_large(16777217).message()));

    // A handshake padded to exactly 16777216 bytes: read, decoded, served.
    std::string padded = payload_of(hello(2));
    // The filler goes behind a complete handshake, so the decoder must take the request from the
    // front and accept the bytes left over. The frame then sits exactly on the limit and has to
    // pass.
    padded.resize(16777216, '\x5a');
    const auto served = serve(frame(padded));
    EXPECT_EQ(served.status, 0) << served.err;
    const auto events = events_of(served.out);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].request_id, "request-2");
    EXPECT_TRUE(std::holds_alternative<event::HandshakeReady>(events[1].kind));
    EXPECT_EQ(events[2].kind, studio_protocol::EventKind(event::Completed{}));
}

TEST_F(StudioServerProcess, PayloadThatDoesNotDecodeIsAnsweredAndTheNextFrameRead) {
    // Kind index 13 (one past ModelSectionsKeepAlive), then a valid request.
    std::string bad = payload_of(make_request(1, request::Shutdown{}));
    // Shutdown has no fields, so the last four bytes of its payload are the kind index. It is
    // written low byte first, 0d 00 00 00 for 13, and the length 4 keeps the zero bytes in the
    // string.
    bad.replace(bad.size() - 4, 4, std::string("\x0d\0\0\0", 4));
    const auto r = serve(frame(bad) + framed(hello(2)));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto events = events_of(r.out);
    // One failure for the bad payload and three events for the handshake. The frame's length was
    // right, so the server knows where the next frame starts and can go on, unlike after an
    // oversized length.
    ASSERT_EQ(events.size(), 4u);
    // The request id bytes in this payload are intact, yet the answer uses the fixed id: nothing
    // is salvaged from a payload that fails to decode.
    EXPECT_EQ(events[0].request_id, "malformed");
    const auto* failed = std::get_if<event::Failed>(&events[0].kind);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->code, FailureCode::MalformedRequest);
    EXPECT_FALSE(failed->retryable);
    // Valid indexes run from 0 to 12. Only this part of the decoder's text is matched, so the
    // words around it may change.
    EXPECT_NE(failed->message.find("variant index 0 <= i < 13"), std::string::npos) << failed->message;
    EXPECT_EQ(of(events, "request-2").size(), 3u);
}

TEST_F(StudioServerProcess, CancelOfAJobThatIsNotRunningIsRefused) {
    const auto r = serve(framed(make_request(4, request::CancelJob{.target_job_id = "job-77"})));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto events = events_of(r.out);
    // The request is accepted as a message before its target is looked up, so even a cancel that
    // finds no job gives two events. No job-77 was ever sent on this connection.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, studio_protocol::EventKind(event::Accepted{}));
    EXPECT_EQ(events[1].kind,
              studio_protocol::EventKind(event::Failed{.code = FailureCode::Cancelled,
                                                       .message = "job `job-77` is not active",
                                                       .retryable = false}));
    // CancelJob is answered by the loop, not logged as handled.
    EXPECT_EQ(find_log(log_lines(r.err), "studio request handled"), nullptr) << r.err;
}

// All three frames are in the input before the server starts. The two handshakes get no event at
// all, not even a failure, so a client must not wait for answers to anything it sent after a
// shutdown.
TEST_F(StudioServerProcess, ShutdownDropsTheRequestsQueuedBehindIt) {
    const auto r = serve(framed(make_request(1, request::Shutdown{})) + framed(hello(2)) + framed(hello(3)));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto events = events_of(r.out);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, studio_protocol::EventKind(event::Accepted{}));
    EXPECT_EQ(events[1].kind, studio_protocol::EventKind(event::Completed{}));
    EXPECT_EQ(events[1].request_id, "request-1");
}

TEST_F(StudioServerProcess, RequestStagedAtAnotherRevisionIsStale) {
    // The request claims revision 5, which a newly created project is not at.
    const auto r =
        serve(framed(make_request(1, request::EnsureStage{.track_id = "voice-1"}, /*revision=*/5)));
    EXPECT_EQ(r.status, 0) << r.err;
    const auto events = events_of(r.out);
    ASSERT_EQ(events.size(), 2u);
    // The failure repeats the revision the request was sent with, so the client can tell which
    // state of the project the answer belongs to.
    EXPECT_EQ(events[1].revision, 5u);
    // This is the one failure in these tests that is expected to be retryable: the request itself
    // is sound and only its revision is out of step.
    EXPECT_EQ(events[1].kind, studio_protocol::EventKind(event::Failed{
                                  .code = FailureCode::StaleRevision,
                                  .message = "project revision changed while the request was running",
                                  .retryable = true}));
}

TEST_F(StudioServerProcess, DescribeArtifactNamesStageCodecAndProvenance) {
    // Declared outside the block so that the ids outlive the store. The block closes the store
    // before the child opens the same file.
    std::string labels_id, preview_id, stem_id, reference_id;
    {
        auto store = project_store::ProjectStore::open(project_);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        const std::string text = "0 50000 sil";
        // The span only views the bytes of text, so text has to stay alive through both put_cache
        // calls.
        const std::span payload(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        auto labels = store->put_cache({.track_id = "voice-1",
                                        .stage = "labels",
                                        .cache_key = "labels:1",
                                        .origin = "velmora",
                                        .codec = "utf8",
                                        .provenance_ron = "(parents:[],engine_version:\"0.1.0-beta.3\",)",
                                        .payload = payload});
        ASSERT_TRUE(labels.has_value()) << labels.error().message();
        labels_id = labels->artifact_id;
        // A stage the store accepts but the protocol has no name for. The row is stored without
        // trouble and the refusal comes only when it is described.
        auto preview = store->put_cache({.track_id = "voice-1",
                                         .stage = "preview_definition",
                                         .cache_key = "p:1",
                                         .origin = "velmora",
                                         .codec = "ron",
                                         .provenance_ron = "()",
                                         .payload = payload});
        ASSERT_TRUE(preview.has_value());
        preview_id = preview->artifact_id;
        // 480 frames are a hundredth of a second at 48000 Hz, enough for a valid row.
        const std::vector<float> samples(480, 0.25f);
        auto stem =
            store->put_audio("voice-1", project_store::AudioRole::Stem, 48000, 1, "stem-key", samples);
        ASSERT_TRUE(stem.has_value()) << stem.error().message();
        stem_id = *stem;
        auto reference =
            store->put_audio("voice-1", project_store::AudioRole::Reference, 44100, 1, "(gain:1.0)", samples);
        ASSERT_TRUE(reference.has_value()) << reference.error().message();
        reference_id = *reference;
    }
    // The five requests cover two rows that can be described, a reference recording, a stage
    // unknown to the protocol, and an id that is in no table.
    const std::string input =
        framed(make_request(1, request::DescribeArtifact{.artifact_id = labels_id})) +
        framed(make_request(2, request::DescribeArtifact{.artifact_id = stem_id})) +
        framed(make_request(3, request::DescribeArtifact{.artifact_id = reference_id})) +
        framed(make_request(4, request::DescribeArtifact{.artifact_id = preview_id})) +
        framed(make_request(5, request::DescribeArtifact{.artifact_id = "0123abcd"}));
    const auto r = serve(input);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto events = events_of(r.out);

    const auto labels = of(events, "request-1");
    ASSERT_EQ(labels.size(), 3u);
    // The stored stage "labels" is reported as PhonePlan, while codec and provenance come back
    // exactly as stored.
    EXPECT_EQ(labels[1], studio_protocol::EventKind(event::ArtifactDescription{
                             .artifact_id = labels_id,
                             .track_id = "voice-1",
                             .stage = studio_protocol::Stage::PhonePlan,
                             .codec = "utf8",
                             .provenance_text = "(parents:[],engine_version:\"0.1.0-beta.3\",)"}));
    // Unlike the Completed of a handshake, this one names the artifact it was about.
    EXPECT_EQ(labels[2], studio_protocol::EventKind(event::Completed{.artifact_id = labels_id}));

    const auto stem = of(events, "request-2");
    ASSERT_EQ(stem.size(), 3u);
    // put_audio is given no codec or provenance text: the codec is reported as flac, and the key
    // passed when storing comes back as the provenance.
    EXPECT_EQ(stem[1],
              studio_protocol::EventKind(event::ArtifactDescription{.artifact_id = stem_id,
                                                                    .track_id = "voice-1",
                                                                    .stage = studio_protocol::Stage::Stem,
                                                                    .codec = "flac",
                                                                    .provenance_text = "stem-key"}));

    struct Refused {
        const char* request_id;
        FailureCode code;
        std::string message;
    };
    // An id found nowhere is reported as missing audio and has its own code, MissingArtifact. The
    // other two rows exist but cannot be described, which is InvalidProject.
    for (const Refused& refused :
         {Refused{"request-3", FailureCode::InvalidProject, "reference audio is not a generated artifact"},
          Refused{"request-4", FailureCode::InvalidProject, "unknown stage `preview_definition`"},
          Refused{"request-5", FailureCode::MissingArtifact, "artifact not found: audio `0123abcd`"}}) {
        const auto kinds = of(events, refused.request_id);
        ASSERT_EQ(kinds.size(), 2u) << refused.request_id;
        EXPECT_EQ(kinds[1], studio_protocol::EventKind(event::Failed{
                                .code = refused.code, .message = refused.message, .retryable = false}))
            << refused.request_id;
    }
}

// A project is shared between people: an audio row may hold a stream far
// longer than its frame count says, or say it holds more than any row may.
// Four hours of silence are 2 MB of FLAC and 2.8 GB of samples: the row's
// own count decides how much is decoded, before any of it is, in the memory
// a 4 GiB machine has.
TEST_F(StudioServerProcess, AudioRowsAreDecodedNoFurtherThanTheirFrameCount) {
    // sox makes the long stream, and the sqlite3 shell is needed for its readfile function, which
    // loads that file into a row.
    for (const char* tool : {"sqlite3", "sox"}) {
        ASSERT_TRUE(test_support::require_tool(tool));
    }
    const fs::path silence = scratch_.path() / "silence.flac";
    // -n takes no input file and trim sets the length. -D turns dithering off, so the samples stay
    // at zero and compress to almost nothing.
    const auto made = test_support::run(
        {"sox", "-D", "-n", "-r", "48000", "-c", "1", "-b", "16", silence.string(), "trim", "0", "4:00:00"});
    ASSERT_EQ(made.status, 0) << made.err;
    // Guards the premise of the test: the stream must be small on disk and huge when decoded. The
    // bound is 4 MiB.
    ASSERT_LT(fs::file_size(silence), std::uintmax_t{4} << 20);
    {
        // Opened only to create the tables that the INSERT statements below need, then closed at
        // once.
        auto store = project_store::ProjectStore::open(project_);
        ASSERT_TRUE(store.has_value()) << store.error().message();
    }
    const std::string short_id(64, 'a');
    const std::string long_id(64, 'b');
    // Both rows hold the same four-hour stream and differ in what they claim: 480 frames, or the
    // true 4 * 3600 * 48000 = 691200000. They are inserted by hand to set the frame count apart
    // from the stream.
    const auto inserted = test_support::sqlite3(
        project_, "INSERT INTO audio_track VALUES ('" + short_id + "', 'voice-1', 'stem', 48000, 1, 480, " +
                      "'stem-key', readfile('" + silence.string() + "'));" +
                      "INSERT INTO audio_track VALUES ('" + long_id +
                      "', 'voice-2', 'stem', 48000, 1, 691200000, 'stem-key', readfile('" + silence.string() +
                      "'));");
    ASSERT_EQ(inserted.status, 0) << inserted.err;

    test_support::RunOptions options{
        .input = framed(make_request(1, request::DescribeArtifact{.artifact_id = short_id})) +
                 framed(make_request(2, request::DescribeArtifact{.artifact_id = long_id})),
        .extra_env = env()};
    options.time_limit = std::chrono::seconds(120);
    // 4 << 30 bytes is 4 GiB. A child that needs more or runs past the time limit fails the status
    // check below, and the error text is cut to 4000 characters to keep that report readable.
    options.memory_limit = std::uint64_t{4} << 30;
    const auto r = test_support::run(argv(project_), options);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
    const auto events = events_of(r.out);
    const auto described = of(events, "request-1");
    ASSERT_EQ(described.size(), 3u) << r.err.substr(0, 4000);
    EXPECT_EQ(described[1],
              studio_protocol::EventKind(event::ArtifactDescription{.artifact_id = short_id,
                                                                    .track_id = "voice-1",
                                                                    .stage = studio_protocol::Stage::Stem,
                                                                    .codec = "flac",
                                                                    .provenance_text = "stem-key"}));
    const auto refused = of(events, "request-2");
    ASSERT_EQ(refused.size(), 2u) << r.err.substr(0, 4000);
    const auto* failed = std::get_if<event::Failed>(&refused[1]);
    ASSERT_NE(failed, nullptr);
    // The allowance is 3600 * 48000 = 172800000 frames, a quarter of what the row declares. The
    // short row passes with the same stream, so the declared count alone causes the refusal.
    EXPECT_EQ(failed->message, "corrupt FLAC artifact `" + long_id +
                                   "`: audio row declares 691200000 frames, more than the 172800000 of an "
                                   "hour at 48 kHz");
}

// Describing a row names its stage, codec and provenance: a whole hour of
// stereo (the longest row there is, 1.38 GB of samples decoded) is described
// from the row's fields, without its stream being read, in a gigabyte.
TEST_F(StudioServerProcess, DescribeArtifactReadsNoStream) {
    for (const char* tool : {"sqlite3", "sox"}) {
        ASSERT_TRUE(test_support::require_tool(tool));
    }
    const fs::path silence = scratch_.path() / "hour.flac";
    const auto made = test_support::run(
        {"sox", "-D", "-n", "-r", "48000", "-c", "2", "-b", "16", silence.string(), "trim", "0", "1:00:00"});
    ASSERT_EQ(made.status, 0) << made.err;
    {
        auto store = project_store::ProjectStore::open(project_);
        ASSERT_TRUE(store.has_value()) << store.error().message();
    }
    const std::string mix_id(64, 'c');
    // The declared 172800000 frames are exactly the most a row may hold, so the limit itself is
    // allowed. The count is per channel: two channels do not halve it.
    const auto inserted =
        test_support::sqlite3(project_, "INSERT INTO audio_track VALUES ('" + mix_id +
                                            "', '__mix__', 'mix', 48000, 2, 172800000, " +
                                            "'mix-key', readfile('" + silence.string() + "'));");
    ASSERT_EQ(inserted.status, 0) << inserted.err;

    test_support::RunOptions options{
        .input = framed(make_request(1, request::DescribeArtifact{.artifact_id = mix_id})),
        .extra_env = env()};
    options.time_limit = std::chrono::seconds(120);
    // 172800000 frames * 2 channels * 4 bytes are 1382400000 bytes, more than the 1073741824
    // allowed here. A server that decoded the whole stream into memory could not stay within the
    // limit.
    options.memory_limit = std::uint64_t{1} << 30;
    const auto r = test_support::run(argv(project_), options);
    ASSERT_EQ(r.status, 0) << r.err.substr(0, 4000);
    const auto described = of(events_of(r.out), "request-1");
    ASSERT_EQ(described.size(), 3u) << r.err.substr(0, 4000);
    EXPECT_EQ(described[1],
              studio_protocol::EventKind(event::ArtifactDescription{.artifact_id = mix_id,
                                                                    .track_id = "__mix__",
                                                                    .stage = studio_protocol::Stage::Mix,
                                                                    .codec = "flac",
                                                                    .provenance_text = "mix-key"}));
    EXPECT_EQ(described[2], studio_protocol::EventKind(event::Completed{.artifact_id = mix_id}));
}

TEST_F(StudioServerProcess, RequestsNamingUnfitInputsAreRefusedBeforeAnyWork) {
    std::string other_track, plan, json_codec, not_utf8, not_ron;
    {
        auto store = project_store::ProjectStore::open(project_);
        ASSERT_TRUE(store.has_value()) << store.error().message();
        // Stores one row and returns its id. The check is an EXPECT because an ASSERT cannot be
        // used in a function that returns a value; after a failure the id is empty and the test
        // goes on. The text doubles as the cache key.
        auto put = [&](const char* track, const char* stage, const char* codec, std::string_view text) {
            const std::span payload(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
            auto row = store->put_cache({.track_id = track,
                                         .stage = stage,
                                         .cache_key = text,
                                         .origin = "velmora",
                                         .codec = codec,
                                         .provenance_ron = "()",
                                         .payload = payload});
            EXPECT_TRUE(row.has_value());
            return row ? row->artifact_id : std::string();
        };
        // Each row has one thing wrong for a preview of voice-1: its track, its stage, its codec,
        // a byte (0xff) that cannot occur in UTF-8, and a parenthesis left open.
        other_track = put("voice-2", "preview_definition", "ron", "(threads:1)");
        plan = put("voice-1", "phone_plan", "ron", "(threads:1)");
        json_codec = put("voice-1", "preview_definition", "json", "{}");
        not_utf8 = put("voice-1", "preview_definition", "ron", "(schema:\"\xff\")");
        not_ron = put("voice-1", "preview_definition", "ron", "(threads:");
    }
    // The track is fixed to voice-1, so whether a request is fit depends on the artifact alone.
    auto preview = [](int n, const std::string& artifact) {
        return framed(make_request(n, request::PreviewTimingPitch{.track_id = "voice-1",
                                                                  .definition_artifact_id = artifact,
                                                                  .pitch = true}));
    };
    const std::string input =
        preview(1, other_track) + preview(2, plan) + preview(3, json_codec) + preview(4, not_utf8) +
        preview(5, not_ron) + preview(6, "feed") +
        framed(make_request(7, request::RegenerateF0{.track_id = "voice-1", .seed = 16777216}));
    const auto r = serve(input);
    EXPECT_EQ(r.status, 0) << r.err;
    const auto events = events_of(r.out);

    const std::string wrong = "preview definition artifact has the wrong owner, stage, or codec";
    struct Refused {
        const char* request_id;
        FailureCode code;
        std::string prefix;
    };
    // Owner, stage and codec share one message, so a client cannot tell from it which was wrong.
    // The RON case is matched by its prefix because the parser's own detail follows. Seed 16777216
    // is the first value above the largest allowed.
    for (const Refused& refused :
         {Refused{"request-1", FailureCode::InvalidProject, wrong},
          Refused{"request-2", FailureCode::InvalidProject, wrong},
          Refused{"request-3", FailureCode::InvalidProject, wrong},
          Refused{"request-4", FailureCode::InvalidProject, "preview definition is not UTF-8"},
          Refused{"request-5", FailureCode::InvalidProject, "preview definition RON: "},
          Refused{"request-6", FailureCode::MissingArtifact, "artifact not found: artifact `feed`"},
          Refused{"request-7", FailureCode::InvalidProject, "pitch seed 16777216 exceeds 16777215"}}) {
        const auto kinds = of(events, refused.request_id);
        // Accepted and then Failed, with no event between them: the input is checked before any
        // progress is reported.
        ASSERT_EQ(kinds.size(), 2u) << refused.request_id;
        const auto* failed = std::get_if<event::Failed>(&kinds[1]);
        ASSERT_NE(failed, nullptr) << refused.request_id;
        EXPECT_EQ(failed->code, refused.code) << refused.request_id;
        EXPECT_FALSE(failed->retryable) << refused.request_id;
        EXPECT_TRUE(failed->message.starts_with(refused.prefix))
            << refused.request_id << ": " << failed->message;
    }
}

TEST_F(StudioServerProcess, NewerSchemaFailsWithTheStoreTextAndNoFrame) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    // One version above the supported 3, and with no table but metadata: the version has to be
    // judged before any other table is looked for.
    const auto made =
        test_support::sqlite3(project_, "CREATE TABLE metadata(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                                        "INSERT INTO metadata VALUES ('schema_version', '4');");
    ASSERT_EQ(made.status, 0) << made.err;
    const auto r = serve(framed(hello(1)));
    // A project that cannot be opened fails the command itself, with status 1 and no frame.
    // Failures of single requests, by contrast, are events and leave the status at 0.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // Compared at the end only, because JSON log lines come before this report on the same stream.
    EXPECT_TRUE(
        r.err.ends_with("Error: run studio project " + project_.string() +
                        "\n\nCaused by:\n    project schema v4 is newer than this beta supports (v3)\n"))
        << r.err;
    const auto* failed = find_log(log_lines(r.err), "CLI command failed");
    ASSERT_NE(failed, nullptr) << r.err;
    // The refused file keeps its version: it is neither migrated nor reset to 3.
    EXPECT_EQ(schema_version(project_), "4\n");
}

// A project file holding a trigger, a view or a table or index a project
// never has is refused by the server as by the editor's store: it fails with
// the store's text before any write, and no trigger fires.
TEST_F(StudioServerProcess, HostileSchemaFailsWithTheStoreTextAndNothingWritten) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    for (const store_test::HostileSchema& c : store_test::kHostileSchemas) {
        SCOPED_TRACE(c.name);
        const fs::path dir = scratch_.path() / "hostile";
        // The folder is cleared for each case, so the count of files below cannot include
        // something left by the case before.
        fs::remove_all(dir);
        const fs::path project = dir / "workspace.velmora";
        store_test::make_hostile_project(project, c.sql);
        // The whole file is kept as bytes, so that any write at all shows up, even one that
        // changes no row.
        const std::string before = test_support::read_file(project);

        const auto r = serve_at(project, framed(hello(1)));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.ends_with("Error: run studio project " + project.string() +
                                    "\n\nCaused by:\n    invalid project data: " + c.refusal + "\n"))
            << r.err;
        EXPECT_EQ(test_support::read_file(project), before);
        // Exactly one entry means that no journal or other side file was left next to the project.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
        EXPECT_EQ(store_test::fired_rows(project), "0\n");
    }
}

TEST_F(StudioServerProcess, EditorGoneStopsTheServerNormally) {
    // Child is used here in place of serve because the test must act while the server is running.
    // The reading end of its output is closed before any request is sent, so the first event it
    // writes fails. The result of writing the input is ignored, since the server may already have
    // stopped by then.
    test_support::Child child(argv(project_), env());
    ASSERT_TRUE(child.started());
    ::close(child.release_stdout());
    (void)child.write_stdin(framed(hello(1)) + framed(hello(2)));
    // Its input stays open: the server stops at its first write, not at the
    // end of its input (a server that went on reading would never end).
    EXPECT_EQ(child.wait(), 0);
    // Closed only after the wait has returned, so that end of input cannot be what stopped the
    // server.
    child.close_stdin();
    EXPECT_EQ(schema_version(project_), "3\n");
}

} // namespace
