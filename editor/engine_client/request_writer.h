// The editor's writer of studio requests to the engine child's standard input.
#pragma once

#include "editor/engine_client/engine_error.h"
#include "studio_protocol/buffered_writer.h"
#include "studio_protocol/records.h"

#include <expected>

namespace editor::engine_client {

// Writes `request` as one frame through the child's buffered standard input
// and flushes it. A request that does not encode or is larger than the frame
// limit writes nothing and fails with Protocol (Payload, FrameTooLarge); a
// failed write or flush is Exited when the child has gone away (the I/O
// error is then dropped), else Protocol with the I/O error.
std::expected<void, EngineError> write_request(studio_protocol::BufferedWriter& child_stdin,
                                               const studio_protocol::Request& request);

} // namespace editor::engine_client
