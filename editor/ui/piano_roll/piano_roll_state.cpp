/*
 * Keeps the sorted note cache up to date and answers which notes can touch a pixel span. The query
 * only reads the lists that ensure_note_order fills, so that must run first, with the same
 * document.
 */
#include "editor/ui/piano_roll/piano_roll_state.h"

#include "editor/ui/piano_roll/time_axis.h"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace editor::ui {

void PianoRollState::ensure_note_order(const score::ScoreDocument& document) {
    const std::vector<score::Note>& notes = document.notes;
    const std::size_t n = notes.size();
    // The count catches only added or removed notes; an edit that moves or resizes notes has to
    // set the flag.
    if (!note_order_dirty && note_order.size() == n) {
        return;
    }
    note_order.clear();
    note_order.resize(n);
    std::iota(note_order.begin(), note_order.end(), std::size_t{0});
    if (n >= 2) {
        // The key is unique (ids are), so an unstable sort is deterministic.
        std::sort(note_order.begin(), note_order.end(), [&notes](std::size_t a, std::size_t b) {
            return std::tuple(notes[a].start_tick, notes[a].channel.value, notes[a].id.value) <
                   std::tuple(notes[b].start_tick, notes[b].channel.value, notes[b].id.value);
        });
    }
    running_max_end.clear();
    running_max_end.reserve(n);
    id_index.clear(); // keeps the buckets
    // reserve may rehash even when the buckets suffice, so it is called only when n does not fit.
    if (static_cast<float>(n) > id_index.max_load_factor() * static_cast<float>(id_index.bucket_count())) {
        id_index.reserve(n);
    }
    std::uint32_t running = 0;
    for (const std::size_t i : note_order) {
        // Ends are not sorted, but their running maximum never falls: ends 480, 240, 960 give 480,
        // 480, 960, which a bisection can search.
        running = std::max(running, notes[i].end_tick);
        running_max_end.push_back(running);
        id_index.insert_or_assign(notes[i].id, i);
    }
    note_order_dirty = false;
}

std::pair<std::size_t, std::size_t> PianoRollState::visible_note_range(const score::ScoreDocument& document,
                                                                       float left, float right, float margin,
                                                                       float scroll_x, float zoom) const {
    const double t_left = document_tick_at_x(document, left, scroll_x, zoom, left - margin);
    const double t_right = document_tick_at_x(document, left, scroll_x, zoom, right + margin);
    // Notes before this position all end at or before t_left. With maxima 480, 480, 960 and t_left
    // 480, first is 2.
    const std::size_t first = static_cast<std::size_t>(
        std::upper_bound(running_max_end.begin(), running_max_end.end(), t_left,
                         [](double t, std::uint32_t end) { return t < static_cast<double>(end); }) -
        running_max_end.begin());
    const std::vector<score::Note>& notes = document.notes;
    const std::size_t end = static_cast<std::size_t>(
        std::partition_point(
            note_order.begin(), note_order.end(),
            [&](std::size_t i) { return static_cast<double>(notes[i].start_tick) <= t_right; }) -
        note_order.begin());
    // Keeps the pair a valid slice, empty at worst.
    return {std::min(first, end), end};
}

} // namespace editor::ui
