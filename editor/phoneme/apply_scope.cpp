/*
 * Widens an edit of one note or one phone to the others like it. note_apply_targets finds the
 * focused note, reads its trimmed lyric and those of its neighbours, then walks the channel's
 * order and keeps the notes that pass the tests asked for. phone_apply_targets uses that result as
 * a filter over the phone events and keeps the phones that resemble the focused one. Both fall
 * back to the focused item alone when something they need is not found, and neither changes the
 * score or the events.
 */
#include "editor/phoneme/apply_scope.h"

#include "base/white_space.h"
#include "editor/phoneme/gaps.h"

#include <algorithm>
#include <optional>
#include <string_view>

namespace editor::phoneme {

namespace {

// The trimmed lyric, or none when it is absent or blank.
std::optional<std::string_view> lyric_of(const score::Note& note) {
    if (!note.lyric) {
        return std::nullopt;
    }
    const std::string_view trimmed = base::trim_white_space(*note.lyric);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // A view into the note's own text, not a copy, so it must not outlive the lyric.
    return trimmed;
}

std::uint32_t length_of(const score::Note& note) {
    // A note that ends before it starts counts as length 0: start 480 and end 470 would otherwise
    // wrap to 4294967286.
    return note.end_tick > note.start_tick ? note.end_tick - note.start_tick : 0;
}

// The lyric of the neighbour at `position + step` of the order, none past
// either end.
std::optional<std::string_view> neighbour_lyric(const score::ScoreDocument& score,
                                                const std::vector<std::size_t>& order, std::size_t position,
                                                int step) {
    if (step < 0 && position == 0) {
        return std::nullopt;
    }
    // The sign of `step` alone counts: below 0 means the note before, anything else the note
    // after.
    const std::size_t at = step < 0 ? position - 1 : position + 1;
    if (at >= order.size()) {
        return std::nullopt;
    }
    return lyric_of(score.notes[order[at]]);
}

} // namespace

std::vector<score::NoteId> note_apply_targets(const score::ScoreDocument& score, score::NoteId focused,
                                              ApplyOptions options) {
    const std::vector<score::NoteId> only_focused{focused};
    if (options.scope == ApplyScope::Focused) {
        return only_focused;
    }
    const auto found = std::find_if(score.notes.begin(), score.notes.end(),
                                    [&](const score::Note& n) { return n.id == focused; });
    // An id that no note carries still comes back as its own target.
    if (found == score.notes.end()) {
        return only_focused;
    }
    const score::Note& focus = *found;
    const std::optional<std::string_view> lyric = lyric_of(focus);
    if (!lyric) {
        return only_focused;
    }

    const std::vector<std::size_t> order = channel_order(score, focus.channel.value);
    const std::size_t focus_index = static_cast<std::size_t>(found - score.notes.begin());
    // The focus is looked up by its index in score.notes, not by its id, since the order holds
    // indices.
    const std::size_t focus_position =
        static_cast<std::size_t>(std::find(order.begin(), order.end(), focus_index) - order.begin());
    const auto previous = neighbour_lyric(score, order, focus_position, -1);
    const auto next = neighbour_lyric(score, order, focus_position, +1);

    std::vector<score::NoteId> targets;
    for (std::size_t position = 0; position < order.size(); ++position) {
        const score::Note& note = score.notes[order[position]];
        // A note without a lyric becomes an empty view, which cannot equal the focus lyric, known
        // to be non-empty here.
        const std::string_view own = note.lyric ? base::trim_white_space(*note.lyric) : std::string_view{};
        if (own != *lyric) {
            continue;
        }
        if (options.duration && length_of(note) != length_of(focus)) {
            continue;
        }
        // Two absent lyrics compare equal, so the first note of a channel matches one that follows
        // a note with a blank lyric.
        if (options.left_phrase && neighbour_lyric(score, order, position, -1) != previous) {
            continue;
        }
        if (options.right_phrase && neighbour_lyric(score, order, position, +1) != next) {
            continue;
        }
        targets.push_back(note.id);
    }
    // Empty when the focus channel is out of range, as channel_order then returns no notes.
    return targets.empty() ? only_focused : targets;
}

std::vector<std::pair<score::NoteId, std::uint64_t>>
phone_apply_targets(const score::ScoreDocument& score, std::span<const PhoneEvent> events,
                    score::NoteId focused, std::uint64_t focused_segment, ApplyOptions options) {
    const std::vector<std::pair<score::NoteId, std::uint64_t>> only_focused{{focused, focused_segment}};
    if (options.scope == ApplyScope::Focused) {
        return only_focused;
    }
    const auto focus = std::find_if(events.begin(), events.end(), [&](const PhoneEvent& e) {
        // A reference that does not parse gives an empty optional, which equals no id, so such
        // events are passed over.
        return parse_note_ref(e.note_ref) == focused.value && e.source_index == focused_segment;
    });
    if (focus == events.end()) {
        return only_focused;
    }
    // Sorted, so that each event finds its note by bisection.
    std::vector<score::NoteId> notes = note_apply_targets(score, focused, options);
    // The notes arrive in channel order, and the binary search below needs them in id order. The
    // result keeps event order all the same, as it is built by walking the events.
    std::sort(notes.begin(), notes.end());
    std::vector<std::pair<score::NoteId, std::uint64_t>> targets;
    for (const PhoneEvent& event : events) {
        const auto id = parse_note_ref(event.note_ref);
        if (!id || !std::binary_search(notes.begin(), notes.end(), score::NoteId{*id})) {
            continue;
        }
        if (event.source_index == focus->source_index && event.label == focus->label &&
            event.role == focus->role) {
            targets.emplace_back(score::NoteId{*id}, event.source_index);
        }
    }
    return targets.empty() ? only_focused : targets;
}

} // namespace editor::phoneme
