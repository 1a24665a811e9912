#include "engine/studio/request_reader.h"

#include "studio_protocol/buffered_reader.h"
#include "studio_protocol/framing.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>
#include <utility>
#include <variant>

namespace engine::studio {

namespace {

constexpr const char* kThreadName = "quillstone-studio-stdin";

void reply_malformed(StudioOutput& output, const studio_protocol::ProtocolError& error) {
    const studio_protocol::Request envelope{.protocol = std::string(studio_protocol::kProtocolId),
                                            .request_id = "malformed",
                                            .job_id = "malformed",
                                            .revision = 0,
                                            .kind = studio_protocol::request::Shutdown{}};
    // The reply is best effort: a reader that cannot answer still reads on,
    // and the loop notices a gone editor by its own writes.
    (void)output.emit(studio_protocol::Event::for_request(
        envelope, studio_protocol::event::Failed{.code = studio_protocol::FailureCode::MalformedRequest,
                                                 .message = error.message(),
                                                 .retryable = false}));
}

void read_owned(int owned_fd, RequestReaderShares shares) {
    studio_protocol::BufferedReader in(owned_fd, 8192, /*owns_fd=*/true);
    for (;;) {
        auto frame = studio_protocol::read_frame<studio_protocol::Request>(in);
        if (!frame) {
            reply_malformed(*shares.output, frame.error());
            // A payload that does not decode was consumed whole: the stream
            // is still aligned to frames. After a cut frame, an oversized
            // length (its payload is not read) or a read error (its bytes are
            // lost) it is not, and a lasting read error would only repeat.
            if (frame.error().kind == studio_protocol::ProtocolError::Kind::Payload) {
                continue;
            }
            return;
        }
        if (!*frame) {
            return;
        }
        studio_protocol::Request request = std::move(**frame);
        if (const auto* cancel = std::get_if<studio_protocol::request::CancelJob>(&request.kind)) {
            shares.tokens->cancel(cancel->target_job_id);
        }
        // Waits while the queue is full, reading nothing more meanwhile.
        if (!shares.queue.send(std::move(request))) {
            return; // the loop has ended
        }
    }
}

} // namespace

std::expected<void, std::error_code> start_request_reader(int fd, RequestReaderShares shares) {
    const int owned = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (owned < 0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    try {
        std::thread thread([owned, shares = std::move(shares)]() mutable {
            // Linux keeps 15 bytes of a thread name.
            const std::string truncated = std::string(kThreadName).substr(0, 15);
            pthread_setname_np(pthread_self(), truncated.c_str());
            try {
                read_owned(owned, std::move(shares));
            } catch (...) {
                // Out of memory for a frame: the reader ends as at the end of
                // its input, and the loop drains what was queued.
            }
        });
        thread.detach();
    } catch (const std::system_error& error) {
        ::close(owned);
        return std::unexpected(error.code());
    }
    return {};
}

} // namespace engine::studio
