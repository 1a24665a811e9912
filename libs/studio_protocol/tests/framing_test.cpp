/*
 * Sends frames, each a big-endian length of four bytes and then a payload, through real pipes and
 * memory files, and checks what the other side makes of them. Bytes enter either through
 * write_frame on a BufferedWriter or by hand from header() and encode_payload, and read_frame
 * takes them out through a BufferedReader. Its result has two layers: the outer one holds an
 * error, the inner one is empty when the stream ends between frames. A pipe holds a limited number
 * of bytes, so larger streams need a writer on its own thread or a memory file. The write end has
 * to be closed before a test can expect the end of a stream.
 */
#include "studio_protocol/framing.h"
#include "studio_protocol/payload.h"

#include "studio_protocol/tests/pipe_fixture.h"
#include "studio_protocol/tests/sample_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace studio_protocol {
namespace {

using testing::Pipe;

class Framing : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. With SIGPIPE at its default action, a write to
    // a pipe without a reader would kill the whole test process instead of returning EPIPE.
    static void SetUpTestSuite() { testing::ignore_sigpipe(); }
};

std::string header(std::uint32_t length) {
    // Most significant byte first, the reverse of the integers inside the payload: 70 gives 00 00
    // 00 46. The list of four chars keeps the zero bytes, which a C string would stop at.
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}

// An event whose payload is exactly `size` bytes (SingerLoading with a long path).
Event event_of_payload_size(std::size_t size) {
    Request r = testing::make_request(1, request::Shutdown{});
    // Everything but the path: three counted strings, the revision, the kind index and the path's
    // own count. With these identifiers it is 28 + 17 + 13 + 8 + 4 + 8 = 78, so a size of 65535
    // gets a path of 65457 characters. A size below the overhead would wrap around in the
    // subtraction.
    std::size_t overhead = 8 + kProtocolId.size() + 8 + r.request_id.size() + 8 + r.job_id.size() + 8 + 4 + 8;
    return Event::for_request(r, event::SingerLoading{std::string(size - overhead, 'm')});
}

TEST_F(Framing, GoldenShutdownFrameHasABigEndianLengthAndDecodesBack) {
    Pipe pipe;
    Request shutdown{std::string(kProtocolId), "request-7", "job-7", 3, request::Shutdown{}};
    {
        BufferedWriter out(pipe.release_write());
        ASSERT_TRUE(write_frame(out, shutdown).has_value());
        // Checked while the writer still exists, so it is write_frame itself that has flushed, not
        // the writer's destruction at the end of the block.
        EXPECT_EQ(out.buffered(), 0u); // flushed
    }
    auto bytes = pipe.drain();
    // Four header bytes and the 70 bytes of the payload; the length, 0x46, counts the payload
    // alone.
    ASSERT_EQ(bytes.size(), 74u);
    EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)),
              (std::vector<std::uint8_t>{0, 0, 0, 0x46}));
    auto payload = encode_payload(shutdown);
    ASSERT_TRUE(payload.has_value());
    EXPECT_TRUE(std::equal(payload->begin(), payload->end(), bytes.begin() + 4));

    Pipe again;
    again.put(bytes);
    again.close_write();
    BufferedReader in(again.release_read());
    auto read = read_frame<Request>(in);
    ASSERT_TRUE(read.has_value() && read->has_value());
    EXPECT_EQ(**read, shutdown);
}

TEST_F(Framing, FramesFollowEachOtherAndTheStreamEndsCleanlyBetweenThem) {
    Pipe pipe;
    auto events = testing::sample_events();
    // Both sides run at once, so a pipe that fills up only makes the writer wait for the reader.
    // The descriptor is released in the capture, on the test's thread, so the writer's thread does
    // not touch the Pipe object.
    std::thread writer([&events, fd = pipe.release_write()] {
        BufferedWriter out(fd);
        for (const Event& e : events) {
            ASSERT_TRUE(write_frame(out, e).has_value());
        }
    });
    BufferedReader in(pipe.release_read());
    for (const Event& expected : events) {
        auto read = read_frame<Event>(in);
        ASSERT_TRUE(read.has_value()) << read.error().message();
        ASSERT_TRUE(read->has_value());
        EXPECT_EQ(**read, expected);
    }
    writer.join();
    // After the join the writer has gone and all its frames have been read, so this read begins
    // exactly where the stream ends. That is a success holding no record, not an error.
    auto end = read_frame<Event>(in);
    ASSERT_TRUE(end.has_value());
    EXPECT_FALSE(end->has_value());
}

TEST_F(Framing, StreamEndingInsideAFrameIsTruncated) {
    auto payload = encode_payload(testing::sample_events()[3]);
    ASSERT_TRUE(payload.has_value());
    std::string full =
        header(static_cast<std::uint32_t>(payload->size())) + std::string(payload->begin(), payload->end());
    // After one, two or three header bytes, after the header, inside the payload.
    for (std::size_t cut :
         {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, full.size() - 1}) {
        // A cut of 4 leaves a complete header and no payload byte, which is still a frame begun. A
        // cut of 0 is missing from the list because it would be the clean end between frames.
        SCOPED_TRACE(cut);
        Pipe pipe;
        pipe.put(std::string_view(full).substr(0, cut));
        pipe.close_write();
        BufferedReader in(pipe.release_read());
        auto read = read_frame<Event>(in);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, ProtocolError::Kind::TruncatedFrame);
        EXPECT_EQ(read.error().message(), "truncated compact frame");
    }
}

// A stream in a memory file, for streams larger than a pipe holds.
int memory_stream(std::string_view bytes) {
    // The whole stream can be stored before a reader exists, where a pipe would block once full.
    // The write must take every byte at once, or a short stream would pass for a truncated frame.
    int fd = ::memfd_create("frames", MFD_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::lseek(fd, 0, SEEK_SET);
    // Writing moved the file offset to the end; without the seek back to 0 the first read would
    // find the end of the file. The caller takes over the open descriptor.
    return fd;
}

TEST_F(Framing, LargePayloadsAreReadAcrossTheirGrowthStepsAndACutAnywhereIsTruncated) {
    // The payload grows in steps of 64 KiB, then doubling: frames that end on
    // either side of a step boundary read whole, and a frame that announces
    // the largest payload but stops anywhere is truncated.
    for (std::size_t size :
         {std::size_t{65535}, std::size_t{65536}, std::size_t{65537}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        Event big = event_of_payload_size(size);
        auto payload = encode_payload(big);
        // Guards the arithmetic of event_of_payload_size: one byte off and the sizes would no
        // longer sit on the step boundaries. 65536 is the first step exactly, and 300000 lies
        // beyond 4 * 65536 = 262144, so it takes several steps.
        ASSERT_EQ(payload->size(), size);
        BufferedReader in(memory_stream(header(static_cast<std::uint32_t>(size)) +
                                        std::string(payload->begin(), payload->end())));
        auto read = read_frame<Event>(in);
        ASSERT_TRUE(read.has_value() && read->has_value());
        EXPECT_EQ(**read, big);
    }
    for (std::size_t sent : {std::size_t{65536}, std::size_t{65537}, std::size_t{200000}}) {
        SCOPED_TRACE(sent);
        BufferedReader in(
            memory_stream(header(static_cast<std::uint32_t>(MAX_FRAME_BYTES)) + std::string(sent, 'x')));
        auto read = read_frame<Event>(in);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, ProtocolError::Kind::TruncatedFrame);
        // All that was sent has been consumed before the error is given, for example 4 + 65536 =
        // 65540 bytes, although the header announced 16777216.
        EXPECT_EQ(in.position(), 4 + sent);
    }
}

TEST_F(Framing, EmptyPayloadAndUndecodableFramesLeaveTheStreamAligned) {
    Pipe pipe;
    // A length of zero is accepted as a frame; it is the decoder that fails, on the count of the
    // first string.
    pipe.put(header(0));
    // The explicit size of 6 keeps the zero bytes in the string. The frame is complete, but a
    // string count needs 8 bytes, so this is a Payload error and not a truncated frame.
    pipe.put(header(6) + std::string("\x01\0\0\0\0\0", 6)); // a string count cut short
    auto good = encode_payload(testing::sample_events()[0]);
    pipe.put(header(static_cast<std::uint32_t>(good->size())));
    pipe.put(*good);
    pipe.close_write();

    BufferedReader in(pipe.release_read());
    auto empty = read_frame<Event>(in);
    ASSERT_FALSE(empty.has_value());
    EXPECT_EQ(
        empty.error().message(),
        "malformed compact message: unexpected end of payload: needed 8 bytes at offset 0, only 0 left");
    auto cut = read_frame<Event>(in);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error().kind, ProtocolError::Kind::Payload);
    // Decodes only if both failed frames were consumed to their last byte; a reader that stopped
    // where the decoder did would take leftover payload for a header.
    auto next = read_frame<Event>(in);
    ASSERT_TRUE(next.has_value() && next->has_value());
    EXPECT_EQ(**next, testing::sample_events()[0]);
}

TEST_F(Framing, PayloadOfExactlySixteenMebibytesIsWrittenAndRead) {
    Event big = event_of_payload_size(MAX_FRAME_BYTES);
    // The limit is inclusive and leaves out the header: 16 * 1048576 = 16777216 payload bytes, so
    // 16777220 bytes pass through the pipe.
    ASSERT_EQ(encode_payload(big)->size(), 16777216u);
    Pipe pipe;
    std::thread writer([&big, fd = pipe.release_write()] {
        BufferedWriter out(fd);
        auto written = write_frame(out, big);
        EXPECT_TRUE(written.has_value()) << written.error().message();
    });
    auto read = [&] {
        BufferedReader in(pipe.release_read());
        return read_frame<Event>(in);
    }();
    // The read end is closed by now: a writer still blocked on a frame the
    // reader refused fails with EPIPE instead of waiting for ever.
    writer.join();
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, big);
}

TEST_F(Framing, OneByteMoreIsRefusedByWriterAndReader) {
    Pipe pipe;
    {
        BufferedWriter out(pipe.release_write());
        auto written = write_frame(out, event_of_payload_size(MAX_FRAME_BYTES + 1));
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().kind, ProtocolError::Kind::FrameTooLarge);
        EXPECT_EQ(written.error().length, 16777217u);
        // An empty buffer alone could also mean that the header had been flushed; the drain of the
        // pipe below rules that out.
        EXPECT_EQ(out.buffered(), 0u);
    }
    EXPECT_TRUE(pipe.drain().empty()); // nothing was written

    Pipe announced;
    // The length alone decides: the refusal comes without waiting for the payload or making room
    // for it.
    announced.put(header(16777217));
    announced.put("payload bytes that are never read");
    announced.close_write();
    BufferedReader in(announced.release_read());
    auto read = read_frame<Event>(in);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, ProtocolError::Kind::FrameTooLarge);
    EXPECT_EQ(read.error().length, 16777217u);
    EXPECT_EQ(in.position(), 4u); // only the header was consumed
}

TEST_F(Framing, WritingToAGoneReaderIsAnEpipeError) {
    Pipe pipe;
    pipe.close_read();
    BufferedWriter out(pipe.release_write());
    // The error shows up in this call because write_frame flushes; a frame left in the buffer
    // would not have met the closed pipe yet.
    auto written = write_frame(out, testing::sample_requests()[0]);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, ProtocolError::Kind::Io);
    EXPECT_EQ(written.error().io.code, EPIPE);
    EXPECT_TRUE(is_peer_gone(written.error().io));
    EXPECT_EQ(written.error().message(), "studio protocol I/O failed: Broken pipe (os error 32)");
}

TEST_F(Framing, ReadFailureIsAnIoError) {
    Pipe pipe;
    // A write-only descriptor cannot be read: EBADF.
    BufferedReader in(pipe.release_write());
    auto read = read_frame<Event>(in);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, ProtocolError::Kind::Io);
    EXPECT_EQ(read.error().io.code, EBADF);
}

// Incremented in the handler on the reader's thread and read on the test's thread, hence atomic.
// The test resets it so that a repeated run counts from zero.
std::atomic<int> g_signals{0};
void count_signal(int) {
    g_signals.fetch_add(1);
}

TEST_F(Framing, InterruptedReadsAreRetried) {
    g_signals.store(0);
    struct sigaction action = {};
    action.sa_handler = count_signal;
    action.sa_flags = 0; // no SA_RESTART: a blocked read returns EINTR
    sigemptyset(&action.sa_mask);
    struct sigaction previous = {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    Pipe pipe;
    auto expected = testing::sample_events()[5];
    std::expected<std::optional<Event>, ProtocolError> read;
    BufferedReader in(pipe.release_read());
    std::thread reader([&] { read = read_frame<Event>(in); });
    // Needed to signal this one thread: a signal sent to the process could be delivered to the
    // test's thread and leave the blocked read undisturbed.
    pthread_t handle = reader.native_handle();

    auto payload = encode_payload(expected);
    std::string frame =
        header(static_cast<std::uint32_t>(payload->size())) + std::string(payload->begin(), payload->end());
    // Interrupt the reader while it waits for the header and again for the payload.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(handle, SIGUSR1);
    // Gives the handler time to run before data arrives, so the read is interrupted while it still
    // has nothing to return.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Four header bytes and two of the payload, so the second signal finds the reader waiting
    // inside the payload.
    pipe.put(std::string_view(frame).substr(0, 6));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(handle, SIGUSR1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pipe.put(std::string_view(frame).substr(6));
    reader.join();
    sigaction(SIGUSR1, &previous, nullptr);

    // Two pending signals of the same kind would merge into one; the pauses keep them apart so
    // that both are counted.
    EXPECT_EQ(g_signals.load(), 2);
    ASSERT_TRUE(read.has_value()) << read.error().message();
    ASSERT_TRUE(read->has_value());
    EXPECT_EQ(**read, expected);
}

} // namespace
} // namespace studio_protocol
