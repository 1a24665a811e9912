// What an edit of the voices changed between the casts before and after it:
// the channels whose audio must be rendered again. Name, gain, pan, mute, solo and timing
// edits never call for a new render: the audition mix applies them live, and
// the timing edits reach the render through the phone plan.
#pragma once

#include "editor/score/midi_channel.h"
#include "editor/score/vocal_cast.h"

#include <span>
#include <vector>

namespace editor::ui {

// True when the two casts of one channel differ in a field the rendered
// audio depends on: cast id, model path, selected F0 artifact, tone weight
// (by more than the float epsilon) and shape, plug-in parameters and
// layers, the influence switch, amount (by more than the epsilon) and
// policy, the pitch seed, or the language settings.
bool render_relevant_change(const score::VocalCast& before, const score::VocalCast& after);

// The indices, ascending, of the pairs that differ by render_relevant_change,
// up to the shorter of the two lists.
std::vector<score::MidiChannel> changed_render_channels(std::span<const score::VocalCast> before,
                                                        std::span<const score::VocalCast> after);

} // namespace editor::ui
