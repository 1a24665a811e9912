// The studio server's standard output as both of its threads write it: the
// event writer over a descriptor of its own, and the knowledge that a frame
// was cut short.
//
// A write that fails after part of a frame left leaves a stream the editor
// can no longer read frame by frame; from then on nothing more is written,
// and the server stops as it does for a closed peer.
#pragma once

#include "engine/studio/event_writer.h"

#include <atomic>
#include <expected>

namespace engine::studio {

class StudioOutput {
public:
    // Writes to a duplicate of `fd`, closed when the output is destroyed, so
    // that a thread still holding the output never writes to a descriptor
    // number that has meanwhile been reused.
    explicit StudioOutput(int fd);
    ~StudioOutput();
    StudioOutput(const StudioOutput&) = delete;
    StudioOutput& operator=(const StudioOutput&) = delete;

    // Whether the duplicate could be made.
    bool is_open() const { return fd_ >= 0; }

    // EventWriter::emit_locked; after a cut frame every later call fails at
    // once with `partial_frame` set.
    std::expected<void, EmitError> emit(const studio_protocol::Event& event);

    // A frame was cut short: the stream must not be written again.
    bool broken() const { return broken_.load(); }

private:
    int fd_;
    EventWriter writer_;
    std::atomic<bool> broken_{false};
};

// How a failed write ends serving: a gone reader or a cut frame stop the
// server as a closed peer does (checkpoint, success).
bool ends_as_closed_peer(const EmitError& error);

} // namespace engine::studio
