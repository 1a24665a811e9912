/*
 * Builds the errors of the payload and frame layer and turns them into text. Each factory starts
 * from a default error, sets the kind and fills at most the one field that kind uses, so the
 * defaulted equality is not disturbed by leftovers in the others. The readers then switch on the
 * kind to choose the field to show: message() for users, cause() for the wrapped text and
 * debug_text() for diagnostics.
 */
#include "studio_protocol/protocol_error.h"

#include "studio_protocol/framing.h"

#include <fmt/format.h>

#include <cerrno>

namespace studio_protocol {

ProtocolError ProtocolError::from_io(base::IoError error) {
    ProtocolError e;
    e.kind = Kind::Io;
    e.io = std::move(error);
    return e;
}

ProtocolError ProtocolError::json(std::string parser_text) {
    ProtocolError e;
    e.kind = Kind::Json;
    e.detail = std::move(parser_text);
    return e;
}

ProtocolError ProtocolError::payload(std::string codec_text) {
    ProtocolError e;
    e.kind = Kind::Payload;
    e.detail = std::move(codec_text);
    return e;
}

ProtocolError ProtocolError::frame_too_large(std::uint64_t length) {
    ProtocolError e;
    e.kind = Kind::FrameTooLarge;
    e.length = length;
    return e;
}

ProtocolError ProtocolError::truncated_frame() {
    ProtocolError e;
    e.kind = Kind::TruncatedFrame;
    return e;
}

ProtocolError ProtocolError::invalid(std::string text) {
    ProtocolError e;
    e.kind = Kind::Invalid;
    e.detail = std::move(text);
    return e;
}

std::string ProtocolError::message() const {
    switch (kind) {
    case Kind::Io:
        return fmt::format("studio protocol I/O failed: {}", io.message);
    case Kind::Json:
        return fmt::format("malformed diagnostic JSON message: {}", detail);
    case Kind::Payload:
        return fmt::format("malformed compact message: {}", detail);
    case Kind::FrameTooLarge:
        return fmt::format("compact frame is {} bytes, larger than the limit of {} bytes", length,
                           MAX_FRAME_BYTES);
    case Kind::TruncatedFrame:
        return "truncated compact frame";
    case Kind::Invalid:
        return fmt::format("invalid protocol message: {}", detail);
    }
    // Reached only when kind holds a value outside the enumeration. The switch has no default, so
    // a compiler can warn when a new case is not handled.
    return {};
}

std::optional<std::string> ProtocolError::cause() const {
    switch (kind) {
    case Kind::Io:
        return io.message;
    case Kind::Json:
    case Kind::Payload:
        return detail;
    // Invalid ends here although it fills detail, since its text is the refusal itself and not
    // that of a lower error.
    default:
        return std::nullopt;
    }
}

std::string ProtocolError::debug_text() const {
    switch (kind) {
    case Kind::Io:
        return fmt::format("Io({:?})", io.message);
    case Kind::Json:
        return fmt::format("Json({:?})", detail);
    case Kind::Payload:
        return fmt::format("Payload({:?})", detail);
    case Kind::FrameTooLarge:
        // Doubled braces print as single ones, so a length of 5 gives "FrameTooLarge { length: 5
        // }".
        return fmt::format("FrameTooLarge {{ length: {} }}", length);
    case Kind::TruncatedFrame:
        return "TruncatedFrame";
    case Kind::Invalid:
        return fmt::format("Invalid({:?})", detail);
    }
    return {};
}

bool is_peer_gone(const base::IoError& error) {
    return error.code == EPIPE || error.code == ECONNRESET || error.code == ECONNABORTED;
}

} // namespace studio_protocol
