/*
 * Merges the row and label times of each source phone into one entry per phone id. The first pair
 * with an id creates the entry, and later pairs with that id can only widen it, wherever they
 * stand in the lists.
 */
#include "engine/score/phone_timing.h"

#include <algorithm>

namespace engine::score {

PhoneTimingTable phone_timings(std::span<const language_protocol::EngineRow> rows,
                               std::span<const Label> labels) {
    PhoneTimingTable table;
    const std::size_t pairs = std::min(rows.size(), labels.size());
    for (std::size_t i = 0; i < pairs; ++i) {
        const language_protocol::EngineRow& row = rows[i];
        const Label& label = labels[i];
        // try_emplace leaves an existing entry untouched and returns it, so one lookup serves both
        // cases. Rows 0..5 and 5..9 of one phone end up as 0..9.
        auto [entry, inserted] = table.try_emplace(
            row.sourcePhoneId, PhoneTiming{row.start100ns, row.end100ns, label.start, label.end});
        if (!inserted) {
            PhoneTiming& t = entry->second;
            t.row_start = std::min(t.row_start, row.start100ns);
            t.row_end = std::max(t.row_end, row.end100ns);
            t.label_start = std::min(t.label_start, label.start);
            t.label_end = std::max(t.label_end, label.end);
        }
    }
    return table;
}

} // namespace engine::score
