// The editor's writer of studio requests to the engine child's standard input.
#pragma once

#include "studio_protocol/buffered_writer.h"
#include "studio_protocol/protocol_error.h"
#include "studio_protocol/records.h"

#include <expected>

namespace editor {

// Why write_request failed.
struct WriteRequestError {
    enum class Kind {
        Protocol, // `protocol` holds Payload, FrameTooLarge or Io
        Exited,   // the child is gone: its input pipe is broken, reset or aborted
    };
    Kind kind = Kind::Protocol;
    studio_protocol::ProtocolError protocol;

    friend bool operator==(const WriteRequestError&, const WriteRequestError&) = default;
};

// Writes `request` as one frame through the child's buffered standard input
// and flushes it. A request that does not encode or is larger than the frame
// limit writes nothing. When the write fails because the child has gone away
// the I/O error is dropped and the result is Exited.
std::expected<void, WriteRequestError> write_request(studio_protocol::BufferedWriter& child_stdin,
                                                     const studio_protocol::Request& request);

} // namespace editor
