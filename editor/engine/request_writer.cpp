/*
 * Hands the request to the shared framing code and sorts a failed write into a child that is gone
 * or an error passed on whole.
 */
#include "editor/engine/request_writer.h"

#include "studio_protocol/framing.h"

namespace editor {

std::expected<void, WriteRequestError> write_request(studio_protocol::BufferedWriter& child_stdin,
                                                     const studio_protocol::Request& request) {
    auto written = studio_protocol::write_frame(child_stdin, request);
    if (written) {
        return {};
    }
    studio_protocol::ProtocolError& error = written.error();
    // The kind is tested first, so an encoding or size error is never taken for a gone child.
    if (error.kind == studio_protocol::ProtocolError::Kind::Io && studio_protocol::is_peer_gone(error.io)) {
        return std::unexpected(WriteRequestError{WriteRequestError::Kind::Exited, {}});
    }
    // I/O errors other than a gone peer end here too, moved out of `written`.
    return std::unexpected(WriteRequestError{WriteRequestError::Kind::Protocol, std::move(error)});
}

} // namespace editor
