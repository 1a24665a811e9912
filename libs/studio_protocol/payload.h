// The compact binary payload encoding of requests and events.
//
// A record is its fields in order with nothing between them:
//   u32, u64, i64, f32, f64   little-endian at full width
//   bool                      one byte, 0 or 1
//   string                    u64 byte count, then the UTF-8 bytes
//   list                      u64 element count, then the elements
//   optional value            byte 0 when absent; byte 1, then the value
//   enumeration               u32 variant index, then the variant's fields
//
// Decoding never trusts a count: a string or list must fit in the bytes left
// before anything is allocated for it, so a frame of N bytes cannot make the
// decoder allocate far beyond N.
#pragma once

#include "studio_protocol/protocol_error.h"
#include "studio_protocol/records.h"

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

namespace studio_protocol {

// The encoded bytes, allocated once at their exact size. Fails with Payload
// when a string is not valid UTF-8 (the peer would refuse it).
std::expected<std::vector<std::uint8_t>, ProtocolError> encode_payload(const Request& request);
std::expected<std::vector<std::uint8_t>, ProtocolError> encode_payload(const Event& event);

// Decodes one record from `bytes`; bytes after its end are ignored. Fails
// with Payload and the decoder's text.
template <class Record>
std::expected<Record, ProtocolError> decode_payload(std::span<const std::uint8_t> bytes);

template <>
std::expected<Request, ProtocolError> decode_payload<Request>(std::span<const std::uint8_t> bytes);
template <> std::expected<Event, ProtocolError> decode_payload<Event>(std::span<const std::uint8_t> bytes);

} // namespace studio_protocol
