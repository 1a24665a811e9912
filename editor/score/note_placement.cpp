// Placing notes on monophonic channels: every note occupies the half-open
// interval [start_tick, end_tick), and notes of one channel are to share no
// tick. A note that ends where the next begins does not overlap it.

#include "editor/score/score_document.h"

#include "base/numeric.h"
#include "editor/score/note_order.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>

namespace editor::score {

namespace {

constexpr std::int64_t kMaxTick = std::numeric_limits<std::uint32_t>::max();
constexpr std::int64_t kMaxRoom = std::numeric_limits<std::int32_t>::max();

struct Obstacle {
    std::uint32_t start_tick;
    std::uint32_t end_tick;
};

// The notes of one channel that a placement must keep clear of, sorted so
// that a placement looks them up instead of walking them all.
struct ChannelObstacles {
    std::vector<Obstacle> by_start;         // in start order (document order among equal starts)
    std::vector<std::uint32_t> reach;       // reach[i]: the largest end among by_start[0..i]
    std::vector<std::uint32_t> ends_sorted; // every end, ascending
};

void add_obstacle(ChannelObstacles& obstacles, const Note& note) {
    obstacles.by_start.push_back({note.start_tick, note.end_tick});
    obstacles.ends_sorted.push_back(note.end_tick);
}

// Sorts what add_obstacle gathered and sums up the reaches.
void finish_obstacles(ChannelObstacles& obstacles) {
    std::stable_sort(obstacles.by_start.begin(), obstacles.by_start.end(),
                     [](const Obstacle& a, const Obstacle& b) { return a.start_tick < b.start_tick; });
    std::sort(obstacles.ends_sorted.begin(), obstacles.ends_sorted.end());
    obstacles.reach.clear();
    std::uint32_t reach = 0;
    for (const Obstacle& o : obstacles.by_start) {
        reach = std::max(reach, o.end_tick);
        obstacles.reach.push_back(reach);
    }
}

// The position of the first obstacle that starts after `tick`.
std::size_t first_starting_after(const ChannelObstacles& obstacles, std::uint32_t tick) {
    return static_cast<std::size_t>(
        std::upper_bound(obstacles.by_start.begin(), obstacles.by_start.end(), tick,
                         [](std::uint32_t t, const Obstacle& o) { return t < o.start_tick; }) -
        obstacles.by_start.begin());
}

// The free part of [start, end) among the obstacles: the start pushed past
// every chain of notes that covers it, the end cut at the first note that
// begins after the pushed start.
std::optional<TickInterval> fit_among(const ChannelObstacles& obstacles, std::uint32_t start,
                                      std::uint32_t end) {
    if (end <= start) {
        return std::nullopt;
    }
    // Every note that starts at or before the start covers up to its end;
    // then the notes after, in start order, as long as each starts inside.
    std::size_t next = first_starting_after(obstacles, start);
    std::uint32_t a = next > 0 ? std::max(start, obstacles.reach[next - 1]) : start;
    for (; next < obstacles.by_start.size() && obstacles.by_start[next].start_tick <= a; ++next) {
        a = std::max(a, obstacles.by_start[next].end_tick);
    }
    if (a >= end) {
        return std::nullopt;
    }
    std::uint32_t b = end;
    if (const std::size_t after = first_starting_after(obstacles, a); after < obstacles.by_start.size()) {
        b = std::min(b, obstacles.by_start[after].start_tick);
    }
    return TickInterval{a, b};
}

} // namespace

std::optional<TickInterval> ScoreDocument::fit_interval_ignoring(MidiChannel channel, std::uint32_t start,
                                                                 std::uint32_t end,
                                                                 const std::set<NoteId>& ignored) const {
    if (end <= start) {
        return std::nullopt;
    }
    ChannelObstacles obstacles;
    for (const Note& note : notes) {
        if (note.channel == channel && !ignored.contains(note.id)) {
            add_obstacle(obstacles, note);
        }
    }
    finish_obstacles(obstacles);
    return fit_among(obstacles, start, end);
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
    // Each moved note by its id (the first note with it), and the notes
    // outside the block by channel: a drag of thousands of notes looks each
    // of them up instead of walking the score for each.
    std::map<NoteId, Note*> moved_notes;
    for (const NoteId id : moving) {
        moved_notes.emplace(id, nullptr);
    }
    std::map<MidiChannel, ChannelObstacles> obstacles;
    for (Note& note : notes) {
        if (const auto moved = moved_notes.find(note.id); moved != moved_notes.end()) {
            if (moved->second == nullptr) {
                moved->second = &note;
            }
        } else {
            add_obstacle(obstacles[note.channel], note);
        }
    }
    for (auto& [channel, channel_obstacles] : obstacles) {
        finish_obstacles(channel_obstacles);
    }
    const ChannelObstacles no_obstacles;
    auto obstacles_of = [&](MidiChannel channel) -> const ChannelObstacles& {
        const auto found = obstacles.find(channel);
        return found != obstacles.end() ? found->second : no_obstacles;
    };

    // Room to the right and to the left of the block, bounded by the notes of
    // each moved note's channel that lie after (or before) its initial place:
    // the nearest start at or after the note's start, and the latest end at
    // or before its end. Computed in 64 bits: ticks run past the signed
    // 32-bit range.
    std::int64_t right = kMaxRoom;
    std::int64_t left = kMaxRoom;
    for (const NoteMove& move : moves) {
        const Note* note = moved_notes.at(move.id);
        if (note == nullptr) {
            continue;
        }
        const std::int64_t s0 = move.start_tick;
        const std::int64_t e0 = move.end_tick;
        const ChannelObstacles& others = obstacles_of(note->channel);
        const auto next = std::partition_point(others.by_start.begin(), others.by_start.end(),
                                               [&](const Obstacle& o) { return o.start_tick < s0; });
        if (next != others.by_start.end()) {
            right = std::min(right, std::max<std::int64_t>(next->start_tick - e0, 0));
        }
        const auto after = std::upper_bound(others.ends_sorted.begin(), others.ends_sorted.end(), e0,
                                            [](std::int64_t e, std::uint32_t end) { return e < end; });
        if (after != others.ends_sorted.begin()) {
            left = std::min(left, std::max<std::int64_t>(s0 - *std::prev(after), 0));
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
        Note* note = moved_notes.at(target.id);
        if (note == nullptr) {
            continue;
        }
        if (auto fit = fit_among(obstacles_of(note->channel), target.start_tick, target.end_tick)) {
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
