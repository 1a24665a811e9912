/*
 * Turns events into length-prefixed frames on one descriptor and sorts the failures into "reader
 * gone" and everything else. emit_locked does the encoding, the size check and the write under the
 * mutex, and write_failure words the error. emit_or_disconnect then recognises a gone reader
 * through is_peer_closed, which searches for the text that write_failure put there, so the two
 * wordings must change together.
 */
#include "engine/studio/event_writer.h"

#include "base/descriptor_io.h"
#include "studio_protocol/framing.h"
#include "studio_protocol/payload.h"
#include "studio_protocol/protocol_error.h"

#include <fmt/format.h>

#include <cstring>
#include <span>

namespace engine::studio {

namespace {

// Frames up to this size are assembled in one buffer and leave in a single
// write; larger ones go out as header and payload.
constexpr std::size_t kFrameBuffer = 8192;

ErrorChain protocol_chain(const studio_protocol::ProtocolError& error) {
    std::vector<std::string> messages{error.message()};
    if (auto cause = error.cause()) {
        messages.push_back(std::move(*cause));
    }
    return ErrorChain::from_messages(std::move(messages));
}

EmitError write_failure(const base::IoError& error, bool partial_frame) {
    if (studio_protocol::is_peer_gone(error)) {
        return {ErrorChain::from_message(fmt::format("peer closed the pipe: {}", error.message)),
                partial_frame};
    }
    return {protocol_chain(studio_protocol::ProtocolError::from_io(error)), partial_frame};
}

} // namespace

std::expected<void, EmitError> EventWriter::emit_locked(const studio_protocol::Event& event) {
    // Held across both writes of a large frame, so that another thread's frame cannot land between
    // header and payload.
    std::lock_guard lock(mutex_);
    auto payload = studio_protocol::encode_payload(event);
    if (!payload) {
        return std::unexpected(EmitError{protocol_chain(payload.error()), false});
    }
    // Must come before the cast to 32 bits below, which would cut a larger size short without an
    // error.
    if (payload->size() > studio_protocol::MAX_FRAME_BYTES) {
        return std::unexpected(EmitError{
            protocol_chain(studio_protocol::ProtocolError::frame_too_large(payload->size())), false});
    }
    const auto length = static_cast<std::uint32_t>(payload->size());
    // Big-endian length of the payload alone: 300 bytes give 0, 0, 1, 44.
    const std::uint8_t header[4] = {
        static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    std::expected<void, base::PartialWrite> written;
    // The header counts towards the buffer: a payload of 8188 bytes still leaves in one write, one
    // of 8189 takes two.
    if (payload->size() + sizeof header <= kFrameBuffer) {
        std::uint8_t frame[kFrameBuffer];
        std::memcpy(frame, header, sizeof header);
        std::memcpy(frame + sizeof header, payload->data(), payload->size());
        written = base::write_all_counted(fd_, std::span(frame, sizeof header + payload->size()));
    } else {
        written = base::write_all_counted(fd_, header);
        if (written) {
            written = base::write_all_counted(fd_, *payload);
            if (!written) {
                // The header is already out, so a payload write that fails at its first byte still
                // counts 4 bytes and reports a partial frame.
                written.error().written += sizeof header;
            }
        }
    }
    if (!written) {
        return std::unexpected(write_failure(written.error().error, written.error().written > 0));
    }
    return {};
}

bool is_peer_closed(const ErrorChain& error) {
    return !error.messages().empty() && error.messages().front().find("peer closed") != std::string::npos;
}

std::expected<bool, EmitError> emit_or_disconnect(EventWriter& writer, const studio_protocol::Event& event) {
    auto written = writer.emit_locked(event);
    if (written) {
        return false;
    }
    if (is_peer_closed(written.error().error)) {
        return true;
    }
    return std::unexpected(std::move(written.error()));
}

} // namespace engine::studio
