// The error of the studio protocol's payload and frame layer.
#pragma once

#include "base/io_error.h"

#include <cstdint>
#include <optional>
#include <string>

namespace studio_protocol {

struct ProtocolError {
    // The cases, in this order.
    enum class Kind {
        Io,             // an operating-system I/O error while reading or writing a frame
        Json,           // a diagnostic line in JSON form that does not parse
        Payload,        // the payload did not encode or decode
        FrameTooLarge,  // a payload longer than MAX_FRAME_BYTES
        TruncatedFrame, // the stream ended inside a frame
        Invalid,        // a well-formed message that is refused
    };

    Kind kind = Kind::Io;
    base::IoError io; // Io: the wrapped error
    std::string
        detail; // Json: the parser's text; Payload: the encoder's or decoder's text; Invalid: the text
    std::uint64_t length = 0; // FrameTooLarge: the payload length in bytes

    static ProtocolError from_io(base::IoError error);
    static ProtocolError json(std::string parser_text);
    static ProtocolError payload(std::string codec_text);
    static ProtocolError frame_too_large(std::uint64_t length);
    static ProtocolError truncated_frame();
    static ProtocolError invalid(std::string text);

    // The text users see, e.g. "truncated compact frame".
    std::string message() const;
    // The text of the wrapped lower error (Io, Json, Payload); none otherwise.
    std::optional<std::string> cause() const;
    // The case name with its contents, for diagnostics.
    std::string debug_text() const;

    friend bool operator==(const ProtocolError&, const ProtocolError&) = default;
};

// Whether an I/O error means the peer is gone: broken pipe, connection reset
// or connection aborted.
bool is_peer_gone(const base::IoError& error);

} // namespace studio_protocol
