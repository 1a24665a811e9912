// The voice's authored pitch curves and vibratos as the compact JSON document
// the engine's pitch stage reads: {"notes":[entry, ...]}, one entry per note
// that has pitch points or an audible vibrato, members in a fixed order,
// numbers as 32-bit floats in their shortest form (non-finite ones as null).
#pragma once

#include "editor/score/score_document.h"

#include <optional>
#include <string>

namespace editor::project {

// The vibrato a note with points but without a vibrato of its own is given.
inline constexpr float kDefaultVibratoRateHz = 5.5f;
inline constexpr float kDefaultVibratoFadeIn = 0.15f;
inline constexpr float kMinimumVibratoRateHz = 0.1f;

// The text for the notes of `voice` in their stored order; none when no note
// has an entry (never an empty "notes" array).
std::optional<std::string> pitch_expression_text(const score::ScoreDocument& voice);

} // namespace editor::project
