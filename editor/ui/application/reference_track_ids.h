// The audition track ids of a document's reference-audio voices.
#pragma once

#include "editor/score/score_document.h"

#include <string>
#include <vector>

namespace editor {

// "voice-N" (N the 1-based channel) for every channel whose cast is the
// reference-audio cast, in channel order.
std::vector<std::string> reference_track_ids_for(const score::ScoreDocument& document);

} // namespace editor
