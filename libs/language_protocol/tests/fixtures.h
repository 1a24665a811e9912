// Realistic contract records for the tests: a sung phrase of a few dozen
// notes with gaps, the phone plan a module would return for it and the
// engine score that realises that plan. The plan and the score pass their
// validation against each other.
#pragma once

#include "language_protocol/authored_track.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"

#include <cstdint>
#include <string>
#include <vector>

namespace language_protocol::testing {

inline constexpr int kNoteCount = 36;
inline constexpr std::int64_t kPhoneLength = 1'200'000; // 120 ms in 100 ns units

ModuleProvenance sample_provenance();

std::vector<Diagnostic> sample_diagnostics();

AuthoredTrack realistic_track();

// Two phones for every note (a consonant and a vowel), one for every gap,
// in time order.
PhonePlan realistic_plan();

// Label groups whose values name the row and their own position.
ContextGroups sample_groups(const std::string& tag);

// One row per consonant and gap phone, two rows per vowel; contiguous.
EngineScore realistic_score();

} // namespace language_protocol::testing
