/*
 * Wraps an event kind as an event of its request, hands it to the emit function, and turns a
 * failed send into a StudioFailure.
 */
#include "engine/studio/emit.h"

#include <utility>

namespace engine::studio {

std::expected<void, StudioFailure> send_event(const Emit& emit, const studio_protocol::Request& request,
                                              studio_protocol::EventKind kind) {
    if (auto sent = emit(studio_protocol::Event::for_request(request, std::move(kind))); !sent) {
        return std::unexpected(StudioFailure::from_chain(sent.error()));
    }
    return {};
}

} // namespace engine::studio
