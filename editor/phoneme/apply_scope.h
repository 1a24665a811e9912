// How far a phoneme or timing edit reaches: the focused note only, or every
// matching note of its channel.
#pragma once

#include "editor/phoneme/phone_timing.h"
#include "editor/score/note_id.h"
#include "editor/score/score_document.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace editor::phoneme {

enum class ApplyScope : std::uint8_t {
    Focused = 0, // "apply-focused"
    Same = 1,    // "apply-same"
};

// The application keeps one for phoneme edits and one for timing edits.
struct ApplyOptions {
    ApplyScope scope = ApplyScope::Focused;
    bool left_phrase = false;  // "apply-left-phrase": previous lyrics must match too
    bool right_phrase = false; // "apply-right-phrase": next lyrics must match too
    bool duration = false;     // "apply-duration": note lengths must match too

    friend bool operator==(const ApplyOptions&, const ApplyOptions&) = default;
};

// The notes a note edit reaches, in channel order; always at least the
// focused id. With scope Same: every note of the focused note's channel with
// the same trimmed lyric (and, as the options ask, the same length and the
// same neighbouring lyrics). A focused note without a lyric reaches only
// itself.
std::vector<score::NoteId> note_apply_targets(const score::ScoreDocument& score, score::NoteId focused,
                                              ApplyOptions options);

// The (note id, segment index) pairs a phone edit reaches, in event order:
// the phones of the note targets with the focused phone's segment index,
// label and role. At least the focused pair.
std::vector<std::pair<score::NoteId, std::uint64_t>>
phone_apply_targets(const score::ScoreDocument& score, std::span<const PhoneEvent> events,
                    score::NoteId focused, std::uint64_t focused_segment, ApplyOptions options);

} // namespace editor::phoneme
