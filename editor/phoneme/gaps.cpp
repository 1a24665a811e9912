/*
 * Measures the gaps between neighbouring notes and phones, and tidies a score around them. The
 * note functions work through channel orders, which are lists of positions in score.notes, so
 * neighbours are those within one channel. The analysis functions only read. The snapping
 * functions rewrite ticks in place, and bar snapping may also reorder the notes, after which
 * positions taken earlier no longer hold. The phone functions compare consecutive events of the
 * span as given.
 */
#include "editor/phoneme/gaps.h"

#include "base/numeric.h"
#include "editor/score/note_order.h"

#include <algorithm>
#include <limits>
#include <map>

namespace editor::phoneme {

std::vector<std::size_t> channel_order(const score::ScoreDocument& score, std::uint8_t channel) {
    // Tested before the MidiChannel is built; a channel out of range has no notes rather than
    // being an error.
    if (channel >= score::kChannelCount) {
        return {};
    }
    return score::channel_order(score.notes, score::MidiChannel{channel});
}

std::vector<NoteGap> analyze_note_spans(const score::ScoreDocument& score,
                                        std::optional<std::uint8_t> channel) {
    std::vector<NoteGap> gaps;
    const auto orders = score::channel_orders(score.notes);
    for (std::uint8_t c = 0; c < score::kChannelCount; ++c) {
        // A requested channel outside the range matches no pass of the loop, so the result is
        // empty.
        if (channel && *channel != c) {
            continue;
        }
        const std::vector<std::size_t>& order = orders[c];
        for (std::size_t k = 1; k < order.size(); ++k) {
            const score::Note& left = score.notes[order[k - 1]];
            const score::Note& right = score.notes[order[k]];
            // A wrapping 32-bit difference, as the tick fields are 32-bit.
            const auto gap = static_cast<std::int32_t>(right.start_tick - left.end_tick);
            // Touching notes are left out. With a left end of 480, a right start of 470 gives -10,
            // an overlap, and 500 gives 20.
            if (gap != 0) {
                gaps.push_back(NoteGap{.left = left.id, .right = right.id, .gap_ticks = gap});
            }
        }
    }
    return gaps;
}

std::vector<PhoneGap> analyze_phone_gaps(std::span<const PhoneEvent> events) {
    std::vector<PhoneGap> gaps;
    for (std::size_t k = 1; k < events.size(); ++k) {
        const PhoneEvent& left = events[k - 1];
        const PhoneEvent& right = events[k];
        const std::int64_t gap = base::saturating_sub(right.start, left.end);
        const bool closed = gap >= -kClosedGap100ns && gap <= kClosedGap100ns;
        // A left event whose start alone moved does not mark this pair; it marks the pair before,
        // where it is the right event.
        const bool edited =
            right.start != right.source_start || right.end != right.source_end || left.end != left.source_end;
        gaps.push_back(PhoneGap{.left_label = left.label,
                                .right_label = right.label,
                                .note_ref = right.note_ref,
                                .left_index = k - 1,
                                .right_index = k,
                                .source_index = right.source_index,
                                .gap = gap,
                                .closed = closed,
                                .edited = edited});
    }
    return gaps;
}

bool phone_chain_is_continuous(std::span<const PhoneEvent> events) {
    const std::vector<PhoneGap> gaps = analyze_phone_gaps(events);
    // Holds for no events or a single one, as there is then no pair to fail.
    return std::all_of(gaps.begin(), gaps.end(), [](const PhoneGap& g) { return g.closed; });
}

void snap_vanishing_note_gaps(score::ScoreDocument& score, std::uint32_t threshold) {
    if (threshold == 0) {
        return;
    }
    // The orders stay valid during the loop, because they sort by start and id and only ends
    // change here.
    for (const std::vector<std::size_t>& order : score::channel_orders(score.notes)) {
        for (std::size_t k = 1; k < order.size(); ++k) {
            score::Note& left = score.notes[order[k - 1]];
            const score::Note& right = score.notes[order[k]];
            // The first test keeps the unsigned difference from wrapping and leaves overlaps
            // alone. With threshold 7, an end of 473 before a start of 480 moves to 480, while an
            // end of 472 stays.
            if (right.start_tick > left.end_tick && right.start_tick - left.end_tick <= threshold) {
                left.end_tick = right.start_tick;
            }
        }
    }
}

namespace {

// Bar length in ticks: the beat first (ppq * 4 / beat type), then times the
// beats, saturating at the largest 32-bit value.
std::uint32_t bar_ticks(const score::ScoreDocument& score) {
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // 1'073'741'823 is the largest ppq whose fourfold fits 32 bits; one more would wrap to 0.
    const std::uint32_t quarter = score.ppq > 1'073'741'823u ? kMax : score.ppq * 4u;
    // At ppq 480 in 6/8, a beat is 1920 / 8 = 240 ticks and the bar 240 * 6 = 1440. The lower
    // bounds of 1 here and below keep the bar from being 0, which snap_to_bar divides by.
    std::uint32_t beat = quarter / std::max<std::uint32_t>(score.time_beat_type, 1);
    beat = std::max<std::uint32_t>(beat, 1);
    return base::saturating_mul(beat, std::max<std::uint32_t>(score.time_beats, 1));
}

std::uint32_t snap_to_bar(std::uint32_t value, std::uint32_t bar, std::uint32_t threshold) {
    const std::uint32_t r = value % bar;
    if (r == 0) {
        return value;
    }
    // Tried before the next bar line, so the earlier line wins when both are in reach. With bar
    // 1920 and threshold 7, 1925 goes down to 1920 and 1915 goes up to it.
    if (r <= threshold) {
        return value - r;
    }
    if (bar - r <= threshold) {
        // Saturates near the largest tick rather than wrapping to 0.
        return base::saturating_add(value, bar - r);
    }
    return value;
}

} // namespace

void snap_vanishing_bar_margins(score::ScoreDocument& score, std::uint32_t threshold) {
    // With ppq 0 the beat would be forced to 1 tick and the notes would snap to a meaningless
    // grid.
    if (threshold == 0 || score.ppq == 0) {
        return;
    }
    const std::uint32_t bar = bar_ticks(score);
    for (score::Note& note : score.notes) {
        note.start_tick = snap_to_bar(note.start_tick, bar, threshold);
        note.end_tick = snap_to_bar(note.end_tick, bar, threshold);
        // Both ends of a short note can land on the same line: 1918 to 1923 becomes 1920 to 1920,
        // and then ends at 1921.
        if (note.end_tick <= note.start_tick) {
            note.end_tick = base::saturating_add<std::uint32_t>(note.start_tick, 1);
        }
    }
    // Snapping can make notes collide or tie: starts of 1918 and 1920 both become 1920. Hence the
    // overlap repair and the sort once all notes have moved.
    score.resolve_all_overlaps();
    if (score.notes.size() >= 2) {
        score.sort_notes();
    }
}

std::uint32_t import_snap_threshold(std::uint32_t ppq) {
    // The plain division would fall to 1 below ppq 128 and to 0 below 64, and 0 would switch the
    // snapping off. At ppq 480 the result is 7.
    return ppq < 192 ? 2 : ppq / 64;
}

void reassociate_timing_overrides(score::ScoreDocument& score, std::span<const PhoneEvent> events) {
    std::map<std::uint64_t, std::uint64_t> segments; // note id -> largest source index + 1
    for (const PhoneEvent& event : events) {
        if (const auto id = parse_note_ref(event.note_ref)) {
            std::uint64_t& count = segments[*id];
            // A new map entry starts at 0, so the maximum works from the first event on. The index
            // is used rather than a tally of events, so a missing segment in between does not
            // shorten the list.
            count = std::max(count, base::saturating_add<std::uint64_t>(event.source_index, 1));
        }
    }
    for (score::Note& note : score.notes) {
        std::vector<std::int32_t>& offsets = note.timing_boundary_offsets;
        const auto found = segments.find(note.id.value);
        if (found == segments.end()) {
            offsets.clear();
            continue;
        }
        // Shrinks only; a shorter list is not padded, since missing offsets read as 0.
        if (offsets.size() > found->second) {
            offsets.resize(found->second);
        }
        // Trailing zeros mean the same as absent entries. With two segments, {5, 0, 3, 0} is cut
        // to {5, 0} and ends as {5}.
        while (!offsets.empty() && offsets.back() == 0) {
            offsets.pop_back();
        }
    }
}

} // namespace editor::phoneme
