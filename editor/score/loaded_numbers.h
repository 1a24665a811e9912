// The numbers a score carries, held to the range their use can take where a
// score enters the editor from outside: a project or score file, an import.
// A project that another program wrote, or one written to harm, may hold a
// NaN, an infinity or a value no control can show; drawn, such a number
// makes a coordinate the toolkit cannot take, and sent to the engine, a
// definition it refuses or a curve of infinities.
//
// A number that is not finite takes its field's default; a finite one
// outside its range the nearer end (editor/held_numbers.h). The ranges:
//
//   voice gain            0..2 (the fader's range; default 1)
//   voice pan             -1..1 (default 0)
//   pitch influence amount, tone weight, tone-shape compression and easing,
//   a policy's recommended amount, compression and easing
//                         0..1
//   tone-shape and policy envelope times
//                         0..2000 ms
//   policy contour points position 0..1, value -1..1
//   pitch seed            at most 16777215
//   pitch points          position 0..1, cents within +-12800
//   vibrato               depth within +-12800 cents, rate 0..100 Hz,
//                         delay and fade-in 0..3600 s
//   plug-in control values
//                         a float that is not finite becomes null, as the
//                         inspector stores one (the control's default is
//                         the package's to give)
//   tempo                 a tempo point whose bpm is not finite and positive
//                         is dropped (the tempo map's own rule; a map left
//                         empty becomes one point at the tempo at tick 0);
//                         a tempo at tick 0 that is not becomes the map's
//
// The ranges are those the project's track definitions are checked against
// where such a check exists; the rest are what the field can mean: no pitch
// lies 128 semitones beyond a note, no sung vibrato is near 100 Hz, and no
// render is longer than an hour.
#pragma once

#include "editor/score/score_document.h"

#include <cstddef>
#include <cstdint>

namespace editor::score {

inline constexpr float kMaxCastGain = 2.0f;
inline constexpr float kMaxEnvelopeMs = 2000.0f;
inline constexpr std::uint32_t kMaxPitchSeed = 16'777'215;
inline constexpr float kMaxPitchCents = 12'800.0f;
inline constexpr float kMaxVibratoRateHz = 100.0f;
inline constexpr float kMaxVibratoSeconds = 3600.0f;

// Holds every number of the score to its range as above; how many were
// changed. Everything else stays as it is.
std::size_t bound_loaded_numbers(ScoreDocument& score);

// Plug-in control values (at any depth of a value) that are floats and not
// finite become null, as the inspector stores a value that is not a number:
// the control's default is the package's to give. How many did. Also for the
// values of an F0 effect preset, whose packages the catalogue may not know.
std::size_t null_non_finite_values(PluginParameters& parameters);

} // namespace editor::score
