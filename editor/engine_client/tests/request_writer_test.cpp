/*
 * Checks request writing from both sides: the bytes as a separate Python decoder reads them, and
 * the error values given when a request cannot be encoded or its descriptor cannot be written.
 * Each test builds requests with one helper and sends them through a buffered writer over a pipe.
 * The writer owns the descriptor, so its scope matters: the reading side sees end of input only
 * once the writer is gone.
 */
#include "editor/engine_client/request_writer.h"

#include "editor/engine_client/tests/studio_peer.h"

#include "studio_protocol/framing.h"
#include "studio_protocol/payload.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace editor::engine_client {
namespace {

using studio_protocol::BufferedWriter;
using studio_protocol::ModelSection;
using studio_protocol::ProtocolError;
using studio_protocol::Request;
using studio_protocol::RequestKind;
using studio_protocol::Stage;
namespace request = studio_protocol::request;

class RequestWriter : public ::testing::Test {
protected:
    // The default action of SIGPIPE would end the whole test process at the first write to a
    // closed pipe. Suite setup runs before the first test, so such a write returns EPIPE instead.
    static void SetUpTestSuite() { testing::ignore_sigpipe(); }
};

// One number gives both ids: make(4, ...) is "request-4" with "job-4", which is why the CancelJob
// of request 5 can name "job-4".
Request make(std::uint64_t n, std::uint64_t revision, RequestKind kind) {
    return Request{std::string(studio_protocol::kProtocolId), "request-" + std::to_string(n),
                   "job-" + std::to_string(n), revision, std::move(kind)};
}

// Collects bytes until read returns 0 or fails. It blocks while a write end of the pipe is still
// open, so the writer must be destroyed first.
std::vector<std::uint8_t> drain(int fd) {
    std::vector<std::uint8_t> out;
    std::uint8_t chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

TEST_F(RequestWriter, RequestsReachAnIndependentDecoderInTheChild) {
    test_support::Child peer(testing::studio_peer("read-requests"));
    {
        BufferedWriter child_stdin(peer.release_stdin());
        std::vector<Request> requests = {
            make(1, 0, request::Handshake{"velmora", "0.1.0-beta.3"}),
            make(2, 7, request::EnsureStage{"voice-1", Stage::SelectedF0}),
            make(3, 7, request::PreviewTimingPitch{"voice-2", "d3f", true}),
            make(4, 8, request::RegenerateF0{"voice-1", 1234567890123, 42}),
            make(5, 8, request::CancelJob{"job-4"}),
            make(6, 8,
                 request::ModelSectionsKeepAlive{
                     {{"voice-1", "def", {ModelSection::Pitch, ModelSection::Vocoder}},
                      {"voice-2", std::nullopt, {}}}}),
            make(7, 3, request::Shutdown{}),
        };
        for (const Request& r : requests) {
            auto written = write_request(child_stdin, r);
            ASSERT_TRUE(written.has_value());
            EXPECT_EQ(child_stdin.buffered(), 0u); // each frame is flushed whole
        }
    } // closing the child's input ends it
    // Each line holds protocol, request id, job id, revision, kind and then the fields, in
    // Python's notation: a true flag prints as True and the absent artifact of voice-2 as None.
    // The last revision drops from 8 to 3 and still arrives as given.
    EXPECT_EQ(peer.read_all_stdout(),
              "quillstone.studio/v1 request-1 job-1 0 Handshake velmora 0.1.0-beta.3\n"
              "quillstone.studio/v1 request-2 job-2 7 EnsureStage voice-1 SelectedF0\n"
              "quillstone.studio/v1 request-3 job-3 7 PreviewTimingPitch voice-2 d3f True\n"
              "quillstone.studio/v1 request-4 job-4 8 RegenerateF0 voice-1 1234567890123 42\n"
              "quillstone.studio/v1 request-5 job-5 8 CancelJob job-4\n"
              "quillstone.studio/v1 request-6 job-6 8 ModelSectionsKeepAlive "
              "[('voice-1', 'def', ['Pitch', 'Vocoder']), ('voice-2', None, [])]\n"
              "quillstone.studio/v1 request-7 job-7 3 Shutdown\n");
    EXPECT_EQ(peer.wait(), 0);
}

TEST_F(RequestWriter, WritingToAChildThatHasExitedIsExited) {
    test_support::Child peer({"true"});
    // Waiting first makes sure the pipe has no reader left. Otherwise the small frame could fit in
    // the pipe's buffer and the write would succeed.
    EXPECT_EQ(peer.wait(), 0);
    BufferedWriter child_stdin(peer.release_stdin());
    auto written = write_request(child_stdin, make(1, 0, request::Shutdown{}));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, EngineError::Kind::Exited);
    EXPECT_EQ(written.error().message(), "engine exited before completing the request");
}

TEST_F(RequestWriter, RefusedRequestsWriteNothing) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    {
        BufferedWriter child_stdin(fds[1]);
        // One byte over the limit: the envelope of request 1 takes 78 bytes
        // before the destination's text.
        auto too_large = write_request(
            child_stdin,
            make(1, 0, request::ExportMix{std::string(studio_protocol::MAX_FRAME_BYTES - 78 + 1, 'x')}));
        ASSERT_FALSE(too_large.has_value());
        EXPECT_EQ(too_large.error().kind, EngineError::Kind::Protocol);
        EXPECT_EQ(too_large.error().protocol.kind, ProtocolError::Kind::FrameTooLarge);
        // 78 bytes of envelope plus 16777139 of text make 16777217, one more than the limit.
        EXPECT_EQ(too_large.error().protocol.length, 16777217u);
        EXPECT_EQ(too_large.error().message(), "engine protocol failed: compact frame is 16777217 bytes, "
                                               "larger than the limit of 16777216 bytes");

        // The byte 0xC0 never occurs in valid UTF-8, so this text is refused while the payload is
        // encoded, before anything is sent.
        auto not_utf8 = write_request(child_stdin, make(2, 0, request::ExportMix{"/tmp/\xc0\xaf"}));
        ASSERT_FALSE(not_utf8.has_value());
        EXPECT_EQ(not_utf8.error().kind, EngineError::Kind::Protocol);
        EXPECT_EQ(not_utf8.error().protocol.kind, ProtocolError::Kind::Payload);

        // The stream is still aligned: the next request is the first frame.
        ASSERT_TRUE(write_request(child_stdin, make(3, 0, request::Shutdown{})).has_value());
    }
    auto bytes = drain(fds[0]);
    ::close(fds[0]);
    auto expected = studio_protocol::encode_payload(make(3, 0, request::Shutdown{}));
    // Four header bytes and one payload: a byte left behind by either refused request would make
    // this larger. It must hold before the comparison below, which reads expected->size() bytes
    // past the header.
    ASSERT_EQ(bytes.size(), 4 + expected->size());
    EXPECT_TRUE(std::equal(expected->begin(), expected->end(), bytes.begin() + 4));
}

TEST_F(RequestWriter, OtherWriteFailuresAreProtocolIoErrors) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ::close(fds[1]);
    // EBADF, unlike the EPIPE of a departed child, must not be reported as Exited.
    BufferedWriter not_writable(fds[0]); // the read end: EBADF
    auto written = write_request(not_writable, make(1, 0, request::Shutdown{}));
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, EngineError::Kind::Protocol);
    EXPECT_EQ(written.error().protocol.kind, ProtocolError::Kind::Io);
    EXPECT_EQ(written.error().protocol.io.code, EBADF);
}

} // namespace
} // namespace editor::engine_client
