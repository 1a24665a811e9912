// One voice compiled through its language package, and the timing edits that
// compilation derives from the notes' own boundary offsets.
#pragma once

#include "editor/score/midi_channel.h"
#include "editor/score/score_document.h"
#include "language_protocol/authored_track.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"
#include "language_protocol/pitch_influence.h"
#include "language_protocol/timing_edit.h"

#include <optional>
#include <vector>

namespace editor::surface::dravito {

struct CompiledTrack {
    language_protocol::AuthoredTrack authored_track;
    language_protocol::PhonePlan phone_plan;
    std::vector<language_protocol::TimingEdit> timing_edits; // in the order of the plan's phones
    language_protocol::EngineScore engine_score;
    std::optional<language_protocol::PitchInfluencePolicy> pitch_influence_policy; // never filled in here
};

// One edit per planned phone of a channel's note whose boundary moves: the
// note's offset at the phone's source index (plus the nudge at index 0), in
// 100 ns at the score's base tempo. Phones of gaps and of unknown owners get
// none; neither does a zero shift.
std::vector<language_protocol::TimingEdit> timing_edits_from_score(const score::ScoreDocument& score,
                                                                   score::MidiChannel channel,
                                                                   const language_protocol::PhonePlan& plan);

} // namespace editor::surface::dravito
