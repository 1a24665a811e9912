// Edits that change which notes a voice has and how they hang together:
// split, join, slur, remove, and clearing a whole voice.

#include "editor/score/score_document.h"

#include <algorithm>
#include <tuple>

namespace editor::score {

// The tick must lie strictly inside the note: for 0..480, ticks 0 and 480 are refused, while 240
// gives 0..240 and 240..480. The first half keeps the id and lyric; the returned id names the
// second, which starts without a lyric or pitch expression.
std::optional<NoteId> ScoreDocument::split_note(NoteId id, std::uint32_t tick) {
    const Note* found = find_note(id);
    if (found == nullptr || !(found->start_tick < tick && tick < found->end_tick)) {
        return std::nullopt;
    }
    // Taken only after the checks, so a refused split uses up no id.
    const std::optional<NoteId> second_id = allocate_note_id();
    if (!second_id) {
        return std::nullopt;
    }

    Note second;
    second.id = *second_id;
    second.start_tick = tick;
    second.end_tick = found->end_tick;
    second.midi = found->midi;
    second.channel = found->channel;
    second.phoneme_override = found->phoneme_override;
    second.breath = found->breath;
    second.accent = found->accent;
    second.staccato = found->staccato;
    second.dynamic = found->dynamic;
    if (found->slur) {
        second.slur = SlurEdge::Stop; // Start -> Start, Stop; Stop -> none, Stop
    }

    Note& first = *find_note(id);
    first.end_tick = tick;
    // Timing adjustments belong to the undivided note and survive in neither half: they are
    // cleared here and not copied to the second.
    first.timing_nudge_ticks = 0;
    first.timing_boundary_offsets.clear();
    if (first.slur == SlurEdge::Stop) {
        first.slur.reset();
    }

    // Adding to the vector may move its storage, after which found and first no longer point at a
    // valid note. All changes to the first half have to be finished by now.
    notes.push_back(std::move(second));
    sort_notes();
    return second_id;
}

// Joins two notes of equal pitch and channel that touch or overlap. The earlier one survives with
// its id, and on equal starts that is a. Joining 0..240 with 240..480 leaves 0..480.
bool ScoreDocument::join_notes(NoteId a, NoteId b) {
    if (a == b) {
        return false; // one note cannot be joined with itself
    }
    Note* note_a = find_note(a);
    Note* note_b = find_note(b);
    if (note_a == nullptr || note_b == nullptr) {
        return false;
    }
    if (note_a->midi != note_b->midi || note_a->channel != note_b->channel) {
        return false;
    }
    const bool a_first = note_a->start_tick <= note_b->start_tick;
    Note& first = a_first ? *note_a : *note_b;
    const Note& second = a_first ? *note_b : *note_a;
    if (first.end_tick < second.start_tick) {
        return false; // a gap between them
    }
    // The later note may end inside the earlier one: 0..480 with 120..240 must stay 480 long.
    first.end_tick = std::max(first.end_tick, second.end_tick);
    if (!first.lyric) {
        first.lyric = second.lyric;
    }
    // Copied because second refers into notes, and erase_if moves elements while the predicate is
    // still being called.
    const NoteId second_id = second.id;
    std::erase_if(notes, [&](const Note& n) { return n.id == second_id; });
    return true;
}

// Does nothing unless there are at least two ids and the notes they name share one channel; ids
// that name no note are ignored in that test.
void ScoreDocument::slur_selection(std::span<const NoteId> ids) {
    if (ids.size() < 2) {
        return;
    }
    std::set<MidiChannel> channels;
    for (NoteId id : ids) {
        if (const Note* note = find_note(id)) {
            channels.insert(note->channel);
        }
    }
    if (channels.size() != 1) {
        return;
    }

    // An id that names no note sorts first, with the key (0, 0); the marks
    // that fall on it change nothing.
    auto key = [&](NoteId id) {
        const Note* note = find_note(id);
        return note ? std::tuple(note->start_tick, id) : std::tuple(std::uint32_t{0}, NoteId{0});
    };
    std::vector<NoteId> order(ids.begin(), ids.end());
    // Orders by start tick, then id, so the order in which the notes were selected has no
    // influence on which gets Start and Stop.
    std::stable_sort(order.begin(), order.end(), [&](NoteId a, NoteId b) { return key(a) < key(b); });

    // Old marks go first, so a note now in the middle does not keep a Start or Stop from an
    // earlier slur.
    for (NoteId id : order) {
        if (Note* note = find_note(id)) {
            note->slur.reset();
        }
    }
    if (Note* first = find_note(order.front())) {
        first->slur = SlurEdge::Start;
    }
    if (Note* last = find_note(order.back())) {
        last->slur = SlurEdge::Stop;
    }
    // The notes after the first are sung on its syllable; with exactly two
    // notes the second keeps its lyric.
    for (std::size_t i = 1; i + 1 < order.size(); ++i) {
        if (Note* note = find_note(order[i])) {
            note->lyric.reset();
        }
    }
    if (order.size() > 2) {
        if (Note* last = find_note(order.back())) {
            last->lyric.reset();
        }
    }
}

void ScoreDocument::remove_notes(const std::set<NoteId>& ids) {
    if (ids.empty()) {
        return;
    }
    std::erase_if(notes, [&](const Note& n) { return ids.contains(n.id); });
}

void ScoreDocument::delete_voice(MidiChannel channel) {
    // Erased before the active channel is chosen below, so that notes.front() can only belong to a
    // voice that remains.
    std::erase_if(notes, [&](const Note& n) { return n.channel == channel; });
    VocalCast& cast = cast_mut(channel);
    // The channel may be as high as 255 when the score was not normalised; the limit keeps the
    // default cast within the existing slots.
    cast = default_cast(std::min<std::uint8_t>(channel.value, kChannelCount - 1));
    if (active_channel == channel) {
        const int next = std::min<int>(channel.value, kChannelCount - 1) + 1;
        active_channel = notes.empty() ? MidiChannel(static_cast<std::uint8_t>(next)) : notes.front().channel;
    }
}

// The active channel is included even if it has no notes, so the result is never empty. The set
// makes it sorted and free of duplicates.
std::vector<MidiChannel> ScoreDocument::used_channels() const {
    std::set<MidiChannel> channels{active_channel};
    for (const Note& note : notes) {
        channels.insert(note.channel);
    }
    return {channels.begin(), channels.end()};
}

// Covers the active channel only, ordered by start tick and then id. The collected pointers stay
// valid because notes is not changed meanwhile.
std::vector<NoteId> ScoreDocument::all_note_slots() const {
    std::vector<const Note*> voice;
    for (const Note& note : notes) {
        if (note.channel == active_channel) {
            voice.push_back(&note);
        }
    }
    std::stable_sort(voice.begin(), voice.end(), [](const Note* a, const Note* b) {
        return std::tie(a->start_tick, a->id) < std::tie(b->start_tick, b->id);
    });
    std::vector<NoteId> ids;
    ids.reserve(voice.size());
    for (const Note* note : voice) {
        ids.push_back(note->id);
    }
    return ids;
}

} // namespace editor::score
