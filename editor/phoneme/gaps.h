// Silences and overlaps between neighbouring notes (ticks) and phones
// (100 ns), and the import step that closes the vanishing ones.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/score/note_id.h"
#include "editor/score/score_document.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace editor::phoneme {

// A phone gap of at most this size (1 ms) counts as closed.
inline constexpr std::int64_t kClosedGap100ns = 10'000;

// Neighbouring notes of one channel that neither touch nor are the same.
struct NoteGap {
    score::NoteId left;
    score::NoteId right;
    std::int32_t gap_ticks = 0; // right start minus left end; negative: overlap

    friend bool operator==(const NoteGap&, const NoteGap&) = default;
};

// Two neighbouring phone events.
struct PhoneGap {
    std::string left_label;
    std::string right_label;
    std::string note_ref; // of the later event
    std::size_t left_index = 0;
    std::size_t right_index = 0;
    std::uint64_t source_index = 0; // of the later event
    std::int64_t gap = 0;           // later start minus earlier end
    bool closed = false;            // |gap| <= 1 ms
    bool edited = false;            // either side moved from its planned bound

    friend bool operator==(const PhoneGap&, const PhoneGap&) = default;
};

// The notes of one channel in score order, sorted stably by (start tick, id):
// their positions in score.notes.
std::vector<std::size_t> channel_order(const score::ScoreDocument& score, std::uint8_t channel);

// Every non-zero gap (or overlap) between neighbours in channel order, for
// channels 0..15 or the one given, channel by channel.
std::vector<NoteGap> analyze_note_spans(const score::ScoreDocument& score,
                                        std::optional<std::uint8_t> channel);

// One entry per neighbouring pair of events, in order.
std::vector<PhoneGap> analyze_phone_gaps(std::span<const PhoneEvent> events);

// No neighbouring pair further apart (or overlapping more) than 1 ms.
bool phone_chain_is_continuous(std::span<const PhoneEvent> events);

// Closes silences of at most `threshold` ticks between neighbours of a
// channel by moving the earlier note's end. Threshold 0 does nothing.
void snap_vanishing_note_gaps(score::ScoreDocument& score, std::uint32_t threshold);

// Moves note starts and ends lying at most `threshold` ticks off a bar line
// onto it, keeps every note at least one tick long, then repairs overlaps
// and restores the standard note order. Threshold 0 or ppq 0 does nothing.
void snap_vanishing_bar_margins(score::ScoreDocument& score, std::uint32_t threshold);

// The threshold the importer snaps with: ppq / 64, or 2 below ppq 192.
std::uint32_t import_snap_threshold(std::uint32_t ppq);

// Trims every note's boundary offsets to the phone segments the events give
// it (then drops trailing zeros); a note without events loses them all.
void reassociate_timing_overrides(score::ScoreDocument& score, std::span<const PhoneEvent> events);

} // namespace editor::phoneme
