/*
 * Moves requests and events over a byte stream as length-prefixed frames. Writing encodes the
 * whole record first, then sends header and payload through the buffered writer and flushes, so
 * the other side need not wait for a later frame. Reading takes the header, checks the announced
 * length, collects the payload and decodes it. Both record kinds share the same two templates, and
 * the public functions only pick the type.
 */
#include "studio_protocol/framing.h"

#include "studio_protocol/payload.h"

#include <algorithm>
#include <vector>

namespace studio_protocol {

std::expected<void, ProtocolError> write_payload_frame(BufferedWriter& out,
                                                       std::span<const std::uint8_t> payload) {
    // Must come before the cast below: a size within the limit fits in 32 bits, so the header
    // cannot carry a shortened length.
    if (payload.size() > MAX_FRAME_BYTES) {
        return std::unexpected(ProtocolError::frame_too_large(payload.size()));
    }
    auto length = static_cast<std::uint32_t>(payload.size());
    // Most significant byte first: a payload of 300 bytes gives 0, 0, 1, 44.
    const std::uint8_t header[4] = {
        static_cast<std::uint8_t>(length >> 24),
        static_cast<std::uint8_t>(length >> 16),
        static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length),
    };
    auto written = out.write_all(header);
    if (written) {
        written = out.write_all(payload);
    }
    // Each step runs only if the one before it succeeded, so `written` still holds the first error
    // at the end.
    if (written) {
        written = out.flush();
    }
    if (!written) {
        return std::unexpected(ProtocolError::from_io(written.error()));
    }
    return {};
}

namespace {

// The first step of a payload's growth while it is read; each later step
// doubles what has arrived.
constexpr std::size_t kFirstPayloadChunk = 64 * 1024;

template <class Record>
std::expected<void, ProtocolError> write_record_frame(BufferedWriter& out, const Record& record) {
    auto payload = encode_payload(record);
    if (!payload) {
        return std::unexpected(payload.error());
    }
    return write_payload_frame(out, *payload);
}

template <class Record>
std::expected<std::optional<Record>, ProtocolError> read_record_frame(BufferedReader& in) {
    std::uint8_t header[4];
    // The first byte is read on its own to tell the two kinds of ending apart: nothing at all here
    // is a clean end, while an end after this byte is a truncated frame.
    auto first = in.read_full(std::span(header, 1));
    if (!first) {
        return std::unexpected(ProtocolError::from_io(first.error()));
    }
    if (*first == 0) {
        return std::optional<Record>(); // clean end between frames
    }
    auto rest = in.read_full(std::span(header + 1, 3));
    if (!rest) {
        return std::unexpected(ProtocolError::from_io(rest.error()));
    }
    if (*rest < 3) {
        return std::unexpected(ProtocolError::truncated_frame());
    }
    std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    // Refused before any payload memory is set aside.
    if (length > MAX_FRAME_BYTES) {
        return std::unexpected(ProtocolError::frame_too_large(length));
    }
    // The length is the sender's claim: the payload grows as its bytes
    // arrive, so a frame cut off early costs what was sent, not the 16 MiB
    // it may announce.
    std::vector<std::uint8_t> payload;
    // A length of 200000 is read up to 65536, then 131072, then 200000 bytes. A length of 0 skips
    // the loop and hands the decoder an empty payload.
    while (payload.size() < length) {
        const std::size_t start = payload.size();
        payload.resize(std::min<std::size_t>(length, std::max(kFirstPayloadChunk, 2 * start)));
        auto got = in.read_full(std::span(payload).subspan(start));
        if (!got) {
            return std::unexpected(ProtocolError::from_io(got.error()));
        }
        // read_full returns fewer bytes than asked only at the end of the stream, so a short count
        // means the frame was cut off.
        if (*got < payload.size() - start) {
            return std::unexpected(ProtocolError::truncated_frame());
        }
    }
    auto record = decode_payload<Record>(payload);
    if (!record) {
        return std::unexpected(record.error());
    }
    return std::optional<Record>(std::move(*record));
}

} // namespace

std::expected<void, ProtocolError> write_frame(BufferedWriter& out, const Request& request) {
    return write_record_frame(out, request);
}

std::expected<void, ProtocolError> write_frame(BufferedWriter& out, const Event& event) {
    return write_record_frame(out, event);
}

template <> std::expected<std::optional<Request>, ProtocolError> read_frame<Request>(BufferedReader& in) {
    return read_record_frame<Request>(in);
}

template <> std::expected<std::optional<Event>, ProtocolError> read_frame<Event>(BufferedReader& in) {
    return read_record_frame<Event>(in);
}

} // namespace studio_protocol
