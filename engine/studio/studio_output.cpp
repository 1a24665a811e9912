/*
 * Sends events through a writer on a duplicated descriptor and remembers a cut frame, after which
 * emit refuses without calling the writer.
 */
#include "engine/studio/studio_output.h"

#include <fcntl.h>
#include <unistd.h>

namespace engine::studio {

// fd_ is declared before writer_, so the writer receives the duplicate, or -1 if fcntl fails.
StudioOutput::StudioOutput(int fd) : fd_(::fcntl(fd, F_DUPFD_CLOEXEC, 0)), writer_(fd_) {}

StudioOutput::~StudioOutput() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::expected<void, EmitError> StudioOutput::emit(const studio_protocol::Event& event) {
    if (broken_.load()) {
        return std::unexpected(EmitError{
            ErrorChain::from_message("studio event stream was cut inside a frame; nothing more is written"),
            true});
    }
    auto written = writer_.emit_locked(event);
    // Failures between frames leave the flag unset, so the next call tries again.
    if (!written && written.error().partial_frame) {
        broken_.store(true);
    }
    return written;
}

bool ends_as_closed_peer(const EmitError& error) {
    return error.partial_frame || is_peer_closed(error.error);
}

} // namespace engine::studio
