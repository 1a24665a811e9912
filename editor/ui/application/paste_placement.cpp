// Placing the notes of a paste on the active voice at the tick the roll
// chose: each note keeps its distance from the first, is placed only where
// it fits exactly, and the whole paste is one undo step.
#include "editor/ui/application/velmora_app.h"

#include "base/numeric.h"

#include <fmt/format.h>

#include <algorithm>

namespace editor::ui {

void VelmoraApp::apply_paste(std::uint32_t tick) {
    const std::optional<ClipboardNotePlan> notes = std::exchange(paste_preview, std::nullopt);
    if (!notes || notes->empty()) {
        return;
    }
    DocumentSnapshot before = document;
    score::ScoreDocument& doc = edit_document();
    const score::MidiChannel channel = doc.active_channel;
    const std::uint32_t base_tick = notes->front().start_tick;
    std::set<score::NoteId> pasted;
    std::size_t not_fitting = 0;
    for (const score::Note& source : *notes) {
        using base::saturating_add;
        using base::saturating_sub;
        const std::uint32_t rel_start = saturating_sub(source.start_tick, base_tick);
        const std::uint32_t rel_end =
            std::max(saturating_sub(source.end_tick, base_tick), saturating_add<std::uint32_t>(rel_start, 1));
        const std::uint32_t start = saturating_add(rel_start, tick);
        const std::uint32_t end =
            std::max(saturating_add(rel_end, tick), saturating_add<std::uint32_t>(start, 1));
        const auto fit = doc.fit_interval_ignoring(channel, start, end, {});
        if (!fit || fit->first != start || fit->second != end) {
            ++not_fitting;
            continue;
        }
        const std::optional<score::NoteId> id = doc.allocate_note_id();
        if (!id) {
            ++not_fitting; // the id counter is exhausted
            continue;
        }
        score::Note note = source;
        note.id = *id;
        note.channel = channel;
        note.start_tick = start;
        note.end_tick = end;
        doc.notes.push_back(std::move(note));
        pasted.insert(*id);
    }
    if (doc.notes.size() >= 2) {
        doc.sort_notes();
    }
    if (pasted.empty()) {
        // Nothing changed: the snapshot goes, and the copy made for the
        // attempt is as good as the original.
        document = std::move(before);
        status = "Could not paste notes into the active voice";
        return;
    }
    undo.push(std::move(before));
    document_edited(DocumentEdit::Score);
    roll.note_order_dirty = true;
    selection = pasted;
    const unsigned voice = channel.value + 1u;
    status = not_fitting == 0 ? fmt::format("Pasted {} notes into Voice {}", pasted.size(), voice)
                              : fmt::format("Pasted {} notes into Voice {}; {} could not fit", pasted.size(),
                                            voice, not_fitting);
}

} // namespace editor::ui
