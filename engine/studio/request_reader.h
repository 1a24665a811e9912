// The studio server's request reader, the thread "quillstone-studio-stdin".
//
// It reads framed requests from the server's input, decodes them and queues
// each one for the server loop. A CancelJob sets the named job's flag before
// it is queued, so a running request is cancelled while the loop is still
// busy with it. A frame that cannot be read or decoded is answered here with
// one Failed MalformedRequest for the request and job id "malformed"; after a
// payload that does not decode the next frame is read, after every other
// failure (the input ends inside a frame, a length above 16 MiB, a read error)
// the reader stops as at the end of its input. Interrupted reads are retried.
#pragma once

#include "engine/studio/job_tokens.h"
#include "engine/studio/studio_output.h"

#include "base/channel.h"
#include "studio_protocol/records.h"

#include <expected>
#include <memory>
#include <system_error>

namespace engine::studio {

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
