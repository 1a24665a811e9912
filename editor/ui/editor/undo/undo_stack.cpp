/*
 * Moves document handles between the undo list, the redo list and one pending slot, without
 * touching the documents themselves. New history enters by push or by a commit that found a
 * difference; both go through the same size limit and then empty the redo list, since its entries
 * no longer follow from the current document. Undo and redo swap the caller's current handle for
 * the newest one on a list and leave the pending slot alone.
 */
#include "editor/ui/editor/undo/undo_stack.h"

#include <utility>

namespace editor::ui {

void UndoStack::append_limited(DocumentSnapshot snapshot) {
    undo_.push_back(std::move(snapshot));
    // One removal is enough, because the list grows by one entry at a time: 65 goes back to 64.
    if (undo_.size() > kLimit) {
        undo_.erase(undo_.begin());
    }
}

void UndoStack::push(DocumentSnapshot snapshot) {
    append_limited(std::move(snapshot));
    redo_.clear();
    pending_.reset();
}

void UndoStack::clear() {
    undo_.clear();
    redo_.clear();
    pending_.reset();
}

void UndoStack::begin_pending(DocumentSnapshot snapshot) {
    if (!pending_) {
        pending_ = std::move(snapshot);
    }
}

void UndoStack::commit_pending(const score::ScoreDocument& current) {
    // Emptying the slot before the comparison ends the gesture on every path, also when nothing
    // changed or nothing was pending.
    DocumentSnapshot snapshot = std::exchange(pending_, nullptr);
    if (snapshot && differs_for_undo(*snapshot, current)) {
        append_limited(std::move(snapshot));
        redo_.clear();
    }
}

std::optional<DocumentSnapshot> UndoStack::undo(DocumentSnapshot current) {
    if (undo_.empty()) {
        return std::nullopt;
    }
    // The handle is moved out before pop_back destroys its slot, and the empty check above comes
    // first because back() needs an entry.
    DocumentSnapshot taken = std::move(undo_.back());
    undo_.pop_back();
    redo_.push_back(std::move(current));
    return taken;
}

std::optional<DocumentSnapshot> UndoStack::redo(DocumentSnapshot current) {
    if (redo_.empty()) {
        return std::nullopt;
    }
    DocumentSnapshot taken = std::move(redo_.back());
    redo_.pop_back();
    undo_.push_back(std::move(current));
    return taken;
}

namespace {

bool notes_differ(const score::Note& a, const score::Note& b) {
    return a.id != b.id || a.start_tick != b.start_tick || a.end_tick != b.end_tick || a.midi != b.midi ||
           a.channel != b.channel || a.lyric != b.lyric || a.phoneme_override != b.phoneme_override ||
           a.slur != b.slur || a.timing_nudge_ticks != b.timing_nudge_ticks ||
           a.timing_boundary_offsets != b.timing_boundary_offsets;
}

} // namespace

bool differs_for_undo(const score::ScoreDocument& a, const score::ScoreDocument& b) {
    // Must come before the note loop, which uses the indices of `a` to read `b`; the tempo map has
    // its own size check for the same reason.
    if (a.notes.size() != b.notes.size()) {
        return true;
    }
    // Written as a negated equality so that a NaN tempo counts as changed.
    if (!(a.tempo_bpm == b.tempo_bpm)) {
        return true;
    }
    if (a.tempo_map.size() != b.tempo_map.size()) {
        return true;
    }
    for (std::size_t i = 0; i < a.tempo_map.size(); ++i) {
        if (a.tempo_map[i].tick != b.tempo_map[i].tick || !(a.tempo_map[i].bpm == b.tempo_map[i].bpm)) {
            return true;
        }
    }
    if (a.active_channel != b.active_channel) {
        return true;
    }
    for (std::size_t i = 0; i < a.notes.size(); ++i) {
        if (notes_differ(a.notes[i], b.notes[i])) {
            return true;
        }
    }
    return false;
}

} // namespace editor::ui
