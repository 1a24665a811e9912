#include "editor/score/note.h"

namespace editor::score {

void Note::set_boundary_offset(std::size_t index, std::int32_t value) {
    std::vector<std::int32_t>& offsets = timing_boundary_offsets;
    if (index < offsets.size()) {
        offsets[index] = value;
    } else if (value != 0) {
        offsets.resize(index + 1, 0);
        offsets[index] = value;
    }
    // A zero written past the end would only be trimmed again: skipping the
    // extension gives the same list without allocating up to `index`.
    while (!offsets.empty() && offsets.back() == 0) {
        offsets.pop_back();
    }
}

} // namespace editor::score
