/*
 * Turns phone events into per-note phone plans and works the score's stored timing edits into the
 * events. For display, a note's typed override is parsed and wins over the engine's phones. For
 * timing, apply_timing_edits resets the events to their planned times, shifts the edited starts,
 * spaces them out and lets join_edges derive the ends. clamp_timing_offset limits a proposed
 * offset using the same planned times and stored offsets. The order of the events matters, as
 * neighbours in the span are treated as neighbours in time.
 */
#include "editor/phoneme/phone_timing.h"

#include "base/numeric.h"
#include "base/unicode.h"

#include "base/white_space.h"
#include "editor/phoneme/sinsy_phone_set.h"
#include "editor/score/tempo_index.h"
#include "editor/score/tempo_map.h"
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace editor::phoneme {

namespace {

constexpr double kUnitsPerSecond = 10'000'000.0;

// Such an event is the fixed point of the timing passes: it holds its planned start while the
// phones around it give way. One stored edit on it takes that protection away.
bool is_unedited_note_anchor(const PhoneEvent& event, bool edited) {
    return !edited && event.role == PhoneRole::Anchor && event.owner_kind == kOwnerNote;
}

// A phone after which a silence may stay open.
bool is_pause_like(const PhoneEvent& event) {
    // The two pause labels count whoever owns the event, whereas a breath needs both its role and
    // its label.
    if (event.owner_kind == kOwnerGap || event.label == "pau" || event.label == "sil") {
        return true;
    }
    return event.role == PhoneRole::Breath && event.label == "br";
}

// Fractional tick of a time in 100 ns.
double tick_of(const score::ScoreDocument& score, std::int64_t time) {
    return score::seconds_to_tick(score.ppq, score.tempo_map, static_cast<double>(time) / kUnitsPerSecond);
}

const score::Note* first_note_with_id(const score::ScoreDocument& score, std::uint64_t id) {
    for (const score::Note& note : score.notes) {
        if (note.id.value == id) {
            return &note;
        }
    }
    return nullptr;
}

// The first note of each id.
std::unordered_map<std::uint64_t, const score::Note*> first_notes_by_id(const score::ScoreDocument& score) {
    std::unordered_map<std::uint64_t, const score::Note*> notes;
    notes.reserve(score.notes.size());
    for (const score::Note& note : score.notes) {
        notes.emplace(note.id.value, &note); // an id seen before keeps its first note
    }
    return notes;
}

// The stored edit of the event's segment in `note` (none: 0).
std::int32_t offset_in_note(const score::Note* note, const PhoneEvent& event) {
    if (note == nullptr) {
        return 0;
    }
    const std::uint64_t i = event.source_index;
    std::int32_t offset = i < note->timing_boundary_offsets.size() ? note->timing_boundary_offsets[i] : 0;
    // Segment 0 has two stored shifts that add up: offset 10 with nudge -3 gives 7. The nudge
    // applies even when the offset list is empty.
    if (i == 0) {
        offset = base::saturating_add(offset, note->timing_nudge_ticks);
    }
    return offset;
}

bool is_vowel(std::string_view phone) {
    // Exactly these five lower-case symbols; any other phone is treated as a consonant when roles
    // are given out.
    return phone == "a" || phone == "e" || phone == "i" || phone == "o" || phone == "u";
}

} // namespace

std::string_view debug_name(PhoneRole role) {
    switch (role) {
    case PhoneRole::Pre:
        return "Pre";
    case PhoneRole::Anchor:
        return "Anchor";
    case PhoneRole::Tail:
        return "Tail";
    case PhoneRole::Breath:
        return "Breath";
    }
    // Reached only by a value outside the enumerators, which a cast from a number can produce.
    return "Tail";
}

std::optional<std::uint64_t> parse_note_ref(std::string_view note_ref) {
    if (note_ref.size() < 2 || note_ref.front() != 'n') {
        return std::nullopt;
    }
    return base::parse_integer<std::uint64_t>(note_ref.substr(1));
}

std::int64_t to_100ns(double value) {
    // Tested before rounding, so NaN and the infinities never reach the integer cast.
    if (!std::isfinite(value) || value < 0.0) {
        return 0;
    }
    return base::saturating_cast<std::int64_t>(base::round_half_away(value));
}

std::int32_t edit_offset_ticks(const score::ScoreDocument& score, const PhoneEvent& event) {
    const std::optional<std::uint64_t> id = parse_note_ref(event.note_ref);
    if (!id) {
        return 0;
    }
    // Walks the notes from the front on each call, which suits single lookups; apply_timing_edits
    // builds a map instead.
    return offset_in_note(first_note_with_id(score, *id), event);
}

std::vector<TimedPhonePlan> plan_from_engine_events(std::uint64_t note_id,
                                                    std::span<const PhoneEvent> events) {
    const std::string ref = fmt::format("n{}", note_id);
    std::vector<TimedPhonePlan> plan;
    for (const PhoneEvent& event : events) {
        // The reference is compared as text, so "n+7", which parse_note_ref accepts, does not
        // belong to note 7 here.
        if (event.note_ref == ref && event.owner_kind != kOwnerGap) {
            plan.push_back(TimedPhonePlan{.phone = event.label,
                                          .weight = 1.0,
                                          .ghost = event.ghost,
                                          .vacuum = event.vacuum,
                                          .role = event.role});
        }
    }
    return plan;
}

std::span<const PhoneEvent> events_near_note(std::span<const PhoneEvent> events, std::uint64_t note_id,
                                             std::int64_t note_start) {
    constexpr std::int64_t kSlack = 10'000; // 1 ms of rounding
    // The bisection needs the events ordered by `note_start`. It skips those more than 1 ms before
    // the wanted start.
    const auto lo = std::partition_point(events.begin(), events.end(), [note_start](const PhoneEvent& e) {
        return e.note_start < base::saturating_sub(note_start, kSlack);
    });
    auto hi = lo;
    std::uint64_t found = 0;
    std::uint64_t count = 0;
    for (; hi != events.end() && hi->note_start <= base::saturating_add(note_start, kSlack); ++hi) {
        if (hi->owner_kind != kOwnerGap && parse_note_ref(hi->note_ref) == note_id) {
            ++found;
            // Each phone of the note carries the full count, so the last one seen is enough to
            // check the tally against.
            count = hi->source_count;
        }
    }
    // A partial hit is not trusted: two phones found where the events say three means that the
    // start was off, and the caller gets the whole span.
    if (found == 0 || found != count) {
        return events;
    }
    // The slice may also hold gap events and phones of other notes that start close by, so the
    // caller still has to filter by note.
    return std::span<const PhoneEvent>(lo, hi);
}

std::expected<std::vector<TimedPhonePlan>, std::string> parse_phone_override(std::string_view text) {
    // Split at "|", "," and every white-space character.
    std::vector<std::string> pieces;
    std::string piece;
    auto flush = [&] {
        // Blank pieces are dropped, so separators in a row, as in "k | , a", do not produce empty
        // phones.
        const std::string_view trimmed = base::trim_white_space(piece);
        if (!trimmed.empty()) {
            pieces.emplace_back(trimmed);
        }
        piece.clear();
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        // Bytes that do not decode are no separator; they stay in the piece and go to the
        // vocabulary check with it.
        const bool separator =
            text[pos] == '|' || text[pos] == ',' || (step.valid && base::is_white_space(step.code_point));
        if (separator) {
            flush();
        } else {
            piece.append(text.substr(pos, step.length));
        }
        pos += step.length;
    }
    // The last phone has no separator after it and would be lost without this.
    flush();

    if (pieces.empty()) {
        return std::unexpected(std::string("empty phoneme override"));
    }
    // All rejected phones are gathered into one message, and a single bad phone fails the whole
    // override.
    const std::vector<std::string> rejected = validate_sinsy_phones(pieces);
    if (!rejected.empty()) {
        std::string message = "unsupported phones: ";
        for (std::size_t i = 0; i < rejected.size(); ++i) {
            if (i > 0) {
                message += ", ";
            }
            message += rejected[i];
        }
        return std::unexpected(std::move(message));
    }

    const auto first_vowel =
        std::find_if(pieces.begin(), pieces.end(), [](const std::string& p) { return is_vowel(p); });
    const std::size_t j = static_cast<std::size_t>(first_vowel - pieces.begin());
    std::vector<TimedPhonePlan> plan;
    plan.reserve(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        PhoneRole role = PhoneRole::Tail;
        // Without a vowel, j equals the number of pieces, and the test below would make every
        // phone Pre; this check leaves them Tail. With vowels, "k a s i" becomes Pre, Anchor,
        // Tail, Anchor.
        if (first_vowel != pieces.end()) {
            if (i < j) {
                role = PhoneRole::Pre;
            } else if (is_vowel(pieces[i])) {
                role = PhoneRole::Anchor;
            }
        }
        plan.push_back(
            TimedPhonePlan{.phone = pieces[i], .weight = 1.0, .ghost = false, .vacuum = false, .role = role});
    }
    return plan;
}

DisplayPlan display_plan_for_note(const score::Note& note,
                                  std::optional<std::span<const PhoneEvent>> events) {
    if (note.phoneme_override && !base::is_blank(*note.phoneme_override)) {
        auto parsed = parse_phone_override(*note.phoneme_override);
        if (parsed) {
            return DisplayPlan{.phones = std::move(*parsed), .from_override = true, .errors = {}};
        }
        // A faulty override does not fall back to the engine's phones: the plan stays empty, and
        // `from_override` tells the caller where the error came from.
        return DisplayPlan{.phones = {}, .from_override = true, .errors = {std::move(parsed.error())}};
    }
    DisplayPlan plan;
    // Without events the plan is empty too, but with no error and `from_override` false.
    if (events) {
        plan.phones = plan_from_engine_events(note.id.value, *events);
    }
    return plan;
}

DisplayPhones display_phones_for_note(const score::Note& note,
                                      std::optional<std::span<const PhoneEvent>> events) {
    DisplayPlan plan = display_plan_for_note(note, events);
    DisplayPhones phones{.phones = {}, .from_override = plan.from_override, .errors = std::move(plan.errors)};
    phones.phones.reserve(plan.phones.size());
    // The phones keep their order; weight, role and flags are dropped as the symbols are moved
    // out.
    for (TimedPhonePlan& phone : plan.phones) {
        phones.phones.push_back(std::move(phone.phone));
    }
    return phones;
}

void apply_timing_edits(const score::ScoreDocument& score, std::span<PhoneEvent> events) {
    const std::size_t n = events.size();
    if (n == 0) {
        return;
    }
    // Remembers which events carry a non-zero stored offset. Later passes need this because they
    // move the starts of unedited events as well, so a changed start no longer tells the two
    // apart.
    std::vector<bool> edited(n, false);
    // Each event finds its note and converts its time by a lookup, not a
    // walk over the notes or the tempo map.
    const std::unordered_map<std::uint64_t, const score::Note*> notes = first_notes_by_id(score);
    const score::TempoIndex tempo = score::index_tempo_map(score.ppq, score.tempo_map);

    // Planned times, with the edited starts moved by their offsets.
    for (std::size_t k = 0; k < n; ++k) {
        PhoneEvent& e = events[k];
        // Whatever an earlier call left in the bounds is discarded, so edits do not pile up.
        e.start = e.source_start;
        e.end = e.source_end;
        const std::optional<std::uint64_t> id = parse_note_ref(e.note_ref);
        const auto found = id ? notes.find(*id) : notes.end();
        const std::int32_t d = offset_in_note(found != notes.end() ? found->second : nullptr, e);
        // Unedited events skip the trip through ticks and keep their planned start to the unit.
        // join_edges relies on this, as it compares starts for equality.
        if (d != 0) {
            const double tick =
                score::indexed_seconds_to_tick(tempo, static_cast<double>(e.source_start) / kUnitsPerSecond) +
                d;
            // The offset is added in ticks, so its duration follows the tempo. At ppq 480 and 120
            // beats a minute, a start of 10,000,000 is tick 960; an offset of 48 gives tick 1008,
            // or 10,500,000.
            e.start = to_100ns(score::indexed_tick_to_seconds(tempo, tick) * kUnitsPerSecond);
            edited[k] = true;
        }
    }
    for (std::size_t k = 0; k < n; ++k) {
        if (is_unedited_note_anchor(events[k], edited[k])) {
            events[k].start = std::max<std::int64_t>(events[k].source_start, 0);
        }
    }

    // Spacing pass: keep starts apart by the margin, moving what was edited.
    if (events[0].start < 0) {
        events[0].start = 0;
    }
    // The loop below starts at the second event, so the first is handled here: if it has reached
    // its neighbour, it goes one unit before it, but not below 0.
    if (n >= 2 && !is_unedited_note_anchor(events[0], edited[0]) && events[0].start >= events[1].start) {
        events[0].start = std::max<std::int64_t>(base::saturating_sub<std::int64_t>(events[1].start, 1), 0);
    }
    for (std::size_t k = 1; k < n; ++k) {
        PhoneEvent& prev = events[k - 1];
        PhoneEvent& cur = events[k];
        if (cur.start < 0) {
            cur.start = 0;
        }
        // Skipped after the clamp to 0, so a fixed anchor is not pushed away by the phone before
        // it.
        if (is_unedited_note_anchor(cur, edited[k])) {
            continue;
        }
        if (cur.start < base::saturating_add(prev.start, kPhoneMargin100ns)) {
            // An edited phone keeps its place if the one before can give way. Starts of 20,000 and
            // 22,000 lack 3,000, so the earlier moves to 17,000. Starts of 1,000 and 2,000 lack
            // 4,000, but only 1,000 is there: the earlier goes to 0 and the edited one to 5,000.
            if (edited[k]) {
                const std::int64_t wanted = base::saturating_add(prev.start, kPhoneMargin100ns) - cur.start;
                const std::int64_t back = std::min(std::max<std::int64_t>(prev.start, 0), wanted);
                prev.start = std::max<std::int64_t>(prev.start - back, 0);
                if (cur.start < base::saturating_add(prev.start, kPhoneMargin100ns)) {
                    cur.start = base::saturating_add(prev.start, kPhoneMargin100ns);
                }
            } else {
                // An unedited phone gives way itself: after a start of 20,000, one at 22,000 moves
                // to 25,000.
                cur.start = base::saturating_add(prev.start, kPhoneMargin100ns);
            }
        }
        if (k + 1 < n && cur.start >= events[k + 1].start) {
            // Staying after the previous start outranks staying before the next. With 20,000
            // before and 24,000 after, a start of 25,000 becomes 23,999; had the next been at
            // 20,000, it would become 20,001.
            cur.start =
                std::max({base::saturating_add<std::int64_t>(prev.start, 1),
                          base::saturating_sub<std::int64_t>(events[k + 1].start, 1), std::int64_t{0}});
        }
    }

    join_edges(events);
    // The spacing pass may have pulled an unedited anchor back to make room for an edited phone
    // after it, so the anchors return to their planned starts.
    for (std::size_t k = 0; k < n; ++k) {
        if (is_unedited_note_anchor(events[k], edited[k])) {
            events[k].start = std::max<std::int64_t>(events[k].source_start, 0);
        }
    }
    // Ends derive from starts, so they are worked out again now that the anchors are back.
    join_edges(events);
}

void join_edges(std::span<PhoneEvent> events) {
    if (events.empty()) {
        return;
    }
    for (std::size_t k = 1; k < events.size(); ++k) {
        PhoneEvent& prev = events[k - 1];
        const PhoneEvent& cur = events[k];
        // Compares starts, not stored edits, so a phone that was merely pushed aside counts as
        // moved. A pair at its planned starts keeps its planned gap or overlap.
        if (prev.start == prev.source_start && cur.start == cur.source_start) {
            prev.end = prev.source_end;
            continue;
        }
        // One unit is the shortest a joined phone can get, even when the next one starts at or
        // before it.
        const std::int64_t lo = base::saturating_add<std::int64_t>(prev.start, 1);
        const std::int64_t hi = std::max(cur.start, lo);
        if (is_pause_like(prev)) {
            // A pause is cut short but not stretched. Planned to end at 30,000, it ends at 25,000
            // if the next start moves there, but still at 30,000 if that moves to 40,000, where
            // another phone would reach 40,000.
            std::int64_t end = std::max(std::min(prev.source_end, hi), lo);
            if (end > cur.start) {
                end = hi;
            }
            prev.end = end;
        } else {
            prev.end = hi;
        }
    }
    PhoneEvent& last = events.back();
    if (last.start == last.source_start) {
        last.end = last.source_end;
    } else {
        // With no next start to join to, the planned length travels along. Planned from 10,000 to
        // 13,000 and moved to 11,000, the phone ends at 16,000, as 3,000 is raised to the margin.
        const std::int64_t length =
            std::max(base::saturating_sub(last.source_end, last.source_start), kPhoneMargin100ns);
        last.end = base::saturating_add(last.start, length);
    }
}

std::int32_t clamp_timing_offset(const score::ScoreDocument& score, std::span<const PhoneEvent> events,
                                 std::uint64_t note_id, std::uint64_t segment_index, std::int32_t proposed) {
    std::size_t index = events.size();
    for (std::size_t k = 0; k < events.size(); ++k) {
        // The first matching event counts, and its position in the span decides which phones are
        // its neighbours.
        if (parse_note_ref(events[k].note_ref) == note_id && events[k].source_index == segment_index) {
            index = k;
            break;
        }
    }
    if (index == events.size()) {
        return proposed;
    }
    const double g = tick_of(score, events[index].source_start);
    // Neighbours are placed by their planned time plus stored edit, not by their current `start`,
    // which the spacing pass may have shifted.
    auto edited_tick = [&](const PhoneEvent& e) {
        return tick_of(score, e.source_start) + edit_offset_ticks(score, e);
    };

    // The limits are offsets from the planned tick g. The first phone may go back to tick 0, hence
    // -g.
    double lower = -g;
    if (index > 0) {
        const PhoneEvent& prev = events[index - 1];
        // The margin is a time, so its size in ticks depends on the tempo; it is measured at the
        // neighbour's planned start.
        const double margin = tick_of(score, base::saturating_add(prev.source_start, kPhoneMargin100ns)) -
                              tick_of(score, prev.source_start);
        lower = edited_tick(prev) + margin - g;
    }
    // The last phone has no neighbour to hold it back, so only the integer range limits it.
    double upper = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    if (index + 1 < events.size()) {
        const PhoneEvent& next = events[index + 1];
        const double margin = tick_of(score, next.source_start) -
                              tick_of(score, base::saturating_sub(next.source_start, kPhoneMargin100ns));
        upper = edited_tick(next) - margin - g;
    }

    std::int32_t lo = base::saturating_cast<std::int32_t>(base::round_half_away(lower));
    std::int32_t hi = base::saturating_cast<std::int32_t>(base::round_half_away(upper));
    // The limits so far hold for the whole shift, but segment 0 is also moved by the nudge, which
    // the proposal leaves out. With limits -60 to 100 and a nudge of 10, the offset itself may run
    // from -70 to 90.
    if (segment_index == 0) {
        if (const score::Note* note = first_note_with_id(score, note_id)) {
            lo = base::saturating_sub(lo, note->timing_nudge_ticks);
            hi = base::saturating_sub(hi, note->timing_nudge_ticks);
        }
    }
    // The limits can cross when the neighbours leave less than two margins of room, and std::clamp
    // requires them in order, so they are sorted first.
    return std::clamp(proposed, std::min(lo, hi), std::max(lo, hi));
}

} // namespace editor::phoneme
