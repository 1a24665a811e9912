// The error of every operation on the engine child: starting it, writing a
// request, waiting for its events, restarting it.
#pragma once

#include "base/io_error.h"
#include "studio_protocol/protocol_error.h"
#include "studio_protocol/records.h"

#include <chrono>
#include <string>

namespace editor::engine_client {

struct EngineError {
    // The cases, in this order.
    enum class Kind {
        Io,        // an operating-system error: the child could not be started or written to
        Protocol,  // the frame or payload layer failed
        Failed,    // the engine answered the request with Failed
        Startup,   // a (re)started child failed its handshake; `text` carries its last log lines
        Cancelled, // the user cancelled the request
        Exited,    // the child went away before the request ended
        TimedOut,  // no event of the request within its deadline
    };

    Kind kind = Kind::Io;
    base::IoError io;                        // Io
    studio_protocol::ProtocolError protocol; // Protocol
    studio_protocol::FailureCode code{};     // Failed
    std::string text;                        // Failed: the engine's message; Startup: the text
    std::chrono::milliseconds timeout{0};    // TimedOut: the deadline that passed

    static EngineError from_io(base::IoError error);
    static EngineError from_protocol(studio_protocol::ProtocolError error);
    static EngineError failed(studio_protocol::FailureCode code, std::string message);
    static EngineError startup(std::string text);
    static EngineError cancelled();
    static EngineError exited();
    static EngineError timed_out(std::chrono::milliseconds deadline);

    // "engine request timed out after 600s without a matching event", ...
    std::string message() const;

    friend bool operator==(const EngineError&, const EngineError&) = default;
};

// Whether a protocol failure means the child is gone: an I/O error of broken
// pipe, connection reset or connection aborted, or its output ending inside
// a frame (the unexpected end of file of a child that died mid-write).
bool means_child_exited(const studio_protocol::ProtocolError& error);

} // namespace editor::engine_client
