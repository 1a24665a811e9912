// The roll's pointer gesture in progress. A drag lives across frames only
// in PianoRollState::drag; each frame of it edits the document from the
// values recorded here at its start, so the same pointer position always
// gives the same document.
#pragma once

#include "editor/score/note_id.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace editor::ui {

enum class ResizeEdge : std::uint8_t { Left, Right };

namespace drag {

// Drawing a new note with the Pencil on pitch `midi`.
struct Create {
    std::uint32_t start_tick = 0;
    std::uint8_t midi = 0;
    std::uint32_t cur_tick = 0;

    friend bool operator==(const Create&, const Create&) = default;
};

// A moved note as it was when the move began.
struct MovedNote {
    score::NoteId id;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint8_t midi = 0;

    friend bool operator==(const MovedNote&, const MovedNote&) = default;
};

struct Point {
    float x = 0;
    float y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// Moving the selected notes together; `origin` is the press position.
struct Move {
    std::vector<score::NoteId> ids;
    Point origin;
    std::vector<MovedNote> orig;

    friend bool operator==(const Move&, const Move&) = default;
};

// Dragging one edge of one note.
struct Resize {
    score::NoteId id;
    ResizeEdge edge = ResizeEdge::Left;
    std::uint32_t orig_start = 0;
    std::uint32_t orig_end = 0;

    friend bool operator==(const Resize&, const Resize&) = default;
};

// Dragging a phone boundary in Timing mode.
struct TimingShift {
    score::NoteId note_id;
    std::size_t phone_index = 0;
    std::vector<std::pair<score::NoteId, std::size_t>> targets;
    float origin_x = 0;
    std::int32_t orig_offset = 0;

    friend bool operator==(const TimingShift&, const TimingShift&) = default;
};

// Scrubbing the playhead from the ruler.
struct Seek {
    friend bool operator==(const Seek&, const Seek&) = default;
};

} // namespace drag

using DragState = std::variant<drag::Create, drag::Move, drag::Resize, drag::TimingShift, drag::Seek>;

} // namespace editor::ui
