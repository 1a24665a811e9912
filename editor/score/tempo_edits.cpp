// The tempo and timebase edits of a whole score. Each leaves the tempo map
// normalised and `tempo_bpm` equal to its tempo at tick 0.

#include "editor/score/score_document.h"

#include "editor/score/tempo_index.h"

#include "base/numeric.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace editor::score {

namespace {

// Where the score itself holds a ppq of 0, the conversions would put every
// note at tick 0; the edits read it as 1 instead, as a new timebase does.
std::uint32_t usable_ppq(std::uint32_t ppq) {
    return ppq == 0 ? 1 : ppq;
}

// Negative ticks become 0 and ticks beyond the 32-bit range become its maximum, where a plain cast
// would be undefined.
std::uint32_t round_to_tick(double tick) {
    return base::saturating_cast<std::uint32_t>(std::round(tick)); // NaN becomes 0
}

std::int32_t round_to_offset(double offset) {
    return base::saturating_cast<std::int32_t>(std::round(offset));
}

// Passing both end iterators makes maps of different length compare unequal without reading past
// the shorter one.
bool same_map(std::span<const TempoPoint> a, std::span<const TempoPoint> b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

// A non-empty map wins over tempo_bpm, which counts only when there is no map and it is finite and
// above zero; a bpm of 0 or NaN gives kDefaultBpm.
void ScoreDocument::normalize_tempo() {
    if (tempo_map.empty()) {
        const bool usable = std::isfinite(tempo_bpm) && tempo_bpm > 0.0;
        tempo_map = {TempoPoint{.tick = 0, .bpm = usable ? tempo_bpm : kDefaultBpm}};
    } else {
        tempo_map = normalize_tempo_map(tempo_map);
    }
    tempo_bpm = tempo_at_tick_zero(tempo_map);
}

// Notes keep their ticks here, so their wall-clock times can shift, unlike in the edits that
// preserve them.
void ScoreDocument::replace_tempo_map(std::vector<TempoPoint> map) {
    tempo_map = normalize_tempo_map(map);
    tempo_bpm = tempo_at_tick_zero(tempo_map);
}

// Takes each tick to seconds in the old timebase and back to ticks in the new one. At ppq 480,
// going from 120 to 60 bpm, tick 960 is 1 s and becomes tick 480.
void ScoreDocument::remap_ticks_preserving_wall(std::span<Note> notes, std::uint32_t old_ppq,
                                                std::span<const TempoPoint> old_map, std::uint32_t new_ppq,
                                                std::span<const TempoPoint> new_map) {
    const TempoIndex m0 = index_tempo_map(old_ppq, old_map);
    const TempoIndex m1 = index_tempo_map(new_ppq, new_map);
    auto t0 = [&](double tick) { return indexed_tick_to_seconds(m0, tick); };
    auto t1 = [&](double tick) { return indexed_tick_to_seconds(m1, tick); };
    auto s1 = [&](double seconds) { return indexed_seconds_to_tick(m1, seconds); };

    for (Note& note : notes) {
        const double old_start = note.start_tick;
        const std::uint32_t start = round_to_tick(s1(t0(old_start)));
        std::uint32_t end = round_to_tick(s1(t0(note.end_tick)));
        // Rounding can collapse a short note: halving 11..12 gives 5.5 and 6, both tick 6, so the
        // end becomes 7. The addition saturates, so it cannot wrap round to 0.
        if (end <= start) {
            end = base::saturating_add<std::uint32_t>(start, 1);
        }

        // An offset keeps the wall-clock distance it spans from the note's
        // start: measured in the old timebase, laid out in the new one.
        const double new_start_seconds = t1(start);
        auto remap_offset = [&](std::int32_t offset) -> std::int32_t {
            if (offset == 0) {
                return 0;
            }
            const double span = t0(old_start + offset) - t0(old_start);
            return round_to_offset(s1(new_start_seconds + span) - start);
        };
        note.timing_nudge_ticks = remap_offset(note.timing_nudge_ticks);
        for (std::int32_t& offset : note.timing_boundary_offsets) {
            offset = remap_offset(offset);
        }
        note.start_tick = start;
        note.end_tick = end;
    }
}

void ScoreDocument::set_tempo_point_preserving_wall(std::uint32_t tick, double bpm) {
    // The old map must be normalised before it is copied, since the notes' current times are
    // measured by it.
    normalize_tempo();
    const std::vector<TempoPoint> old_map = tempo_map;
    std::vector<TempoPoint> new_map = upsert_tempo_point(old_map, tick, bpm);
    const std::uint32_t timebase = usable_ppq(ppq);
    remap_ticks_preserving_wall(notes, timebase, old_map, timebase, new_map);
    tempo_map = std::move(new_map);
    tempo_bpm = tempo_at_tick_zero(tempo_map);
}

void ScoreDocument::remove_tempo_point_preserving_wall(std::uint32_t tick) {
    // The point at tick 0 cannot be removed, because tempo_bpm is taken from it.
    if (tick == 0) {
        return;
    }
    normalize_tempo();
    const std::vector<TempoPoint> old_map = tempo_map;
    std::vector<TempoPoint> new_map = remove_tempo_point(old_map, tick);
    // With no point at that tick nothing changes, and returning here spares the notes a needless
    // round of conversion and rounding.
    if (same_map(old_map, new_map)) {
        return;
    }
    const std::uint32_t timebase = usable_ppq(ppq);
    remap_ticks_preserving_wall(notes, timebase, old_map, timebase, new_map);
    tempo_map = std::move(new_map);
    tempo_bpm = tempo_at_tick_zero(tempo_map);
}

// Changes ppq and map together. Going from ppq 480 to 960 at the same tempo moves tick 480 to 960,
// which is the same moment.
void ScoreDocument::replace_timebase_preserving_wall(std::uint32_t new_ppq, std::vector<TempoPoint> map) {
    normalize_tempo();
    const std::uint32_t old_timebase = usable_ppq(ppq);
    const std::vector<TempoPoint> old_map = tempo_map;
    std::vector<TempoPoint> new_map = normalize_tempo_map(map);
    const std::uint32_t new_timebase = usable_ppq(new_ppq);
    remap_ticks_preserving_wall(notes, old_timebase, old_map, new_timebase, new_map);
    // Stores the usable value, so a requested ppq of 0 is kept as 1, matching the timebase the
    // notes were just laid out in.
    ppq = new_timebase;
    tempo_map = std::move(new_map);
    tempo_bpm = tempo_at_tick_zero(tempo_map);
}

} // namespace editor::score
