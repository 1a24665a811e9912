/*
 * Draws the lyrics panel and, when the panel returns a fill, applies it to the document as one
 * undo step.
 */
#include "editor/ui/application/lyrics_panel_host.h"

#include <vector>

namespace editor::ui {

void fill_lyrics_from_panel(VelmoraApp& app, LyricsFill fill) {
    if (fill == LyricsFill::None) {
        return;
    }
    std::size_t start = 0;
    if (fill == LyricsFill::FromSelection) {
        // The slot list is built with the same fill_every_note flag that apply_lyrics_fill
        // receives, so the start index counts the same notes.
        const std::vector<score::NoteId> slots =
            lyric_fill_slots(*app.document, app.lyrics_flags.fill_every_note);
        start = fill_start_index(slots, app.selection);
    }
    // Taken before edit_document, so the undo entry holds the state without the fill.
    const DocumentSnapshot before = app.document;
    apply_lyrics_fill(app.edit_document(), app.batch_lyrics, start, app.lyrics_flags);
    app.undo.push(before);
    app.document_edited(DocumentEdit::Score);
}

void host_lyrics_panel(VelmoraApp& app) {
    // Counted once per version of the document, not every frame.
    const score::MidiChannel voice = app.document->active_channel;
    const LyricSlotCounts slots{app.note_counts().on(voice), app.lyric_slot_count(voice)};
    const LyricsFill fill =
        show_lyrics_panel(*app.document, slots, app.batch_lyrics, app.lyrics_flags, app.settings.language);
    fill_lyrics_from_panel(app, fill);
}

} // namespace editor::ui
