/*
 * Checks how the reader thread turns a stream of length-prefixed frames into channel messages, and
 * when it stops. Most tests fill a pipe first, hand its read end to the reader and compare what
 * arrives as lines of text. A payload that fails to decode costs one message, and the reader goes
 * on until eight failures come in a row. Losing the position in the stream ends it at once. Two
 * tests differ: one reads from a real child process, another drops the receiver and watches the
 * pipe close.
 */
#include "editor/engine_client/event_reader.h"

#include "editor/engine_client/tests/studio_peer.h"

#include "studio_protocol/buffered_writer.h"
#include "studio_protocol/framing.h"
#include "studio_protocol/payload.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace editor::engine_client {
namespace {

using namespace std::chrono_literals;
using studio_protocol::Event;
using studio_protocol::ProtocolError;
namespace event = studio_protocol::event;

// The reader under test; the suite below takes its name.
using StdoutReader = engine_client::EventReader;

class EventReader : public ::testing::Test {
protected:
    // Writing to a pipe with no reader raises SIGPIPE, which by default kills the process. With
    // the signal ignored the write fails with EPIPE instead, which the test of the dropped
    // receiver relies on.
    static void SetUpTestSuite() { testing::ignore_sigpipe(); }
};

// Pipe whose read end goes to the reader thread.
struct EnginePipe {
    // Goes back to -1 once start() has handed it over, so the destructor deals with the write end
    // alone.
    int read_fd = -1;
    int write_fd = -1;
    EnginePipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        read_fd = fds[0];
        write_fd = fds[1];
    }
    ~EnginePipe() { close_write(); }
    void close_write() {
        // Tests close the write end early and the destructor calls this again. Without the guard
        // the second call could close an unrelated descriptor that had since been given the same
        // number.
        if (write_fd >= 0) {
            ::close(write_fd);
            write_fd = -1;
        }
    }
    void put(std::string_view bytes) const {
        // A write may take fewer bytes than offered, so the rest is sent in further rounds. Tests
        // call this before the reader starts, so their data must fit in the pipe's buffer or the
        // write would block for good.
        while (!bytes.empty()) {
            ssize_t n = ::write(write_fd, bytes.data(), bytes.size());
            ASSERT_GT(n, 0);
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
};

// One number marks the whole event: n = 2 gives "request-2", "job-2" and revision 2, so a test can
// tell from the request id which frame arrived. The Shutdown request merely carries those ids.
Event event_number(std::uint64_t n) {
    studio_protocol::Request r{std::string(studio_protocol::kProtocolId), "request-" + std::to_string(n),
                               "job-" + std::to_string(n), n, studio_protocol::request::Shutdown{}};
    return Event::for_request(r, event::TrackProgress{"voice-1", n, 100});
}

// Big-endian length, high byte first; each cast keeps the low eight bits. A length of 16777217
// becomes the bytes 1, 0, 0, 1.
std::string header(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}

std::string frame(const Event& e) {
    auto payload = studio_protocol::encode_payload(e);
    return header(static_cast<std::uint32_t>(payload->size())) +
           std::string(payload->begin(), payload->end());
}

// A frame whose payload does not decode (a string count cut short).
std::string bad_frame() {
    // The length is truthful, four bytes announced and four sent, so only the decoding fails and
    // the next header is found where the reader expects it.
    return header(4) + std::string("\xff\xff\xff\xff", 4);
}
const std::string kBadFrameText =
    "malformed compact message: unexpected end of payload: needed 8 bytes at offset 0, only 4 left";

// Every message until the reader closes the channel, as readable lines.
std::vector<std::string> collect(base::Receiver<OutputMessage>& messages) {
    std::vector<std::string> lines;
    for (;;) {
        auto message = messages.recv_timeout(10s);
        if (!message) {
            // A timeout leaves a visible line, so a stuck reader shows up as a mismatch. A closed
            // channel adds nothing, which keeps it distinct from the Closed message.
            if (message.error() == base::RecvError::Timeout) {
                lines.push_back("<timeout>");
            }
            return lines;
        }
        std::visit(
            [&lines](const auto& m) {
                using T = std::decay_t<decltype(m)>;
                if constexpr (std::is_same_v<T, output_message::Event>) {
                    lines.push_back("Event " + m.event.request_id);
                } else if constexpr (std::is_same_v<T, output_message::Malformed>) {
                    lines.push_back("Malformed " + m.text);
                } else if constexpr (std::is_same_v<T, output_message::Protocol>) {
                    lines.push_back("Protocol " + m.error.debug_text());
                } else {
                    // Takes whatever alternative is left, so a new message type would show up as
                    // "Closed" until it gets its own branch.
                    lines.push_back("Closed");
                }
            },
            *message);
    }
}

// The reader on the pipe's read end; dropping it waits for its thread, which
// ends with the pipe's write end (or at its next frame once its receiver is
// gone).
StdoutReader start(EnginePipe& pipe) {
    auto reader = read_stdout(pipe.read_fd);
    EXPECT_TRUE(reader.has_value());
    // The reader closes this descriptor itself, so the number must not be used here again.
    pipe.read_fd = -1;
    return std::move(*reader);
}

TEST_F(EventReader, OutputEndingAfterACompleteFrameGivesTheEventThenClosed) {
    EnginePipe pipe;
    Event sent = event_number(1);
    pipe.put(frame(sent));
    // Bytes already in the pipe stay readable after the write end closes; the reader gets the
    // frame first and then the end of the stream.
    pipe.close_write();
    auto messages = start(pipe);
    auto first = messages.events.recv_timeout(10s);
    ASSERT_TRUE(first.has_value());
    ASSERT_TRUE(std::holds_alternative<output_message::Event>(*first));
    EXPECT_EQ(std::get<output_message::Event>(*first).event, sent);
    EXPECT_EQ(collect(messages.events), std::vector<std::string>{"Closed"});
}

// Fourteen failures pass in total, because neither run reaches eight.
TEST_F(EventReader, SevenFailedFramesThenAGoodOneAreAllDelivered) {
    EnginePipe pipe;
    for (int i = 0; i < 7; ++i) {
        pipe.put(bad_frame());
    }
    pipe.put(frame(event_number(1)));
    // The good frame reset the count: seven more failures are still tolerated.
    for (int i = 0; i < 7; ++i) {
        pipe.put(bad_frame());
    }
    pipe.put(frame(event_number(2)));
    pipe.close_write();
    auto messages = start(pipe);

    std::vector<std::string> expected;
    for (int round = 1; round <= 2; ++round) {
        expected.insert(expected.end(), 7, "Malformed " + kBadFrameText);
        expected.push_back("Event request-" + std::to_string(round));
    }
    expected.push_back("Closed");
    EXPECT_EQ(collect(messages.events), expected);
}

TEST_F(EventReader, EightFailedFramesInARowEndTheReader) {
    EnginePipe pipe;
    for (int i = 0; i < 8; ++i) {
        pipe.put(bad_frame());
    }
    pipe.put(frame(event_number(1))); // never read
    pipe.close_write();
    auto messages = start(pipe);

    std::vector<std::string> expected(8, "Malformed " + kBadFrameText);
    // The eighth failure is still reported by itself, then this line gives the reason for
    // stopping. No "Closed" follows, even though the write end is shut.
    expected.push_back("Malformed too many consecutive malformed child messages");
    EXPECT_EQ(collect(messages.events), expected);
}

TEST_F(EventReader, MisalignedStreamsEndTheReaderWithAProtocolError) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> expected;
    };
    std::string good = frame(event_number(1));
    // Each case ends with the failure twice, as text and as the typed error, and without "Closed".
    // In the last one the length is one byte over the limit, and the good frame behind it is never
    // delivered.
    const std::vector<Case> cases = {
        {"truncated last frame",
         good + good.substr(0, good.size() - 1),
         {"Event request-1", "Malformed truncated compact frame", "Protocol TruncatedFrame"}},
        {"truncated header",
         good + good.substr(0, 2),
         {"Event request-1", "Malformed truncated compact frame", "Protocol TruncatedFrame"}},
        {"oversized header",
         header(16777217) + good,
         {"Malformed compact frame is 16777217 bytes, larger than the limit of 16777216 bytes",
          "Protocol FrameTooLarge { length: 16777217 }"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnginePipe pipe;
        pipe.put(c.bytes);
        pipe.close_write();
        auto messages = start(pipe);
        EXPECT_EQ(collect(messages.events), c.expected);
    }
}

TEST_F(EventReader, ReadErrorInsideAFrameEndsTheReader) {
    // A non-blocking pipe holding half a frame: the read of the rest fails
    // with EAGAIN after part of the frame was consumed.
    EnginePipe pipe;
    std::string good = frame(event_number(1));
    // Ten bytes are the four of the header and the first six of the payload.
    pipe.put(good + good.substr(0, 10));
    ASSERT_EQ(::fcntl(pipe.read_fd, F_SETFL, O_NONBLOCK), 0);
    auto messages = start(pipe);
    std::string again = base::os_error_text(EAGAIN);
    EXPECT_EQ(collect(messages.events),
              (std::vector<std::string>{"Event request-1", "Malformed studio protocol I/O failed: " + again,
                                        "Protocol Io(\"" + again + "\")"}));
}

TEST_F(EventReader, ReadErrorsBetweenFramesAreRetriedUntilTheEighth) {
    // An empty non-blocking pipe: every read fails before a frame begins, so
    // the stream stays aligned and the reader tries again.
    EnginePipe pipe;
    // The write end stays open on purpose: an empty pipe then gives EAGAIN, where a closed one
    // would give the end of the stream.
    ASSERT_EQ(::fcntl(pipe.read_fd, F_SETFL, O_NONBLOCK), 0);
    auto messages = start(pipe);
    std::vector<std::string> expected(8,
                                      "Malformed studio protocol I/O failed: " + base::os_error_text(EAGAIN));
    expected.push_back("Malformed too many consecutive malformed child messages");
    EXPECT_EQ(collect(messages.events), expected);
}

TEST_F(EventReader, EventsFromAPeerThatExits) {
    test_support::Child peer(testing::studio_peer("write-events"));
    auto messages = read_stdout(peer.release_stdout());
    ASSERT_TRUE(messages.has_value());

    std::vector<studio_protocol::EventKind> kinds;
    for (;;) {
        auto message = messages->events.recv_timeout(10s);
        ASSERT_TRUE(message.has_value());
        if (std::holds_alternative<output_message::Closed>(*message)) {
            break;
        }
        ASSERT_TRUE(std::holds_alternative<output_message::Event>(*message)) << message->index();
        const Event& e = std::get<output_message::Event>(*message).event;
        EXPECT_EQ(e.protocol, "quillstone.studio/v1");
        EXPECT_EQ(e.request_id, "request-4");
        EXPECT_EQ(e.job_id, "job-4");
        EXPECT_EQ(e.revision, 11u);
        kinds.push_back(e.kind);
    }
    // Waiting comes after the output has been drained, so the child cannot be stuck on a full pipe
    // while the test waits for it.
    EXPECT_EQ(peer.wait(), 0);

    namespace sp = studio_protocol;
    // Compared as a whole, so order counts as well as content. The 0.25 is exact in binary, which
    // makes plain equality sound here.
    std::vector<sp::EventKind> expected = {
        event::Accepted{},
        event::StageProgress{"voice-2", sp::Stage::Mel, 0.25f},
        event::HandshakeReady{"0.1.0-beta.3",
                              {{"seed", sp::ControlType::Integer, 0.0, std::nullopt,
                                sp::control_value::Integer{-7}, sp::CacheScope::F0AndLater}}},
        event::Failed{sp::FailureCode::StaleRevision, "révision", true},
        event::Completed{"art-9"},
    };
    EXPECT_EQ(kinds, expected);
}

TEST_F(EventReader, ReaderEndsAndClosesThePipeWhenTheReceiverIsGone) {
    EnginePipe pipe;
    StdoutReader reader = start(pipe);
    { auto dropped = std::move(reader.events); }
    // The reader notices at its next event and closes its end: writes then fail.
    studio_protocol::BufferedWriter out(pipe.write_fd, 8192, false);
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::expected<void, ProtocolError> written;
    // Early writes may succeed, since the reader finds out about the missing receiver only when it
    // has an event to pass on. Hence the repeated attempts, up to the deadline.
    while ((written = studio_protocol::write_frame(out, event_number(1))) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    // If the deadline ended the loop, the last write still succeeded and there is no error to look
    // at below.
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().io.code, EPIPE);
}

TEST_F(EventReader, ThreadCarriesTheTruncatedName) {
    EnginePipe pipe;
    auto messages = start(pipe);
    // Look for the blocked reader among this process's threads.
    bool found = false;
    // The thread may not have its name yet when start() returns, so the search is repeated for
    // about a second. Linux keeps 15 characters of a thread name, which leaves "quillstone-stud".
    for (int attempt = 0; attempt < 200 && !found; ++attempt) {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            // A thread can end between the listing and this open; the name then stays empty and
            // matches nothing.
            std::ifstream comm(task.path() / "comm");
            std::string name;
            std::getline(comm, name);
            found = found || name == "quillstone-stud";
        }
        std::this_thread::sleep_for(5ms);
    }
    // Not an ASSERT: returning here would destroy the reader before the pipe, and it would wait
    // for a thread still blocked on the open write end.
    EXPECT_TRUE(found);
    EXPECT_EQ(kStdoutReaderThreadName, "quillstone-studio-stdout");
    pipe.close_write();
    EXPECT_EQ(collect(messages.events), std::vector<std::string>{"Closed"});
}

} // namespace
} // namespace editor::engine_client
