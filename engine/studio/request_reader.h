// The studio server's request reader, the thread "quillstone-studio-stdin".
//
// It reads framed requests from the server's input, decodes them and queues
// each one for the server loop. The queue holds at most kWaitingRequests
// requests: while it is full the reader waits with the next request in hand
// and reads nothing more, so the pipe pushes back on the editor and memory
// stays bounded however much it sends ahead. A CancelJob sets the named job's
// flag as soon as it is read, before it waits for room in the queue, so a
// running request is cancelled while the loop is still busy with it as long
// as no more than kWaitingRequests requests were sent between the two; one
// sent behind more stays in the pipe until the loop takes the next request.
// (The editor waits for each request's final event before it sends the next,
// so at most its CancelJob and its next request ever wait.)
//
// A frame that cannot be read or decoded is answered here with one Failed
// MalformedRequest for the request and job id "malformed"; after a payload
// that does not decode the next frame is read, after every other failure (the
// input ends inside a frame, a length above 16 MiB, a read error) the reader
// stops as at the end of its input. Interrupted reads are retried.
#pragma once

#include "engine/studio/job_tokens.h"
#include "engine/studio/studio_output.h"

#include "base/channel.h"
#include "studio_protocol/records.h"

#include <cstddef>
#include <expected>
#include <memory>
#include <system_error>

namespace engine::studio {

// The requests that may wait for the loop, CancelJob and Shutdown included.
inline constexpr std::size_t kWaitingRequests = 4;

struct RequestReaderShares {
    std::shared_ptr<StudioOutput> output;
    std::shared_ptr<JobTokens> tokens;
    base::Sender<studio_protocol::Request> queue;
};

// Starts the reader on its own, never joined, thread, reading a duplicate of
// `fd` that it closes when it stops. Fails with the system's error when the
// duplicate descriptor or the thread cannot be made.
std::expected<void, std::error_code> start_request_reader(int fd, RequestReaderShares shares);

} // namespace engine::studio
