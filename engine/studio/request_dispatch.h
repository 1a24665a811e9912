// Request dispatch of the studio server: what each request kind does, which
// events it sends and which artifact its Completed names.
//
// The loop (server_loop.h) calls handle_request for every request other than
// CancelJob and Shutdown, after Accepted; given one of those two it sends
// nothing and succeeds.
#pragma once

#include "engine/output/cancellation.h"
#include "engine/studio/emit.h"
#include "engine/studio/studio_engine.h"
#include "engine/studio/studio_failure.h"

#include "studio_protocol/records.h"

#include <expected>

namespace engine::studio {

std::expected<void, StudioFailure> handle_request(StudioEngine& engine,
                                                  const studio_protocol::Request& request,
                                                  const output::CancellationToken& cancel, const Emit& emit);

} // namespace engine::studio
