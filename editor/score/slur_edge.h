// The slur mark of a note.
#pragma once

namespace editor::score {

// A slur over notes of one channel, taken in time order, is Start on its first
// note and Stop on its last; the notes between carry no mark. A note without a
// mark lies inside a slur or outside any.
enum class SlurEdge {
    Start,
    Stop,
};

} // namespace editor::score
