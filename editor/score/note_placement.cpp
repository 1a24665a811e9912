// Placing notes on monophonic channels: every note occupies the half-open
// interval [start_tick, end_tick), and notes of one channel are to share no
// tick. A note that ends where the next begins does not overlap it.

#include "editor/score/score_document.h"

#include "base/numeric.h"
#include "editor/score/note_order.h"

#include <algorithm>
#include <limits>

namespace editor::score {

namespace {

constexpr std::int64_t kMaxTick = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMaxRoom = std::numeric_limits<std::int32_t>::max();

struct Obstacle {
    std::uint32_t start_tick;
    std::uint32_t end_tick;
};

} // namespace

std::optional<TickInterval> ScoreDocument::fit_interval_ignoring(MidiChannel channel, std::uint32_t start,
                                                                 std::uint32_t end,
                                                                 const std::set<NoteId>& ignored) const {
    if (end <= start) {
        return std::nullopt;
    }
    std::vector<Obstacle> obstacles;
    for (const Note& note : notes) {
        if (note.channel == channel && !ignored.contains(note.id)) {
            obstacles.push_back({note.start_tick, note.end_tick});
        }
    }
    std::stable_sort(obstacles.begin(), obstacles.end(),
                     [](const Obstacle& a, const Obstacle& b) { return a.start_tick < b.start_tick; });

    // Push the start past every chain of notes that covers it. Obstacles come
    // in start order, so one pass suffices.
    std::uint32_t a = start;
    for (const Obstacle& o : obstacles) {
        if (o.start_tick <= a) {
            a = std::max(a, o.end_tick);
        }
    }
    if (a >= end) {
        return std::nullopt;
    }
    // Cut the end at the first note that begins after the pushed start.
    std::uint32_t b = end;
    for (const Obstacle& o : obstacles) {
        if (o.start_tick > a) {
            b = std::min(b, o.start_tick);
            break;
        }
    }
    return TickInterval{a, b};
}

std::optional<TickInterval> ScoreDocument::fit_interval(MidiChannel channel, std::uint32_t start,
                                                        std::uint32_t end,
                                                        std::optional<NoteId> ignored) const {
    std::set<NoteId> ignored_set;
    if (ignored) {
        ignored_set.insert(*ignored);
    }
    return fit_interval_ignoring(channel, start, end, ignored_set);
}

std::optional<NoteId> ScoreDocument::add_note_on_channel(std::uint32_t start, std::uint32_t end,
                                                         std::uint8_t midi, MidiChannel channel) {
    const std::uint32_t wanted_end = std::max(end, base::saturating_add<std::uint32_t>(start, 1));
    const std::optional<TickInterval> fit = fit_interval_ignoring(channel, start, wanted_end, {});
    if (!fit) {
        return std::nullopt;
    }
    const std::optional<NoteId> id = allocate_note_id();
    if (!id) {
        return std::nullopt;
    }
    Note note;
    note.id = *id;
    note.start_tick = fit->first;
    note.end_tick = fit->second;
    note.midi = std::min<std::uint8_t>(midi, 127);
    note.channel = channel;
    notes.push_back(std::move(note));
    sort_notes();
    return id;
}

std::int32_t ScoreDocument::move_notes_rigid(std::span<const NoteMove> moves, std::int32_t delta) {
    if (moves.empty()) {
        return 0;
    }
    std::set<NoteId> moving;
    for (const NoteMove& move : moves) {
        moving.insert(move.id);
    }

    // Room to the right and to the left of the block, bounded by the notes of
    // each moved note's channel that lie after (or before) its initial place.
    // Computed in 64 bits: ticks run past the signed 32-bit range.
    std::int64_t right = kMaxRoom;
    std::int64_t left = kMaxRoom;
    for (const NoteMove& move : moves) {
        const Note* note = find_note(move.id);
        if (note == nullptr) {
            continue;
        }
        const std::int64_t s0 = move.start_tick;
        const std::int64_t e0 = move.end_tick;
        for (const Note& other : notes) {
            if (other.channel != note->channel || moving.contains(other.id)) {
                continue;
            }
            if (other.start_tick >= s0) {
                right = std::min(right, std::max<std::int64_t>(other.start_tick - e0, 0));
            }
            if (other.end_tick <= e0) {
                left = std::min(left, std::max<std::int64_t>(s0 - other.end_tick, 0));
            }
        }
        left = std::min(left, s0); // the block never passes tick 0
    }
    const auto applied = static_cast<std::int32_t>(std::clamp<std::int64_t>(delta, -left, right));

    struct Target {
        NoteId id;
        std::uint32_t start_tick;
        std::uint32_t end_tick;
    };
    std::vector<Target> targets;
    targets.reserve(moves.size());
    for (const NoteMove& move : moves) {
        const std::int64_t start =
            std::clamp<std::int64_t>(std::int64_t{move.start_tick} + applied, 0, kMaxTick);
        const std::int64_t length = std::max<std::int64_t>(std::int64_t{move.end_tick} - move.start_tick, 1);
        const std::int64_t end = std::min(start + length, kMaxTick);
        targets.push_back({move.id, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end)});
    }
    std::stable_sort(targets.begin(), targets.end(),
                     [](const Target& a, const Target& b) { return a.start_tick < b.start_tick; });

    // The obstacles are the notes outside the block, which this loop does not
    // change, so the order of the targets does not change the outcome.
    for (const Target& target : targets) {
        Note* note = find_note(target.id);
        if (note == nullptr) {
            continue;
        }
        if (auto fit = fit_interval_ignoring(note->channel, target.start_tick, target.end_tick, moving)) {
            note->start_tick = fit->first;
            note->end_tick = fit->second;
        }
    }
    return applied;
}

void ScoreDocument::resolve_all_overlaps() {
    for (const std::vector<std::size_t>& order : channel_orders(notes)) {
        std::uint32_t cursor = 0;
        for (std::size_t index : order) {
            Note& note = notes[index];
            if (note.start_tick < cursor) {
                const std::uint32_t length = std::max<std::uint32_t>(
                    note.end_tick > note.start_tick ? note.end_tick - note.start_tick : 0, 1);
                note.start_tick = cursor;
                // At the last tick the end stays there: the note keeps its
                // start and ends no earlier than it.
                note.end_tick = base::saturating_add(cursor, length);
            }
            cursor = note.end_tick;
        }
    }
}

std::optional<NoteId> ScoreDocument::next_note_on_channel(NoteId id) const {
    const Note* note = find_note(id);
    if (note == nullptr) {
        return std::nullopt;
    }
    const std::vector<std::size_t> order = channel_order(notes, note->channel);
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        if (notes[order[i]].id == id) {
            return notes[order[i + 1]].id;
        }
    }
    return std::nullopt;
}

std::vector<SelectionEntry> ScoreDocument::selection_snapshot(const std::set<NoteId>& selected) const {
    std::vector<SelectionEntry> snapshot;
    for (NoteId id : selected) { // ascending id order
        if (const Note* note = find_note(id)) {
            snapshot.push_back({id, note->start_tick, note->end_tick, note->midi});
        }
    }
    return snapshot;
}

} // namespace editor::score
