// Why the audition player could not start, one case each, with the text the
// status line shows.
#pragma once

#include <cstdint>
#include <string>

namespace editor::playback {

struct PlaybackError {
    enum class Kind : std::uint8_t {
        HostUnavailable, // text: the host name as passed
        NoDefaultDevice,
        DeviceNotFound, // text: the trimmed device name
        DeviceConfig,   // text: the layer's error
        Stream,         // text: the layer's error
        ThreadFailed,   // text: the system's error
        StartupExited,
    };

    Kind kind = Kind::StartupExited;
    std::string text{};

    // "audio host unavailable: jack", "no default audio output device", ...
    std::string message() const;

    friend bool operator==(const PlaybackError&, const PlaybackError&) = default;
};

} // namespace editor::playback
