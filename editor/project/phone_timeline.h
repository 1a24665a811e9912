// A voice's phone timeline: one phone event per planned phone, carrying the
// planned times and the times of the note it belongs to, closed by a
// trailing pause; and the small conversions it rests on.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/score/score_document.h"

#include "language_protocol/phone_plan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace editor::project {

// The pause appended after the last phone lasts 1 s; the last phone first
// grows by half its length, at most 0.3 s.
inline constexpr std::int64_t kTrailingPause100ns = 10'000'000;
inline constexpr double kTrailingGrowthLimit100ns = 3'000'000.0;

// "C4", "Db4", "B-1", "G9": the pitch class in flats and the octave
// midi / 12 - 1.
std::string pitch_name(std::uint8_t midi);

// A tick of the score as 100 ns units through its tempo map: rounded half
// away from zero, saturating, 0 for NaN, infinite and negative values.
std::int64_t tick_to_100ns(const score::ScoreDocument& score, std::uint32_t tick);

// The events of `plan` for the voice whose notes are `voice.notes` (the
// first note with a phone's owner id "n{id}" owns it), followed by the
// trailing pause unless the plan is empty or ends in "pau", "sil" or "br".
std::vector<phoneme::PhoneEvent> phone_timeline(const language_protocol::PhonePlan& plan,
                                                const score::ScoreDocument& voice);

} // namespace editor::project
