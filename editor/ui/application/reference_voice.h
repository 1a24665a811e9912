// Whether a channel holds the reference voice: the voice that plays the
// project's imported reference audio, stored in the project file.
#pragma once

#include "editor/score/score_document.h"

#include <cstdint>

namespace editor::ui {

// True when the cast of `channel` (the first cast for a channel past the
// list), its surrounding white space removed, has the reference-audio id.
bool is_reference_voice(const score::ScoreDocument& document, std::uint8_t channel);

} // namespace editor::ui
