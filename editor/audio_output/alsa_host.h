// The ALSA host of the audio output layer: devices are the PCMs of ALSA's
// name hints, the default device is the "default" PCM, and streams are
// written from a thread of their own ("velmora-audio").
#pragma once

#include "editor/audio_output/output_host.h"

#include <memory>
#include <string>

namespace editor::audio_output {

// The one ALSA host of the process.
std::shared_ptr<const OutputHost> alsa_host();

// The system's text for an ALSA error code.
std::string alsa_error_text(int code);

} // namespace editor::audio_output
