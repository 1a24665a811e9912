// The studio server: the long-running engine process that the editor drives
// over its standard input and output.
//
//     quillstone studio --stdio --project /abs/workspace.velmora
//
// The request reader (request_reader.h) starts first, then the project opens
// (created and migrated as needed); the loop then takes the queued requests
// one at a time on the calling thread: Accepted for each, CancelJob and
// Shutdown answered here, every other kind handed to the request handler,
// whose failure becomes the request's Failed event. It stops at the end of
// the input, on Shutdown, or when the editor has gone (a write finds the pipe
// closed, or a frame was cut short), each time after a passive WAL checkpoint
// of the project; any other failed write of the loop ends it at once, without
// the checkpoint.
#pragma once

#include "engine/error.h"
#include "engine/output/cancellation.h"
#include "engine/studio/emit.h"
#include "engine/studio/studio_engine.h"
#include "engine/studio/studio_failure.h"

#include "studio_protocol/records.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace engine::studio {

// Handles one request other than CancelJob and Shutdown: sends its events
// through `emit`, ending with Completed on success; on failure sends no
// final event and returns the failure. `cancel` is set when a CancelJob names
// the request's job while it runs.
using RequestHandler = std::function<std::expected<void, StudioFailure>(
    StudioEngine& engine, const studio_protocol::Request& request, const output::CancellationToken& cancel,
    const Emit& emit)>;

struct ServerStreams {
    int input = STDIN_FILENO;
    int output = STDOUT_FILENO;
};

// Serves the project at `project` on `streams` with `handle` until it stops.
// Fails with the store error's text when the project cannot be opened, with
// the write error when an event of the loop cannot be written, and with the
// store error when the closing checkpoint fails.
std::expected<void, ErrorChain> serve(const std::filesystem::path& project, ServerStreams streams,
                                      const RequestHandler& handle);

// serve on standard input and output with the engine's request dispatch.
std::expected<void, ErrorChain> run_stdio(const std::filesystem::path& project);

} // namespace engine::studio
