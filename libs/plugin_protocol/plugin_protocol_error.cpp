/*
 * Builds the library's error records and turns them into text. Each factory sets the kind and just
 * the fields that kind uses, leaving the others empty or zero, so two errors made from the same
 * facts compare equal. text() reads the same fields back by kind, so a factory and its case there
 * must agree on what detail, first and second mean.
 */
#include "plugin_protocol/plugin_protocol_error.h"

#include <fmt/format.h>

namespace plugin_protocol {

PluginProtocolError PluginProtocolError::protocol_tag_mismatch(std::string found) {
    return {.kind = Kind::ProtocolTagMismatch, .detail = std::move(found)};
}

PluginProtocolError PluginProtocolError::request_json(std::string message) {
    return {.kind = Kind::RequestJson, .detail = std::move(message)};
}

PluginProtocolError PluginProtocolError::response_json(std::string message) {
    return {.kind = Kind::ResponseJson, .detail = std::move(message)};
}

PluginProtocolError PluginProtocolError::manifest_toml(std::string message) {
    return {.kind = Kind::ManifestToml, .detail = std::move(message)};
}

PluginProtocolError PluginProtocolError::post_pitch_length_mismatch(std::uint64_t result_length,
                                                                    std::uint64_t context_length) {
    // The order of the arguments matters: the result's length goes to first and the context's to
    // second. Lengths 10 and 12 read as "post-pitch result length 10 does not match context length
    // 12".
    return {.kind = Kind::PostPitchLengthMismatch,
            .detail = {},
            .first = result_length,
            .second = context_length};
}

PluginProtocolError PluginProtocolError::post_pitch_non_finite(std::uint64_t frame) {
    return {.kind = Kind::PostPitchNonFinite, .detail = {}, .first = frame};
}

PluginProtocolError PluginProtocolError::post_pitch_unvoiced_flip(std::uint64_t frame) {
    return {.kind = Kind::PostPitchUnvoicedFlip, .detail = {}, .first = frame};
}

std::string PluginProtocolError::text() const {
    switch (kind) {
    case Kind::ProtocolTagMismatch:
        // Only the tag found is stored; the expected one comes from the constant.
        return fmt::format("plugin protocol mismatch: expected {}, got {}", kPluginProtocol, detail);
    case Kind::RequestJson:
        return "plugin request JSON: " + detail;
    case Kind::ResponseJson:
        return "plugin response JSON: " + detail;
    case Kind::ManifestToml:
        return "plugin.toml: " + detail;
    case Kind::PostPitchLengthMismatch:
        return fmt::format("post-pitch result length {} does not match context length {}", first, second);
    case Kind::PostPitchNonFinite:
        return fmt::format("post-pitch result contains a non-finite sample at frame {}", first);
    case Kind::PostPitchUnvoicedFlip:
        return fmt::format("post-pitch result violated unvoiced preservation at frame {}", first);
    }
    // Reached only when kind holds none of the listed values; the text is then empty.
    return {};
}

} // namespace plugin_protocol
