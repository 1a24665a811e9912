/*
 * Counts notes per voice and keeps the results until the document's version number changes.
 */
#include "editor/ui/application/note_summary.h"

#include <algorithm>

namespace editor::ui {

NoteCounts count_notes(const score::ScoreDocument& document) {
    NoteCounts counts;
    for (const score::Note& note : document.notes) {
        // A note past the last channel is left out of the voice counts but still moves
        // last_end_tick.
        if (note.channel.value < score::kChannelCount) {
            ++counts.per_channel[note.channel.value];
        }
        counts.last_end_tick = std::max(counts.last_end_tick, note.end_tick);
    }
    return counts;
}

void NoteSummary::follow(std::uint64_t version) {
    // An empty version_ equals no number, so the first call always clears and records.
    if (version_ == version) {
        return;
    }
    version_ = version;
    counts_.reset();
    lyric_slots_.fill(std::nullopt);
}

const NoteCounts& NoteSummary::counts(const score::ScoreDocument& document, std::uint64_t version) {
    follow(version);
    if (!counts_) {
        counts_ = count_notes(document);
    }
    return *counts_;
}

std::size_t NoteSummary::lyric_slots(const score::ScoreDocument& document, std::uint64_t version,
                                     score::MidiChannel channel) {
    follow(version);
    // A channel outside the array has no cache entry and is counted on each call.
    if (channel.value >= lyric_slots_.size()) {
        return document.lyric_slots_for(channel).size();
    }
    std::optional<std::size_t>& slots = lyric_slots_[channel.value];
    // The nested counts call passes the same version, so follow returns early and `slots` is not
    // cleared meanwhile.
    if (!slots) {
        // A voice without notes has no slot: no walk over the others' notes.
        slots = counts(document, version).on(channel) == 0 ? 0 : document.lyric_slots_for(channel).size();
    }
    return *slots;
}

} // namespace editor::ui
