/*
 * Builds the engine client's errors and turns them into text. Each factory sets the kind and the
 * fields belonging to it, leaving the others at their defaults, so equal failures compare equal
 * and message() reads only what its kind has filled in.
 */
#include "editor/engine_client/engine_error.h"

#include <fmt/format.h>

namespace editor::engine_client {

EngineError EngineError::from_io(base::IoError error) {
    EngineError e;
    e.kind = Kind::Io;
    e.io = std::move(error);
    return e;
}

EngineError EngineError::from_protocol(studio_protocol::ProtocolError error) {
    EngineError e;
    e.kind = Kind::Protocol;
    e.protocol = std::move(error);
    return e;
}

EngineError EngineError::failed(studio_protocol::FailureCode code, std::string message) {
    EngineError e;
    e.kind = Kind::Failed;
    e.code = code;
    e.text = std::move(message);
    return e;
}

EngineError EngineError::startup(std::string text) {
    EngineError e;
    e.kind = Kind::Startup;
    e.text = std::move(text);
    return e;
}

EngineError EngineError::cancelled() {
    EngineError e;
    e.kind = Kind::Cancelled;
    return e;
}

EngineError EngineError::exited() {
    EngineError e;
    e.kind = Kind::Exited;
    return e;
}

// Carries the allowed length of silence, not the time the request has been running.
EngineError EngineError::timed_out(std::chrono::milliseconds deadline) {
    EngineError e;
    e.kind = Kind::TimedOut;
    e.timeout = deadline;
    return e;
}

std::string EngineError::message() const {
    switch (kind) {
    case Kind::Io:
        return fmt::format("engine I/O failed: {}", io.message);
    case Kind::Protocol:
        return fmt::format("engine protocol failed: {}", protocol.message());
    case Kind::Failed:
        return fmt::format("engine failed ({}): {}", studio_protocol::name(code), text);
    case Kind::Startup:
        return fmt::format("engine startup failed: {}", text);
    case Kind::Cancelled:
        return "engine request was cancelled";
    case Kind::Exited:
        return "engine exited before completing the request";
    case Kind::TimedOut:
        // The cast truncates to whole seconds: 1500 ms reads as "1s", and a shortened deadline of
        // 600 ms as "0s".
        return fmt::format("engine request timed out after {}s without a matching event",
                           std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
    }
    // Reached only if kind holds a value outside the enumeration, since each case above returns.
    return {};
}

// request_once reports such a failure as Exited, which makes request_streaming restart and resend;
// a false answer leaves it a Protocol error that is not retried.
bool means_child_exited(const studio_protocol::ProtocolError& error) {
    using Kind = studio_protocol::ProtocolError::Kind;
    return (error.kind == Kind::Io && studio_protocol::is_peer_gone(error.io)) ||
           error.kind == Kind::TruncatedFrame;
}

} // namespace editor::engine_client
