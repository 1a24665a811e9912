/*
 * Resolves a pointer position in up to two passes: first the edge rectangles stored in the state,
 * then the notes that can overlap the grid, walked from the end of note_order's range to its
 * start. Edge and phone-band hits return at once, while body hits compete on distance and are
 * settled after the loop. hit_regions and note_order must already be filled for the current view,
 * since neither is rebuilt here.
 */
#include "editor/ui/piano_roll/hit_test.h"

#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/interaction_geometry.h"
#include "editor/ui/piano_roll/piano_roll_state.h"

#include <algorithm>
#include <cmath>

namespace editor::ui {

std::optional<NoteHitAt> hit_test(const score::ScoreDocument& document, const PixelRect& grid,
                                  const PianoRollState& state, bool all_voices, float x, float y) {
    if (std::isnan(x) || std::isnan(y)) {
        return std::nullopt;
    }
    for (const HitRegion& region : state.hit_regions) {
        if (!region.contains(x, y)) {
            continue;
        }
        // A phone boundary ends the region search instead of being skipped, so an edge region
        // stored after it loses and the point goes on to the notes.
        if (region.owner.kind == EdgeOwner::Kind::PhoneBoundary) {
            break;
        }
        return NoteHitAt{region.owner.note,
                         region.owner.side == EdgeSide::Left ? NoteHit::LeftEdge : NoteHit::RightEdge};
    }
    const auto [first, end] =
        state.visible_note_range(document, grid.left, grid.right, kEdgeHalfWidth, state.scroll_x, state.zoom);
    std::optional<score::NoteId> kept;
    float kept_distance = 0;
    for (std::size_t k = end; k > first; --k) {
        const std::size_t index = state.note_order[k - 1];
        // note_order is a cache, so an index past the current note list is passed over, not read.
        if (index >= document.notes.size()) {
            continue;
        }
        const score::Note& note = document.notes[index];
        const bool active = note.channel == document.active_channel;
        if (!all_voices && !active) {
            continue;
        }
        const float x0 = document_x_of_tick(document, note.start_tick, grid.left, state.scroll_x, state.zoom);
        const float x1 = document_x_of_tick(document, note.end_tick, grid.left, state.scroll_x, state.zoom);
        // Very short notes stay clickable over 4 pixels: x0 = 100 and x1 = 101 give a right end of
        // 104.
        const float right = std::max(x1, x0 + 4);
        const float l = std::max(x0, grid.left);
        const float r = std::min(right, grid.right);
        if (!(l <= x && x <= r)) {
            continue;
        }
        const float top = grid.top + static_cast<float>(kTopPitch - note.midi) * kRowHeight - state.scroll_y;
        // Returning here overrides a body already kept from a note visited before. With a row top
        // of 100 the band covers y 86 to 100.
        if (active && y <= std::min(top, grid.bottom) && y >= std::max(top - kPhoneBandHeight, grid.top)) {
            return NoteHitAt{note.id, NoteHit::Phoneme};
        }
        if (std::max(top, grid.top) <= y && y <= std::min(top + kRowHeight, grid.bottom)) {
            // The centre is that of the part inside the grid: a note from -200 to 100 with the
            // grid starting at 0 is measured from 50.
            const float distance = std::abs(x - (l + r) / 2);
            if (!kept || distance < kept_distance) {
                kept = note.id;
                kept_distance = distance;
            }
        }
    }
    if (!kept) {
        return std::nullopt;
    }
    return NoteHitAt{*kept, NoteHit::Body};
}

} // namespace editor::ui
