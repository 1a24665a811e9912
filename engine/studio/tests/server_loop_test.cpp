// The server loop and request reader in this process, on real pipes and a
// real project file, with request handlers of the test's own that hold a
// request open: cancellation of the running job by the reader, a fresh token
// for a reused job id, and the editor going away while a handler sends.
#include "engine/studio/server_loop.h"
#include "engine/studio/tests/studio_wire.h"

#include "studio_protocol/payload.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace engine::studio {
namespace {

namespace request = studio_protocol::request;
namespace event = studio_protocol::event;
using studio_protocol::Event;
using studio_protocol::FailureCode;
using studio_protocol::Request;

using testing::framed;

// The track and stage stay fixed and just the two ids vary: the handlers below branch on the
// request id, while a cancel names its target by job id.
Request ensure(const std::string& request_id, const std::string& job_id) {
    return {.request_id = request_id,
            .job_id = job_id,
            .revision = 0,
            .kind = request::EnsureStage{.track_id = "voice-1", .stage = studio_protocol::Stage::Mel}};
}

// A pipe may hand over fewer bytes than asked for, so this loops until `size` is used up. End of
// stream and a read error both give false, even after part of the data has arrived. A size of 0
// succeeds without reading, which lets a frame with an empty payload through.
bool read_exact(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n <= 0) {
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The next event frame of `fd`; none at the end of the stream.
std::optional<Event> next_event(int fd) {
    unsigned char prefix[4];
    if (!read_exact(fd, prefix, 4)) {
        return std::nullopt;
    }
    // The length is big-endian: the bytes 00 00 01 02 give 258. Widening before the shift keeps a
    // high first byte out of the sign bit of an int.
    const std::size_t length = (std::size_t{prefix[0]} << 24) | (std::size_t{prefix[1]} << 16) |
                               (std::size_t{prefix[2]} << 8) | std::size_t{prefix[3]};
    std::vector<std::uint8_t> payload(length);
    if (!read_exact(fd, payload.data(), length)) {
        return std::nullopt;
    }
    // An undecodable payload is recorded as a test failure and then looks like the end of the
    // stream, so a draining loop stops there. ASSERT can't be used in a function that returns a
    // value.
    auto decoded = studio_protocol::decode_payload<Event>(payload);
    EXPECT_TRUE(decoded.has_value());
    return decoded ? std::optional<Event>(std::move(*decoded)) : std::nullopt;
}

// A server on two pipes, serving in a thread of its own.
class LoopOnPipes : public ::testing::Test {
protected:
    void SetUp() override {
        // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process.
        // With the signal ignored, the write fails with EPIPE and the server can report it. The
        // setting is process-wide and outlives the fixture.
        std::signal(SIGPIPE, SIG_IGN);
        ASSERT_EQ(::pipe2(input_, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output_, O_CLOEXEC), 0);
    }
    void TearDown() override {
        // Descriptors closed earlier by a test are marked -1 and skipped, since closing the same
        // number twice could hit a descriptor opened in between.
        for (int* fd : {&input_[0], &input_[1], &output_[0], &output_[1]}) {
            if (*fd >= 0) {
                ::close(*fd);
            }
        }
    }

    // Serves with `handle`, reading `input` (the input pipe when -1).
    void start(RequestHandler handle, int input = -1) {
        // The handler is kept in the fixture because the thread reaches it through `this` after
        // start() has returned. Locals that a handler captures by reference must likewise live
        // until the thread is joined.
        handle_ = std::move(handle);
        const int in = input >= 0 ? input : input_[0];
        server_ = std::thread([this, in] {
            // Written on the server thread without a lock. Reading `result_` is valid only after
            // the join, which orders the two accesses.
            result_ = serve(scratch_.path() / "p.velmora", {.input = in, .output = output_[1]}, handle_);
        });
    }
    // Waits for the server; its duplicates of the pipe ends are its own.
    std::expected<void, ErrorChain> join() {
        server_.join();
        return result_;
    }
    void send(const Request& request) {
        // The frame goes out in a single write, and a short count fails the test. A failed ASSERT
        // leaves just this helper; the calling test runs on.
        const std::string bytes = framed(request);
        ASSERT_EQ(::write(input_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // The server still reads the requests already in the pipe and meets the end of input after
    // them, so a test can queue its requests and close at once.
    void close_input() {
        ::close(input_[1]);
        input_[1] = -1;
    }
    // Waits for the server, then reads every event it left in the output.
    std::vector<Event> join_and_drain() {
        // The order matters: with a write end still open, next_event() would block instead of
        // finding the end of the stream. Nothing reads the pipe during the join, so the events
        // left over must fit into its buffer.
        server_.join();
        ::close(output_[1]);
        output_[1] = -1;
        std::vector<Event> events;
        while (auto e = next_event(output_[0])) {
            events.push_back(std::move(*e));
        }
        return events;
    }
    // With the read end gone, later writes to the output fail with EPIPE.
    void close_output_reader() {
        ::close(output_[0]);
        output_[0] = -1;
    }

    test_support::TempDir scratch_{"studio-loop"};
    // Index 0 is the read end and 1 the write end, as pipe2 fills them. The test writes to
    // input_[1] and reads from output_[0]; the server gets the other two. -1 means not open.
    int input_[2] = {-1, -1};
    int output_[2] = {-1, -1};
    RequestHandler handle_;
    // Destroying a joinable std::thread ends the process, so a test that calls start() has to
    // reach join() or join_and_drain(), and just one of them, as a thread can be joined once.
    std::thread server_;
    std::expected<void, ErrorChain> result_;
};

TEST_F(LoopOnPipes, CancelReachesTheRunningJobAndReusedJobIdsStartClear) {
    std::vector<bool> cancelled_at_start;
    start([&](StudioEngine&, const Request& r, const output::CancellationToken& cancel,
              const Emit& emit) -> std::expected<void, StudioFailure> {
        // Recorded before anything else in the handler, so a flag left over from the cancelled
        // job-1 would show up as true when request-3 reuses that id.
        cancelled_at_start.push_back(cancel.is_set());
        if (auto sent =
                emit(Event::for_request(r, event::StageProgress{.track_id = "voice-1", .fraction = 0.0f}));
            !sent) {
            return std::unexpected(StudioFailure::from_chain(sent.error()));
        }
        if (r.request_id == "request-1") {
            // Held open until the reader sets the flag.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!cancel.is_set() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return std::unexpected(StudioFailure::cancelled());
        }
        (void)emit(Event::for_request(r, event::Completed{}));
        return {};
    });

    send(ensure("request-1", "job-1"));
    // Both frames are read before the cancel is sent. The progress event comes from inside the
    // handler, so it proves that job-1 is running and can be cancelled in mid-flight.
    ASSERT_EQ(next_event(output_[0])->kind, studio_protocol::EventKind(event::Accepted{}));
    ASSERT_TRUE(std::holds_alternative<event::StageProgress>(next_event(output_[0])->kind));
    // This request acts twice. The reader sets the flag of job-1 as soon as it sees the request,
    // and the request is then answered in its own turn, by which time job-1 has ended and is no
    // longer active.
    send(
        {.request_id = "request-2", .job_id = "job-2", .kind = request::CancelJob{.target_job_id = "job-1"}});
    send(ensure("request-3", "job-1"));
    close_input();

    const std::vector<Event> rest = join_and_drain();
    ASSERT_TRUE(result_.has_value());
    // One event is left for request-1 (Failed), two for request-2 (Accepted, Failed) and three for
    // request-3 (Accepted, StageProgress, Completed).
    ASSERT_EQ(rest.size(), 6u);
    EXPECT_EQ(rest[0].request_id, "request-1");
    // A job stopped by a cancel may be retried, whereas the cancel that finds no active job fails
    // below with the same code but is not retryable.
    EXPECT_EQ(rest[0].kind,
              studio_protocol::EventKind(event::Failed{
                  .code = FailureCode::Cancelled, .message = "job cancelled", .retryable = true}));
    EXPECT_EQ(rest[1].request_id, "request-2");
    EXPECT_EQ(rest[1].kind, studio_protocol::EventKind(event::Accepted{}));
    EXPECT_EQ(rest[2].kind, studio_protocol::EventKind(event::Failed{.code = FailureCode::Cancelled,
                                                                     .message = "job `job-1` is not active",
                                                                     .retryable = false}));
    EXPECT_EQ(rest[3].request_id, "request-3");
    EXPECT_EQ(rest[5].kind, studio_protocol::EventKind(event::Completed{}));
    // Two entries for three requests: the cancel never reaches the handler.
    EXPECT_EQ(cancelled_at_start, (std::vector<bool>{false, false}));
}

TEST_F(LoopOnPipes, EditorGoneWhileAHandlerSendsStopsServingWithoutAFinalEvent) {
    // Stays empty unless an emit fails, so a value after the join shows that the handler left its
    // endless loop through a write error.
    std::optional<ErrorChain> handler_saw;
    std::atomic<int> sent_events{0};
    start([&](StudioEngine&, const Request& r, const output::CancellationToken&,
              const Emit& emit) -> std::expected<void, StudioFailure> {
        // Progress without end, until a write fails.
        for (;;) {
            auto sent =
                emit(Event::for_request(r, event::StageProgress{.track_id = "voice-1", .fraction = 0.5f}));
            if (!sent) {
                handler_saw = sent.error();
                return std::unexpected(StudioFailure::from_chain(sent.error()));
            }
            ++sent_events;
        }
    });
    send(ensure("request-1", "job-1"));
    // The first frame is the Accepted and the second a progress event, so the handler is known to
    // be sending before the reader goes away. Unread progress may fill the pipe and block the
    // handler; closing the read end releases it too.
    ASSERT_TRUE(next_event(output_[0]).has_value());
    ASSERT_TRUE(next_event(output_[0]).has_value());
    close_output_reader();

    // The input stays open: the server stops because the editor is gone.
    auto served = join();
    // The handler returned a failure, yet serve() reports success: a departed editor counts as a
    // normal end of serving.
    ASSERT_TRUE(served.has_value()) << format_error_chain(served.error());
    ASSERT_TRUE(handler_saw.has_value());
    // Just the fixed prefix is compared; the text after it is not pinned down.
    EXPECT_TRUE(handler_saw->messages().front().starts_with("peer closed the pipe: "))
        << handler_saw->messages().front();
    EXPECT_GT(sent_events.load(), 0);
}

TEST_F(LoopOnPipes, FailedHandlerIsAnsweredAndTheLoopGoesOn) {
    start([](StudioEngine&, const Request& r, const output::CancellationToken&,
             const Emit&) -> std::expected<void, StudioFailure> {
        if (r.request_id == "request-1") {
            return std::unexpected(StudioFailure::invalid_project("track `voice-1` has no engine score"));
        }
        return {};
    });
    send(ensure("request-1", "job-1"));
    send(ensure("request-2", "job-2"));
    close_input();
    const std::vector<Event> events = join_and_drain();
    ASSERT_TRUE(result_.has_value());
    // Accepted and Failed for request-1, then a single event for request-2. The handler's error
    // supplies the code and the message of the Failed event.
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[1].kind,
              studio_protocol::EventKind(event::Failed{.code = FailureCode::InvalidProject,
                                                       .message = "track `voice-1` has no engine score",
                                                       .retryable = false}));
    // A handler that sends nothing gets only its Accepted.
    EXPECT_EQ(events[2].request_id, "request-2");
    EXPECT_EQ(events[2].kind, studio_protocol::EventKind(event::Accepted{}));
}

TEST_F(LoopOnPipes, LastingReadErrorIsAnsweredOnceAndEndsTheInput) {
    // Every read of a directory fails (EISDIR), and would fail again.
    const int directory = ::open(scratch_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    // This handler would succeed if called, but no request can be decoded from a directory. The
    // descriptor remains the test's own and is closed after the server has been joined.
    start([](StudioEngine&, const Request&, const output::CancellationToken&,
             const Emit&) -> std::expected<void, StudioFailure> { return {}; },
          directory);
    const std::vector<Event> events = join_and_drain();
    ::close(directory);
    ASSERT_TRUE(result_.has_value()) << format_error_chain(result_.error());
    // A loop that retried the read would answer again and again, or never end. No close_input() is
    // needed, since the server isn't reading the pipe here.
    ASSERT_EQ(events.size(), 1u);
    // With no request decoded there is no id to echo, so this fixed one takes its place.
    EXPECT_EQ(events[0].request_id, "malformed");
    const auto* failed = std::get_if<event::Failed>(&events[0].kind);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->code, FailureCode::MalformedRequest);
    EXPECT_TRUE(failed->message.starts_with("studio protocol I/O failed: ")) << failed->message;
}

} // namespace
} // namespace engine::studio
