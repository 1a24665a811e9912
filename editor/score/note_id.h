// The identity of a note within one score.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace editor::score {

// Allocated from ScoreDocument::next_id; ordered and compared as the number.
struct NoteId {
    std::uint64_t value = 0;

    friend constexpr auto operator<=>(const NoteId&, const NoteId&) = default;
};

// "NoteId(5)", the form used in debug and log output of id lists.
inline std::string debug_text(NoteId id) {
    return "NoteId(" + std::to_string(id.value) + ")";
}

} // namespace editor::score
