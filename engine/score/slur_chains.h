// Slur chains of an authored track: runs of contiguous notes held on one
// phone, opened by a "start" slur marker.
//
// Notes are taken in (startTick, endTick) order. A chain continues into a
// note that starts exactly where the chain's last note ends, carries no
// "start" marker and has no lyric of its own (none, blank, "+" or "-"); a
// "stop" marker ends the chain after its note. Only chains of two or more
// notes count.
#pragma once

#include "engine/score/authored_time.h"

#include "language_protocol/authored_track.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine::score {

// Authored note id to the index of its chain; chain indices count from 0.
using SlurChainMap = std::unordered_map<std::string, std::size_t>;

// Closes the current chain: a chain of two or more notes gets the next index
// for each of its notes (replacing older entries); the chain is emptied
// either way.
void record_slur_chain(std::vector<const language_protocol::AuthoredNote*>& chain, SlurChainMap& chains,
                       std::size_t& next_index);

// The slur chains of the track's notes.
SlurChainMap authored_slur_chain_ids(std::span<const language_protocol::AuthoredNote> notes);

// One authored note in engine time.
struct AuthoredSpan {
    std::string note_id;
    Ticks start = 0;
    Ticks end = 0; // always after start
    std::uint8_t midi = 0;
};

// The spans of each chain, in span order, keyed by chain index.
using ChainSpans = std::unordered_map<std::size_t, std::vector<const AuthoredSpan*>>;
ChainSpans spans_by_chain(std::span<const AuthoredSpan> spans, const SlurChainMap& chains);

// The spans a slurred phone sounds, from the spans of its chain (in span
// order): those among `source_note_ids` or, when that list is empty, those
// overlapping the row [row_start, row_end). Sorted by (start, end).
std::vector<const AuthoredSpan*> slur_spans_for_phone(std::span<const AuthoredSpan* const> chain_spans,
                                                      std::span<const std::string> source_note_ids,
                                                      Ticks row_start, Ticks row_end);

} // namespace engine::score
