// The studio server's one writer of events: every answer leaves the process
// as a length-prefixed frame on standard output, written under one mutex by
// the server loop and the request reader alike.
//
//     auto writer = std::make_shared<EventWriter>(STDOUT_FILENO);
//     auto done = emit_or_disconnect(*writer, Event::for_request(request, event::Accepted{}));
//     if (!done) { stop with done.error().error; }
//     if (*done) { the editor is gone: stop serving }
//
// A frame is written whole while the lock is held and reaches the descriptor
// before the call returns, so progress events arrive while long work runs.
#pragma once

#include "engine/error.h"

#include "studio_protocol/records.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>

namespace engine::studio {

// A failed event write.
struct EmitError {
    // "peer closed the pipe: {}" when the reader is gone, else the
    // protocol's I/O, payload or frame-too-large text with its cause.
    ErrorChain error;
    // Part of the frame reached the descriptor before the failure: the
    // stream is no longer aligned to frames and must not be written again.
    bool partial_frame = false;
};

class EventWriter {
public:
    // Writes to `fd`, which the caller keeps open for the writer's lifetime
    // (standard output, or a pipe in tests); the writer never closes it.
    explicit EventWriter(int fd) : fd_(fd) {}
    EventWriter(const EventWriter&) = delete;
    EventWriter& operator=(const EventWriter&) = delete;

    // Encodes `event` and writes it as one frame. A payload above 16 MiB, or
    // one that does not encode, fails before any byte is written. Write
    // failures: EPIPE, ECONNRESET and ECONNABORTED give "peer closed the
    // pipe: {}", any other error "studio protocol I/O failed: {}". The writer
    // stays usable after every failure.
    std::expected<void, EmitError> emit_locked(const studio_protocol::Event& event);

private:
    std::mutex mutex_;
    int fd_;
};

// Whether a failure's outermost message says that the reader went away.
bool is_peer_closed(const ErrorChain& error);

// emit_locked, with a gone reader answered as `true` (stop serving) instead
// of an error; `false` after a written frame. Other failures pass on.
std::expected<bool, EmitError> emit_or_disconnect(EventWriter& writer, const studio_protocol::Event& event);

} // namespace engine::studio
