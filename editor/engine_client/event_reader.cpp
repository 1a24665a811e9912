#include "editor/engine_client/event_reader.h"

#include "base/numeric.h"
#include "editor/diagnostics/panic.h"
#include "studio_protocol/buffered_reader.h"
#include "studio_protocol/framing.h"

#include <exception>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace editor::engine_client {

namespace {

using studio_protocol::ProtocolError;

// Reads frames until the output ends, cannot be read on, fails eight times
// in a row, or nobody listens any more.
void read_events(int fd, base::Sender<OutputMessage>& out) {
    studio_protocol::BufferedReader in(fd, 8192); // closes the child's output on return
    std::uint32_t failures = 1;
    for (;;) {
        std::uint64_t frame_start = in.position();
        auto frame = studio_protocol::read_frame<studio_protocol::Event>(in);
        if (frame && !frame->has_value()) {
            (void)out.send(output_message::Closed{});
            return;
        }
        if (frame) {
            if (!out.send(output_message::Event{std::move(**frame)})) {
                return;
            }
            failures = 1;
            continue;
        }

        ProtocolError error = std::move(frame.error());
        if (!out.send(output_message::Malformed{error.message()})) {
            return;
        }
        if (failures > 7) { // the eighth failed frame in a row
            (void)out.send(output_message::Malformed{std::string(kTooManyMalformed)});
            return;
        }
        // The stream is no longer aligned to frames after an oversized or
        // truncated frame, and after a read that failed once part of the
        // frame had been consumed. A failed payload decode consumed the whole
        // frame; a read that failed before the frame's first byte took nothing.
        bool misaligned = error.kind == ProtocolError::Kind::FrameTooLarge ||
                          error.kind == ProtocolError::Kind::TruncatedFrame ||
                          (error.kind == ProtocolError::Kind::Io && in.position() != frame_start);
        if (misaligned) {
            (void)out.send(output_message::Protocol{std::move(error)});
            return;
        }
        failures = base::saturating_add<std::uint32_t>(failures, 1);
    }
}

} // namespace

std::expected<EventReader, base::IoError> read_stdout(int child_stdout) {
    auto [sender, receiver] = base::make_channel<OutputMessage>();
    std::jthread reader;
    try {
        reader = std::jthread([fd = child_stdout, out = std::move(sender)]() mutable {
            diagnostics::set_thread_name(kStdoutReaderThreadName); // Linux keeps its first 15 bytes
            try {
                read_events(fd, out);
            } catch (const std::exception& e) {
                // Out of memory for a frame, most likely: nothing more can be read.
                (void)out.send(output_message::Protocol{ProtocolError::from_io(
                    base::io_error(std::string(kStdoutReaderThreadName) + " failed: " + e.what()))});
            } catch (...) {
                (void)out.send(output_message::Protocol{ProtocolError::from_io(
                    base::io_error(std::string(kStdoutReaderThreadName) + " failed"))});
            }
        });
    } catch (const std::system_error& e) {
        ::close(child_stdout);
        int code = e.code().value();
        return std::unexpected(base::IoError{code, "spawn engine stdout reader: " +
                                                       (code != 0 ? base::os_error_text(code) : e.what())});
    }
    return EventReader{std::move(reader), std::move(receiver)};
}

} // namespace editor::engine_client
