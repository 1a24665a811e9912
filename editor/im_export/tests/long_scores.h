// The long scores the import benchmarks time, for the tests that pin what
// importing them gives.
#pragma once

#include "editor/score/score_document.h"

#include <string>

namespace editor::im_export::testing {

// `count` notes on four voices (one step of 240 ticks every four notes,
// lengths 240 or 200), lyrics on every note (a "-" every fifth), a tempo
// change every 1,024 notes.
score::ScoreDocument long_midi_song(int count);

// A partwise MusicXML document of `parts` parts of `measures` measures, four
// quarter notes with lyrics each, a section repeated in every eight measures.
std::string repeated_musicxml_score(int parts, int measures);

} // namespace editor::im_export::testing
