// The document as the inspector gets it for one frame: read as it is, and
// written only through write(), whose first call asks the owner for a
// document of its own (a copy while an undo entry or a job shares it). A
// frame that edits nothing copies nothing.
#pragma once

#include "editor/score/score_document.h"
#include "editor/ui/piano_roll/piano_roll_state.h"

#include <cstddef>
#include <functional>
#include <utility>

namespace editor::ui {

class InspectorDocument {
public:
    using Writable = std::function<score::ScoreDocument&()>;

    // `current` until the first write; `writable` gives the document to write.
    // `index`, when given, maps note ids to their places in the notes of
    // `current` (as the piano roll's note-order cache holds them).
    using NoteIndex = decltype(PianoRollState::id_index);
    InspectorDocument(const score::ScoreDocument& current, Writable writable,
                      const NoteIndex* index = nullptr)
        : reading_(&current), writable_(std::move(writable)), index_(index) {}
    // A document the caller owns alone: written in place.
    explicit InspectorDocument(score::ScoreDocument& owned) : reading_(&owned), written_(&owned) {}

    InspectorDocument(const InspectorDocument&) = delete;
    InspectorDocument& operator=(const InspectorDocument&) = delete;

    // The document as it is now: after a write, the written one.
    const score::ScoreDocument& read() const { return *reading_; }
    // A note by id, as the document is now: at the place the index gives
    // when the note is there, else found among all notes.
    const score::Note* find_note(score::NoteId id) const {
        if (index_ != nullptr) {
            if (const auto at = index_->find(id); at != index_->end() &&
                                                  at->second < reading_->notes.size() &&
                                                  reading_->notes[at->second].id == id) {
                return &reading_->notes[at->second];
            }
        }
        return reading_->find_note(id);
    }
    score::ScoreDocument& write() {
        if (written_ == nullptr) {
            written_ = &writable_();
            reading_ = written_;
        }
        return *written_;
    }

private:
    const score::ScoreDocument* reading_;
    score::ScoreDocument* written_ = nullptr;
    Writable writable_;
    const NoteIndex* index_ = nullptr;
};

} // namespace editor::ui
