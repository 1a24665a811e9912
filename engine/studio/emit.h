// How request handling sends the events of the request it serves.
//
// The server loop hands every handler one emit function. It writes the event
// through the shared event writer; when the editor has gone it also records
// that, and in every failed case it returns the write's error, which the
// handler turns into its failure (StudioFailure::from_chain). Tests pass a
// recorder instead.
#pragma once

#include "engine/error.h"
#include "engine/studio/studio_failure.h"

#include "studio_protocol/records.h"

#include <expected>
#include <functional>

namespace engine::studio {

using Emit = std::function<std::expected<void, ErrorChain>(const studio_protocol::Event&)>;

// Sends one event of the request; a failed write becomes the handler's failure.
std::expected<void, StudioFailure> send_event(const Emit& emit, const studio_protocol::Request& request,
                                              studio_protocol::EventKind kind);

} // namespace engine::studio
