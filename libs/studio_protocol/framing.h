// Length-prefixed frames: a 4-byte big-endian payload length, then the
// payload (payload.h). Frames follow one another with nothing between them.
#pragma once

#include "studio_protocol/buffered_reader.h"
#include "studio_protocol/buffered_writer.h"
#include "studio_protocol/protocol_error.h"
#include "studio_protocol/records.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

namespace studio_protocol {

// The largest payload, 16 MiB; a payload of exactly this size is allowed.
inline constexpr std::uint64_t MAX_FRAME_BYTES = 16 * 1024 * 1024;

// Encodes `record` and writes it as one frame, then flushes. Fails with
// Payload or FrameTooLarge before anything is written, or with Io when a
// write or the flush fails (the caller decides what its kind means).
std::expected<void, ProtocolError> write_frame(BufferedWriter& out, const Request& request);
std::expected<void, ProtocolError> write_frame(BufferedWriter& out, const Event& event);

// Writes an already encoded payload as one frame and flushes.
std::expected<void, ProtocolError> write_payload_frame(BufferedWriter& out,
                                                       std::span<const std::uint8_t> payload);

// Reads one frame and decodes it. nullopt when the stream ends cleanly before
// the first byte of a frame. TruncatedFrame when it ends inside one;
// FrameTooLarge (the payload is not read, so the stream is no longer aligned
// to frames); Io on a read failure; Payload when the frame does not decode
// (the whole frame was consumed, so the stream is still aligned).
template <class Record> std::expected<std::optional<Record>, ProtocolError> read_frame(BufferedReader& in);

template <> std::expected<std::optional<Request>, ProtocolError> read_frame<Request>(BufferedReader& in);
template <> std::expected<std::optional<Event>, ProtocolError> read_frame<Event>(BufferedReader& in);

} // namespace studio_protocol
