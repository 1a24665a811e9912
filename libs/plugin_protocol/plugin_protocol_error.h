// The error of the plug-in protocol library: manifests, requests, replies and
// the checks of a post-pitch result.
#pragma once

#include <cstdint>
#include <string>

namespace plugin_protocol {

// The protocol tag of manifests, describe replies and the editor's requests.
inline constexpr const char* kPluginProtocol = "velmora.plugin/v1";

struct PluginProtocolError {
    // The cases, in this order.
    enum class Kind {
        ProtocolTagMismatch,     // a manifest for another protocol (detail: the tag found)
        RequestJson,             // the request writer failed (detail: its message)
        ResponseJson,            // a reply did not read (detail: the reader's message)
        ManifestToml,            // a manifest did not read or its role does not fit (detail: the message)
        PostPitchLengthMismatch, // first: the result's length, second: the context's
        PostPitchNonFinite,      // first: the frame
        PostPitchUnvoicedFlip,   // first: the frame
    };

    Kind kind = Kind::ManifestToml;
    std::string detail;
    std::uint64_t first = 0;
    std::uint64_t second = 0;

    static PluginProtocolError protocol_tag_mismatch(std::string found);
    static PluginProtocolError request_json(std::string message);
    static PluginProtocolError response_json(std::string message);
    static PluginProtocolError manifest_toml(std::string message);
    static PluginProtocolError post_pitch_length_mismatch(std::uint64_t result_length,
                                                          std::uint64_t context_length);
    static PluginProtocolError post_pitch_non_finite(std::uint64_t frame);
    static PluginProtocolError post_pitch_unvoiced_flip(std::uint64_t frame);

    // The text users see, e.g. "plugin.toml: hook packages require `stage`".
    std::string text() const;

    friend bool operator==(const PluginProtocolError&, const PluginProtocolError&) = default;
};

} // namespace plugin_protocol
