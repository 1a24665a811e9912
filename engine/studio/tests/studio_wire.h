// What the studio server tests write to and read from the server's pipes:
// framed requests and the event frames of an output.
#pragma once

#include "studio_protocol/framing.h"
#include "studio_protocol/payload.h"
#include "studio_protocol/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace engine::studio::testing {

inline std::string big_endian(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// `payload` behind its 4-byte length.
inline std::string frame(const std::string& payload) {
    return big_endian(static_cast<std::uint32_t>(payload.size())) + payload;
}

inline std::string payload_of(const studio_protocol::Request& request) {
    auto bytes = studio_protocol::encode_payload(request);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

inline std::string framed(const studio_protocol::Request& request) {
    return frame(payload_of(request));
}

// Request "request-N" of job "job-N".
inline studio_protocol::Request make_request(int n, studio_protocol::RequestKind kind,
                                             std::uint64_t revision = 0) {
    return {.request_id = "request-" + std::to_string(n),
            .job_id = "job-" + std::to_string(n),
            .revision = revision,
            .kind = std::move(kind)};
}

// The event frames of a whole output; a stray byte fails the test.
inline std::vector<studio_protocol::Event> events_of(const std::string& out) {
    std::vector<studio_protocol::Event> events;
    std::size_t at = 0;
    while (at < out.size()) {
        if (out.size() - at < 4) {
            ADD_FAILURE() << "output ends inside a length prefix";
            break;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(out.data() + at);
        const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) |
                                   (std::size_t{p[2]} << 8) | std::size_t{p[3]};
        if (out.size() - at - 4 < length) {
            ADD_FAILURE() << "output ends inside a payload";
            break;
        }
        auto decoded = studio_protocol::decode_payload<studio_protocol::Event>(
            std::span(reinterpret_cast<const std::uint8_t*>(out.data() + at + 4), length));
        if (!decoded) {
            ADD_FAILURE() << decoded.error().message();
            break;
        }
        events.push_back(std::move(*decoded));
        at += 4 + length;
    }
    return events;
}

// The next event frame of `in`; none at the end of the output or when the
// frame cannot be read (which fails the test).
inline std::optional<studio_protocol::Event> read_event(studio_protocol::BufferedReader& in) {
    auto event = studio_protocol::read_frame<studio_protocol::Event>(in);
    if (!event) {
        ADD_FAILURE() << event.error().message();
        return std::nullopt;
    }
    return std::move(*event);
}

} // namespace engine::studio::testing
