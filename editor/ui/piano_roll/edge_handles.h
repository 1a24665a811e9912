// Grab handles of note edges and phone boundaries. Every frame the roll
// collects one candidate per visible edge, 18 pixels to each side of it;
// resolve_edges then cuts neighbouring handles of one lane at their common
// midpoint so that every pixel belongs to one handle, and the handles that
// keep a width become the frame's hit regions.
#pragma once

#include "editor/score/note_id.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace editor::ui {

inline constexpr float kEdgeHalfWidth = 18.0f;

enum class EdgeSide : std::uint8_t { Left, Right };

// Whose handle it is: a note's left or right edge, or the phone boundary
// before phone `phone_index` of a note.
struct EdgeOwner {
    enum class Kind : std::uint8_t { NoteEdge = 0, PhoneBoundary = 1 };
    Kind kind = Kind::NoteEdge;
    score::NoteId note;
    EdgeSide side = EdgeSide::Left; // note edges
    std::size_t phone_index = 0;    // phone boundaries

    friend bool operator==(const EdgeOwner&, const EdgeOwner&) = default;
};

struct EdgeCandidate {
    EdgeOwner owner;
    float top = 0;
    float bottom = 0;
    std::int32_t lane = 0; // MIDI pitch of a note edge, -1 for phone boundaries
    float x = 0;
    float half_width = kEdgeHalfWidth;
    // A note edge of the active voice, or an edited phone boundary; it only
    // orders candidates that share a lane and an x.
    bool marked = false;
};

struct ResolvedEdge {
    EdgeOwner owner;
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;
    std::int32_t lane = 0;
    float x = 0;
    bool trimmed = false; // a neighbour cut one of its sides
};

// A clickable rectangle [left, right) x [top, bottom) of one handle.
struct HitRegion {
    EdgeOwner owner;
    float left = 0;
    float right = 0;
    float top = 0;
    float bottom = 0;

    bool contains(float px, float py) const { return left <= px && px < right && top <= py && py < bottom; }
};

// Sorts `candidates` by (lane, x in the total order of floats, unmarked
// first, note edges before phone boundaries, note id, left side before right
// or phone index) and fills `resolved` (emptied first): each handle is
// trimmed only against the handle resolved just before it, when both share a
// lane and overlap in both directions.
void resolve_edges(std::vector<EdgeCandidate>& candidates, std::vector<ResolvedEdge>& resolved);

// Fills `regions` (emptied first) with the resolved handles that kept a
// width, in order.
void build_hit_regions(const std::vector<ResolvedEdge>& resolved, std::vector<HitRegion>& regions);

} // namespace editor::ui
