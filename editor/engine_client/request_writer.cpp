/*
 * Sends one request frame to the engine child and sorts a failed write into child gone or protocol
 * failure.
 */
#include "editor/engine_client/request_writer.h"

#include "studio_protocol/framing.h"

namespace editor::engine_client {

std::expected<void, EngineError> write_request(studio_protocol::BufferedWriter& child_stdin,
                                               const studio_protocol::Request& request) {
    auto written = studio_protocol::write_frame(child_stdin, request);
    if (written) {
        return {};
    }
    // This check must come first, because the return below moves the error out.
    if (means_child_exited(written.error())) {
        return std::unexpected(EngineError::exited());
    }
    return std::unexpected(EngineError::from_protocol(std::move(written.error())));
}

} // namespace editor::engine_client
