/*
 * Turns the timing changes stored on a score's notes into edits on the phones of a plan. Notes of
 * one channel are indexed by the owner id that phones carry, then the plan's phones are walked in
 * order, so the edits come out in plan order.
 */
#include "editor/surface/dravito/compiled_track.h"

#include "base/numeric.h"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <unordered_map>

namespace editor::surface::dravito {

namespace lp = language_protocol;

std::vector<lp::TimingEdit> timing_edits_from_score(const score::ScoreDocument& score,
                                                    score::MidiChannel channel, const lp::PhonePlan& plan) {
    std::unordered_map<std::string, const score::Note*> notes;
    for (const score::Note& note : score.notes) {
        if (note.channel == channel) {
            notes.insert_or_assign(fmt::format("n{}", note.id.value), &note);
        }
    }
    std::vector<lp::TimingEdit> edits;
    if (notes.empty()) {
        return edits;
    }
    // The base tempo only: a tick offset is worth the same time anywhere.
    const bool convertible = score.ppq != 0 && score.tempo_bpm > 0;
    const double divisor = score.tempo_bpm * static_cast<double>(score.ppq);
    for (const lp::PlannedPhone& phone : plan.phones) {
        const auto found = notes.find(phone.ownerId);
        if (found == notes.end()) {
            continue;
        }
        const score::Note& note = *found->second;
        const std::size_t k = phone.sourceIndex;
        // A phone beyond the note's stored offsets counts as unmoved.
        std::int32_t ticks = k < note.timing_boundary_offsets.size() ? note.timing_boundary_offsets[k] : 0;
        if (k == 0) {
            // The nudge applies to the note's first phone only, on top of its own offset.
            ticks = base::saturating_add(ticks, note.timing_nudge_ticks);
        }
        if (ticks == 0) {
            continue;
        }
        std::int64_t offset = 0;
        // At 120 bpm and 480 ppq, 10 ticks give 6,000,000,000 / 57,600, rounded to 104,167.
        // Without a usable tempo or ppq the edit is still added, with offset 0.
        if (convertible) {
            // t x 600,000,000 / (bpm x ppq), in this order; halves away from zero.
            const double units = static_cast<double>(ticks) * 600'000'000.0 / divisor;
            offset = base::saturating_cast<std::int64_t>(std::round(units));
        }
        edits.push_back(lp::TimingEdit{.phoneId = phone.id, .boundaryOffset100ns = offset});
    }
    return edits;
}

} // namespace editor::surface::dravito
