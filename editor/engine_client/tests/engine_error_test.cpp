/*
 * Pins the exact wording of engine errors and which protocol failures count as the child process
 * having gone away. Both tests build errors by hand and check them one after another, so no engine
 * is started. Messages are compared in full, line breaks included, so a change of wording has to
 * be made here too.
 */
#include "editor/engine_client/engine_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace editor::engine_client {
namespace {

using namespace std::chrono_literals;
using studio_protocol::FailureCode;
using studio_protocol::ProtocolError;

TEST(EngineErrorText, EveryCase) {
    // Timeouts print as whole seconds, rounded down: 600s stays 600s, while 1999ms reads as 1s.
    const std::pair<EngineError, const char*> cases[] = {
        {EngineError::from_io(base::io_error_from_errno(ENOENT)),
         "engine I/O failed: No such file or directory (os error 2)"},
        {EngineError::from_protocol(ProtocolError::truncated_frame()),
         "engine protocol failed: truncated compact frame"},
        {EngineError::failed(FailureCode::ProtocolMismatch,
                             "engine did not acknowledge the studio handshake"),
         "engine failed (ProtocolMismatch): engine did not acknowledge the studio handshake"},
        {EngineError::startup("engine exited before completing the request; child stderr: a\nb"),
         "engine startup failed: engine exited before completing the request; child stderr: a\nb"},
        {EngineError::cancelled(), "engine request was cancelled"},
        {EngineError::exited(), "engine exited before completing the request"},
        {EngineError::timed_out(600s), "engine request timed out after 600s without a matching event"},
        {EngineError::timed_out(1999ms), "engine request timed out after 1s without a matching event"},
    };
    for (const auto& [error, text] : cases) {
        EXPECT_EQ(error.message(), text);
    }
}

TEST(EngineErrorText, WhichProtocolFailuresMeanTheChildIsGone) {
    EXPECT_TRUE(means_child_exited(ProtocolError::from_io(base::io_error_from_errno(EPIPE))));
    EXPECT_TRUE(means_child_exited(ProtocolError::from_io(base::io_error_from_errno(ECONNRESET))));
    EXPECT_TRUE(means_child_exited(ProtocolError::from_io(base::io_error_from_errno(ECONNABORTED))));
    EXPECT_TRUE(means_child_exited(ProtocolError::truncated_frame())); // its output ended inside a frame
    // An I/O failure alone is not enough: EIO, an oversized frame or an undecodable payload does
    // not show that the child has ended, unlike the broken connections and the cut-off frame
    // above.
    EXPECT_FALSE(means_child_exited(ProtocolError::from_io(base::io_error_from_errno(EIO))));
    EXPECT_FALSE(means_child_exited(ProtocolError::frame_too_large(757951599)));
    EXPECT_FALSE(means_child_exited(ProtocolError::payload("bad")));
}

} // namespace
} // namespace editor::engine_client
