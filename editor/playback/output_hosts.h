// Choosing the audio host and listing hosts and devices for the settings.
// The layer offers one host, ALSA, selected by "", "default" or "alsa" in any
// letter case.
#pragma once

#include "editor/audio_output/output_host.h"
#include "editor/playback/playback_error.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace editor::playback {

// The ALSA host for a blank name or "default"/"alsa" (the name untrimmed,
// letter case ignored); else HostUnavailable with the name as passed.
std::expected<std::shared_ptr<const audio_output::OutputHost>, PlaybackError>
host_for_name(std::string_view name);

// "default", then each host the layer offers whose name is not yet listed
// (letter case ignored): "default", "ALSA".
std::vector<std::string> available_output_hosts();

// The names of the host's output devices in the layer's order, untrimmed;
// empty for a refused host name or a failed enumeration.
std::vector<std::string> available_output_devices(std::string_view host);

} // namespace editor::playback
