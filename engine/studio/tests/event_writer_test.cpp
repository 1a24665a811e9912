// The event writer over real pipes: the frame limit, a reader that went away,
// other write errors, and two threads writing at once.
#include "engine/studio/event_writer.h"

#include "studio_protocol/framing.h"
#include "studio_protocol/payload.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace engine::studio {
namespace {

using studio_protocol::Event;
using studio_protocol::FailureCode;
using studio_protocol::Request;
using studio_protocol::Stage;
namespace event = studio_protocol::event;

// Owns both ends of a pipe. A descriptor of -1 means closed, so a test can close one end early and
// the destructor then skips it.
struct Pipe {
    int read_fd = -1;
    int write_fd = -1;

    Pipe() {
        // The setting holds for the whole process and is not put back. Without it, writing after
        // the reader left would end the test program.
        std::signal(SIGPIPE, SIG_IGN); // as both programs do: EPIPE, not a signal
        int fds[2];
        // Close-on-exec keeps both ends out of the child programs some tests start. A child
        // holding a copy of the write end would keep the reader from seeing the end of the stream.
        if (::pipe2(fds, O_CLOEXEC) == 0) {
            read_fd = fds[0];
            write_fd = fds[1];
        }
    }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (read_fd >= 0) {
            ::close(read_fd);
            // Cleared at once because the system may hand the same number to another file, which a
            // second close would then hit.
            read_fd = -1;
        }
    }
    void close_write() {
        if (write_fd >= 0) {
            ::close(write_fd);
            write_fd = -1;
        }
    }
};

// Reads the pipe on its own thread until the write end closes, or, with a
// limit, until that many bytes arrived, and then closes the read end.
class Drain {
public:
    // The thread starts during construction and fills `bytes_`, so `bytes_` must stay declared
    // before `thread_`. With a limit, the thread also closes the pipe's read end; the test should
    // leave that end alone until `finish()` returns.
    explicit Drain(Pipe& pipe, std::size_t limit = SIZE_MAX)
        : thread_([&pipe, limit, this] {
              std::uint8_t buffer[65536];
              while (bytes_.size() < limit) {
                  const ssize_t n =
                      ::read(pipe.read_fd, buffer, std::min(sizeof buffer, limit - bytes_.size()));
                  if (n <= 0) {
                      break;
                  }
                  bytes_.insert(bytes_.end(), buffer, buffer + n);
              }
              if (limit != SIZE_MAX) {
                  pipe.close_read();
              }
          }) {}
    // Call this once; the bytes may be read only after the join. Without a limit the write end
    // must be closed first, or the thread keeps waiting for data and the join never returns.
    const std::vector<std::uint8_t>& finish() {
        thread_.join();
        return bytes_;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::thread thread_;
};

// The id can be varied so that frames from two threads can be told apart. The job and revision are
// repeated in the Python check at the end of this file and must match it.
Request writer_request(std::string id = "request-3") {
    Request r;
    r.request_id = id;
    r.job_id = "job-3";
    r.revision = 9;
    r.kind = studio_protocol::request::EnsureStage{"voice-1", Stage::Mel};
    return r;
}

Event failed_event(std::size_t message_bytes) {
    return Event::for_request(writer_request(),
                              event::Failed{FailureCode::Engine, std::string(message_bytes, 'm'), false});
}

// The message length that makes the Failed event's payload exactly `size`.
std::size_t message_for_payload(std::size_t size) {
    // Each "m" adds one byte to the payload, so what an empty message leaves is fixed overhead. If
    // that were 200 bytes, a payload of 1000 would need a message of 800. The size must not be
    // below the overhead, as the subtraction is unsigned.
    return size - studio_protocol::encode_payload(failed_event(0)).value().size();
}

TEST(EventWriter, WritesAPayloadOfExactlySixteenMebibytesAndRefusesOneByteMoreWithoutWriting) {
    Pipe pipe;
    // The frame is far larger than a pipe's buffer, so something has to read while `emit_locked`
    // writes, or the call would block.
    Drain drain(pipe);
    EventWriter writer(pipe.write_fd);
    const std::size_t limit = studio_protocol::MAX_FRAME_BYTES;
    const Event largest = failed_event(message_for_payload(limit));

    ASSERT_TRUE(writer.emit_locked(largest));
    auto refused = writer.emit_locked(failed_event(message_for_payload(limit) + 1));
    ASSERT_FALSE(refused);
    EXPECT_EQ(
        refused.error().error.messages(),
        std::vector<std::string>{"compact frame is 16777217 bytes, larger than the limit of 16777216 bytes"});
    // The size is checked before any byte goes out, so the stream still ends on a frame boundary
    // and later frames can follow.
    EXPECT_FALSE(refused.error().partial_frame);
    auto still = emit_or_disconnect(writer, failed_event(message_for_payload(limit) + 1));
    ASSERT_FALSE(still); // too large is an error, not a disconnection
    const Event after = Event::for_request(writer_request(), event::Completed{"done"});
    ASSERT_TRUE(writer.emit_locked(after)); // the writer stays usable
    pipe.close_write();

    const std::vector<std::uint8_t>& bytes = drain.finish();
    const std::size_t after_size = studio_protocol::encode_payload(after).value().size();
    ASSERT_EQ(bytes.size(), 4 + limit + 4 + after_size); // the refused frames left nothing behind
    // The length comes first as four bytes, highest first: 1, 0, 0, 0 is 1 * 2^24 = 16777216.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4),
              (std::vector<std::uint8_t>{1, 0, 0, 0}));
    auto decoded = studio_protocol::decode_payload<Event>(std::span(bytes).subspan(4, limit));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, largest);
    EXPECT_EQ(studio_protocol::decode_payload<Event>(std::span(bytes).subspan(8 + limit)).value(), after);
}

// Atomic because the signal handler changes it while ordinary code runs.
std::atomic<int> interruptions{0};

// Signals that interrupt the writer in the middle of its writes (no
// SA_RESTART), while a slow reader keeps the pipe full: the frames still
// arrive whole.
TEST(EventWriter, InterruptedAndShortWritesInsideAFrameAreResumed) {
    Pipe pipe;
    struct sigaction action {};
    action.sa_handler = [](int) { interruptions.fetch_add(1, std::memory_order_relaxed); };
    sigemptyset(&action.sa_mask);
    // Without the restart flag, a blocked write returns early, with an error or a short count, and
    // the writer has to carry on from there itself.
    action.sa_flags = 0;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGALRM, &action, &previous), 0);

    // The reader blocks the signal, so it lands on the writing thread.
    sigset_t alarm_only;
    // A new thread inherits the mask of its creator. The signal is therefore blocked just before
    // the reader starts and unblocked here right after, which leaves the reader alone with it
    // blocked.
    sigemptyset(&alarm_only);
    sigaddset(&alarm_only, SIGALRM);
    sigset_t old_mask;
    ::pthread_sigmask(SIG_BLOCK, &alarm_only, &old_mask);
    std::vector<std::uint8_t> bytes;
    std::thread reader([&] {
        std::uint8_t buffer[4096];
        // Small reads with a pause after each one drain the pipe more slowly than it is filled, so
        // the writer spends its time blocked, where the timer can interrupt it.
        for (ssize_t n; (n = ::read(pipe.read_fd, buffer, sizeof buffer)) > 0;) {
            bytes.insert(bytes.end(), buffer, buffer + n);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    ::pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);

    const itimerval every_200us{{0, 200}, {0, 200}};
    ASSERT_EQ(::setitimer(ITIMER_REAL, &every_200us, nullptr), 0);
    EventWriter writer(pipe.write_fd);
    std::vector<Event> sent;
    // A failure is noted here and asserted after the cleanup. Returning from inside the loop would
    // leave the timer running and the reader thread unjoined.
    bool all_written = true;
    for (int i = 0; i < 6 && all_written; ++i) {
        // Each frame repeats its own letter, from "k" to "p", so bytes lost, repeated or taken
        // from a neighbouring frame would show in the comparison.
        sent.push_back(Event::for_request(
            writer_request(), event::Failed{FailureCode::Io, std::string(700000, char('k' + i)), true}));
        all_written = writer.emit_locked(sent.back()).has_value();
    }
    // An all-zero value stops the timer. This comes before the old handler is restored, since a
    // late alarm under the default action would end the process.
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &previous, nullptr);
    pipe.close_write();
    reader.join();

    ASSERT_TRUE(all_written);
    EXPECT_GT(interruptions.load(), 0);
    std::size_t at = 0;
    for (const Event& e : sent) {
        ASSERT_LE(at + 4, bytes.size());
        // Puts the length together from the highest byte down: 0, 10, 174, 96 would be 10 * 65536
        // + 174 * 256 + 96 = 700000.
        const std::size_t length = (std::size_t{bytes[at]} << 24) | (std::size_t{bytes[at + 1]} << 16) |
                                   (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        ASSERT_LE(at + 4 + length, bytes.size());
        EXPECT_EQ(studio_protocol::decode_payload<Event>(std::span(bytes).subspan(at + 4, length)).value(),
                  e);
        at += 4 + length;
    }
    // Nothing may be left over after the last frame, which rules out stray bytes from a write that
    // was resumed wrongly.
    EXPECT_EQ(at, bytes.size());
}

TEST(EventWriter, AClosedReadEndIsAPeerThatWentAway) {
    Pipe pipe;
    pipe.close_read();
    EventWriter writer(pipe.write_fd);
    const Event accepted = Event::for_request(writer_request(), event::Accepted{});

    auto failed = writer.emit_locked(accepted);
    ASSERT_FALSE(failed);
    ASSERT_EQ(failed.error().error.messages().size(), 1u);
    EXPECT_EQ(failed.error().error.messages()[0], "peer closed the pipe: Broken pipe (os error 32)");
    EXPECT_FALSE(failed.error().partial_frame);
    EXPECT_TRUE(is_peer_closed(failed.error().error));

    // Here a closed peer is not an error: the call succeeds and its value is true. Errors of other
    // kinds stay errors, as the size and device tests show.
    auto flag = emit_or_disconnect(writer, accepted);
    ASSERT_TRUE(flag);
    EXPECT_TRUE(*flag);
}

TEST(EventWriter, OtherWriteErrorsAreProtocolInputOutputErrors) {
    struct Case {
        const char* name;
        int fd;
        std::string cause;
    };
    // Linux fails each write to this device as if the disk were full, which gives a real system
    // error without filling anything.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const int read_only = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(read_only, 0);
    const Case cases[] = {
        {"disk full", full, "No space left on device (os error 28)"},
        {"descriptor not open for writing", read_only, "Bad file descriptor (os error 9)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EventWriter writer(c.fd);
        const Event accepted = Event::for_request(writer_request(), event::Accepted{});
        auto failed = writer.emit_locked(accepted);
        ASSERT_FALSE(failed);
        // The error is a chain of two messages, the outer one already containing the cause and
        // then the cause alone. A closed peer gives a single message instead.
        EXPECT_EQ(failed.error().error.messages(),
                  (std::vector<std::string>{"studio protocol I/O failed: " + c.cause, c.cause}));
        EXPECT_FALSE(is_peer_closed(failed.error().error));
        auto passed_on = emit_or_disconnect(writer, accepted);
        ASSERT_FALSE(passed_on);
        EXPECT_EQ(passed_on.error().error.messages().front(), "studio protocol I/O failed: " + c.cause);
    }
    ::close(full);
    ::close(read_only);
}

TEST(EventWriter, AReaderLeavingInsideAFrameIsReportedAsAPartialFrame) {
    Pipe pipe;
    Drain drain(pipe, 100000); // reads the header and part of the payload, then leaves
    EventWriter writer(pipe.write_fd);

    // The message of 4 MiB is much larger than the 100000 bytes read plus what a pipe normally
    // buffers, so the write cannot finish before the reader goes.
    auto failed = writer.emit_locked(failed_event(4 * 1024 * 1024));
    ASSERT_FALSE(failed);
    // Part of the frame is already out, so the stream no longer ends on a boundary. In the
    // closed-pipe test nothing was written and the flag is false.
    EXPECT_TRUE(failed.error().partial_frame);
    EXPECT_TRUE(is_peer_closed(failed.error().error));
    EXPECT_EQ(drain.finish().size(), 100000u);
}

// Two threads write at once: small progress events from one, events larger
// than the pipe's buffer (written in several pieces) from the other.
TEST(EventWriter, TwoThreadsWritingAtOnceGiveWholeFrames) {
    test_support::TempDir dir;
    Pipe pipe;
    Drain drain(pipe);
    EventWriter writer(pipe.write_fd);
    constexpr int kSmall = 2000;
    constexpr int kLarge = 40;
    const Request small_request = writer_request("request-small");
    const Request large_request = writer_request("request-large");

    std::thread small([&] {
        for (int i = 0; i < kSmall; ++i) {
            // The fraction serves as a sequence number, which a float holds exactly at these
            // sizes.
            const Event e =
                Event::for_request(small_request, event::StageProgress{"voice-1", Stage::Mel, float(i)});
            ASSERT_TRUE(writer.emit_locked(e));
        }
    });
    std::thread large([&] {
        for (int i = 0; i < kLarge; ++i) {
            // Length and letter both encode the index: number 27 is 150027 times "b". A lost,
            // swapped or mixed frame therefore cannot match.
            const Event e = Event::for_request(
                large_request,
                event::Failed{FailureCode::Io, std::string(150000 + i, char('a' + i % 26)), true});
            ASSERT_TRUE(writer.emit_locked(e));
        }
    });
    small.join();
    large.join();
    // Closed only after both writers are done; this is what ends the drain thread.
    pipe.close_write();
    const std::vector<std::uint8_t>& bytes = drain.finish();
    const auto stream = dir / "events.bin";
    test_support::write_file(stream,
                             std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

    // The protocol library reads every frame back, each thread's in order.
    const int fd = ::open(stream.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    studio_protocol::BufferedReader reader(fd);
    int small_seen = 0;
    int large_seen = 0;
    while (true) {
        auto frame = studio_protocol::read_frame<Event>(reader);
        ASSERT_TRUE(frame) << frame.error().message();
        // An empty result is the end of the stream at a frame boundary; a stream cut inside a
        // frame would have to fail the assertion above.
        if (!*frame) {
            break;
        }
        if ((*frame)->request_id == "request-small") {
            const auto& progress = std::get<event::StageProgress>((*frame)->kind);
            // Frames of the two threads may interleave in any way, so each kind is counted on its
            // own and compared with its own next number.
            ASSERT_EQ(progress.fraction, float(small_seen));
            ++small_seen;
        } else {
            ASSERT_EQ((*frame)->request_id, "request-large");
            const auto& failed = std::get<event::Failed>((*frame)->kind);
            ASSERT_EQ(failed.message, std::string(150000 + large_seen, char('a' + large_seen % 26)));
            ++large_seen;
        }
    }
    // The loop accepts a stream that ends early, so the totals are what catch missing frames at
    // the end.
    EXPECT_EQ(small_seen, kSmall);
    EXPECT_EQ(large_seen, kLarge);

    // An independent decoder agrees.
    auto decoded =
        test_support::run({test_support::kPython3,
                           VELMORA_SOURCE_DIR "/engine/studio/tests/data/event_decoder.py", stream.string()});
    ASSERT_EQ(decoded.status, 0) << decoded.err;
    test_support::RunOptions with_input;
    // The decoder's output becomes the script's standard input, one JSON object a line, and the
    // script repeats the order and content checks made above.
    with_input.input = decoded.out;
    auto checked = test_support::run_python(
        "import json, sys\n"
        "small = large = 0\n"
        "for line in sys.stdin:\n"
        "    e = json.loads(line)\n"
        "    assert e['protocol'] == 'quillstone.studio/v1' and e['job_id'] == 'job-3' and e['revision'] == "
        "9\n"
        "    if e['request_id'] == 'request-small':\n"
        "        assert e['kind'] == 'StageProgress' and e['fraction'] == small and e['stage'] == 'Mel', e\n"
        "        small += 1\n"
        "    else:\n"
        "        assert e['kind'] == 'Failed' and e['code'] == 'Io' and e['retryable'] is True\n"
        "        assert e['message'] == chr(97 + large % 26) * (150000 + large)\n"
        "        large += 1\n"
        "print(small, large)\n",
        {}, with_input);
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out, "2000 40\n");
}

} // namespace
} // namespace engine::studio
