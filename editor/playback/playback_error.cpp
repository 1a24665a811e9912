/*
 * Turns a start-up failure into status line text: some kinds append `text` to a fixed phrase, the
 * others ignore it.
 */
#include "editor/playback/playback_error.h"

namespace editor::playback {

std::string PlaybackError::message() const {
    switch (kind) {
    case Kind::HostUnavailable:
        return "audio host unavailable: " + text;
    case Kind::NoDefaultDevice:
        return "no default audio output device";
    case Kind::DeviceNotFound:
        return "audio output device not found: " + text;
    case Kind::DeviceConfig:
        return "audio device configuration failed: " + text;
    case Kind::Stream:
        return "audio stream failed: " + text;
    case Kind::ThreadFailed:
        return "playback thread failed: " + text;
    case Kind::StartupExited:
        return "playback thread exited during startup";
    }
    // Reached only when `kind` holds a value outside the enumerators, which then reads like
    // StartupExited.
    return "playback thread exited during startup";
}

} // namespace editor::playback
