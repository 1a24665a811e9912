// The editor's reader of the engine child's standard output: a thread that
// decodes each frame into an Event and hands the results to the engine
// client over a channel.
#pragma once

#include "base/channel.h"
#include "base/io_error.h"
#include "studio_protocol/protocol_error.h"
#include "studio_protocol/records.h"

#include <expected>
#include <string>
#include <string_view>
#include <thread>
#include <variant>

namespace editor::engine_client {

// What the reader thread sends, one value per message, in frame order.
namespace output_message {
// A frame decoded.
struct Event {
    studio_protocol::Event event;
};
// A frame failed; the text is the error's message, or kTooManyMalformed.
struct Malformed {
    std::string text;
};
// A failure after which the output cannot be read on; the reader has ended.
struct Protocol {
    studio_protocol::ProtocolError error;
};
// The child's output ended cleanly between frames; the reader has ended.
struct Closed {};
} // namespace output_message

using OutputMessage = std::variant<output_message::Event, output_message::Malformed, output_message::Protocol,
                                   output_message::Closed>;

// The reader thread's name; the operating system keeps its first 15 bytes.
inline constexpr std::string_view kStdoutReaderThreadName = "quillstone-studio-stdout";

// Sent as the last message when eight frames in a row have failed.
inline constexpr std::string_view kTooManyMalformed = "too many consecutive malformed child messages";

// The reader's channel and its thread. Dropping it waits for the thread:
// drop it once the child's output has ended (the child is gone), or after
// dropping `events` while the child still writes.
struct EventReader {
    std::jthread thread; // declared first, released last: after `events`
    base::Receiver<OutputMessage> events;
};

// Starts the reader thread on `child_stdout`, which it owns from then on and
// closes when it ends, and returns it with the receiving end of its
// unbounded channel. The thread ends by itself after Closed, after a
// Protocol message, after the eighth failed frame in a row, or when the
// receiver is gone. Fails (closing the descriptor) only when the operating
// system refuses to start the thread.
std::expected<EventReader, base::IoError> read_stdout(int child_stdout);

} // namespace editor::engine_client
