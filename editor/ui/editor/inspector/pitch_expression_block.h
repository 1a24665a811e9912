// The pitch expression editor of the inspector (Pitch mode, one selected
// note): the note's pitch curve at its start and end and its vibrato. Any
// edit rewrites the curve as exactly two points.
#pragma once

#include "editor/score/note.h"
#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"
#include "editor/ui/editor/inspector/inspector_document.h"

#include <string>
#include <unordered_map>

namespace editor::ui {

// Post-pitch hook id -> its last run time in milliseconds.
using HookTimings = std::unordered_map<std::string, double>;

// The vibrato a note gets when it is switched on.
inline constexpr score::VibratoSettings kDefaultVibrato{0.0f, 5.5f, 0.0f, 0.15f};

// The field ranges.
inline constexpr float kCurveCentsLimit = 1200.0f;
inline constexpr float kDepthMax = 120.0f;
inline constexpr float kRateMin = 0.1f;
inline constexpr float kRateMax = 12.0f;
inline constexpr float kDelayMax = 1.0f;
inline constexpr float kFadeInMin = 0.001f;
inline constexpr float kFadeInMax = 1.0f;

// The values the block shows for a note.
struct PitchFields {
    float start_cents = 0.0f; // the curve at position 0
    float end_cents = 0.0f;   // the curve at position 1
    bool vibrato_on = false;
    score::VibratoSettings vibrato = kDefaultVibrato;
};
PitchFields pitch_fields_of(const score::PitchExpression& expression);

// Moves every shown value into its field's range (the vibrato's only when
// it is on); true when any value moved, which counts as an edit.
bool clamp_pitch_fields(PitchFields& fields);

// The curve as the two points (0, start) and (1, end), each clamped to
// ±1200 cents, and the vibrato when it is on.
void write_pitch_fields(score::PitchExpression& expression, const PitchFields& fields);

// The block for the note `note` (the inspector's copy); true when it edited
// the note (also when the note was no longer found).
bool pitch_expression_block(settings::UiLanguage language, InspectorDocument& document,
                            const score::Note& note, const HookTimings& hook_timings);

} // namespace editor::ui
