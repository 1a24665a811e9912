// The whole-document undo history. The application holds its score as a
// shared, copy-on-write document; an entry is one more handle to a version
// as it was before an edit, so taking one costs a reference count and the
// copy is made by the next mutation of the current document.
//
//     app.undo.push(app.document);             // before a single-step edit
//     edit(app);                               // copies the shared version
//     if (auto back = app.undo.undo(app.document)) app.document = *back;
//
// The undo list holds at most 64 entries; undo and redo move one entry
// between the lists. Used on the GUI thread only.
#pragma once

#include "editor/score/score_document.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace editor::ui {

// A document version that never changes again.
using DocumentSnapshot = std::shared_ptr<const score::ScoreDocument>;

class UndoStack {
public:
    static constexpr std::size_t kLimit = 64;

    // Appends the version before an edit, dropping the oldest entry past
    // 64; empties the redo list and ends a pending gesture.
    void push(DocumentSnapshot snapshot);
    // Empties both lists and the pending gesture.
    void clear();

    // The start of a multi-frame gesture: its document, kept until the
    // gesture ends. A pending snapshot already there stays.
    void begin_pending(DocumentSnapshot snapshot);
    bool has_pending() const { return pending_ != nullptr; }
    // The end of a gesture: the pending snapshot becomes an undo entry (as
    // push does it, without touching anything else) when `current` differs
    // from it under the edit comparison; either way nothing stays pending.
    void commit_pending(const score::ScoreDocument& current);

    // The newest undo entry, taken out, with `current` appended to the redo
    // list; none, changing nothing, when there is no entry.
    std::optional<DocumentSnapshot> undo(DocumentSnapshot current);
    // The newest redo entry, taken out, with `current` appended to the undo
    // list as it is (no limit: the two lists together never pass 64); none
    // when there is no entry.
    std::optional<DocumentSnapshot> redo(DocumentSnapshot current);

    const std::vector<DocumentSnapshot>& undo_entries() const { return undo_; }
    const std::vector<DocumentSnapshot>& redo_entries() const { return redo_; }
    const DocumentSnapshot& pending() const { return pending_; }

private:
    void append_limited(DocumentSnapshot snapshot);

    std::vector<DocumentSnapshot> undo_; // oldest first
    std::vector<DocumentSnapshot> redo_; // the most recently undone last
    DocumentSnapshot pending_;
};

// Whether a gesture changed what an undo entry is for: the note count, the
// tempo (NaN differs from everything), the tempo map, the active voice, and
// per note position its id, ticks, pitch, channel, lyric, phoneme override,
// slur mark, timing nudge and boundary offsets. Casts, metadata, names,
// ppq, meter and the other note fields are not looked at.
bool differs_for_undo(const score::ScoreDocument& a, const score::ScoreDocument& b);

} // namespace editor::ui
