#include "editor/score/note_order.h"

#include <algorithm>
#include <tuple>

namespace editor::score {

void sort_in_copy_order(std::span<Note> notes) {
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return std::tie(a.start_tick, a.midi, a.id) < std::tie(b.start_tick, b.midi, b.id);
    });
}

void sort_in_demo_order(std::span<Note> notes) {
    std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) {
        return std::tie(a.start_tick, a.id) < std::tie(b.start_tick, b.id);
    });
}

} // namespace editor::score
