// The audition track ids of a document: its reference-audio voices, and all
// the voices audition plays.
#pragma once

#include "editor/score/score_document.h"

#include <string>
#include <vector>

namespace editor {

// "voice-N" (N the 1-based channel) for every channel whose cast is the
// reference-audio cast, in channel order.
std::vector<std::string> reference_track_ids_for(const score::ScoreDocument& document);

// "voice-N" for every channel 0 to 15 that has a note or whose cast is the
// reference-audio cast, in channel order: the tracks audition plays.
std::vector<std::string> audition_track_ids_for(const score::ScoreDocument& document);

} // namespace editor
