// What lies under a point of the roll: a note's left or right edge handle,
// its phone band (the 14 pixels above a note of the active voice) or its
// body. Reads the frame's hit regions and note-order cache only.
#pragma once

#include "editor/score/note_id.h"
#include "editor/score/score_document.h"

#include <cstdint>
#include <optional>

namespace editor::ui {

struct PianoRollState;

inline constexpr float kPhoneBandHeight = 14.0f;

enum class NoteHit : std::uint8_t { Body, LeftEdge, RightEdge, Phoneme };

struct NoteHitAt {
    score::NoteId note;
    NoteHit hit = NoteHit::Body;

    friend bool operator==(const NoteHitAt&, const NoteHitAt&) = default;
};

// A rectangle in pixels, edges included where a rule says so.
struct PixelRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    bool contains_inclusive(float x, float y) const {
        return left <= x && x <= right && top <= y && y <= bottom;
    }
};

// In this order: the first hit region of a note edge containing the point;
// the phone band of the latest-starting note of the active voice spanning
// it; the body whose horizontal centre is nearest (ties to the
// later-starting note). Notes of other voices count only with `all_voices`.
std::optional<NoteHitAt> hit_test(const score::ScoreDocument& document, const PixelRect& grid,
                                  const PianoRollState& state, bool all_voices, float x, float y);

} // namespace editor::ui
