// One voice of the score as the authored track a language package plans:
// the channel's notes in time order, the rests before, between and after
// them, the tempo and meter maps and the voice's language route.
//
//     AuthoredTrack track = authored_track_from_score(score, score::MidiChannel(0));
//     // track.trackId == "voice-1"; notes "n{id}", rests "gap-{k}" and "tail-rest"
#pragma once

#include "editor/score/midi_channel.h"
#include "editor/score/score_document.h"
#include "language_protocol/authored_track.h"

namespace editor::surface::dravito {

// Notes sorted by (start, end, id); a rest "gap-{k}" before the note at
// position k wherever the notes so far leave room; "tail-rest" up to one beat
// past the last note end. Ticks saturate at the largest 32-bit value.
language_protocol::AuthoredTrack authored_track_from_score(const score::ScoreDocument& score,
                                                           score::MidiChannel channel);

} // namespace editor::surface::dravito
