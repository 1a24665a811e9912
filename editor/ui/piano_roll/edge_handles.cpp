/*
 * Sorts the frame's grab handles and cuts them where neighbours overlap, then keeps those that
 * still have width as hit regions. The sort has to come first, since each handle is compared only
 * with the last one resolved.
 */
#include "editor/ui/piano_roll/edge_handles.h"

#include <algorithm>
#include <bit>
#include <tuple>

namespace editor::ui {

namespace {

// The IEEE total order of floats as a signed integer key: -NaN < -inf < ...
// < -0 < +0 < ... < +inf < +NaN.
std::int32_t float_total_order_key(float value) {
    // Flipping the lower 31 bits of a negative reverses its order: -0 becomes -1, just below +0 at
    // 0. Unlike operator<, the integer key also ranks NaN, so std::sort gets the strict weak
    // ordering it needs.
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? static_cast<std::int32_t>(bits ^ 0x7fffffff) : bits;
}

auto edge_sort_key(const EdgeCandidate& c) {
    const bool phone = c.owner.kind == EdgeOwner::Kind::PhoneBoundary;
    const std::size_t within = phone ? c.owner.phone_index : static_cast<std::size_t>(c.owner.side);
    return std::make_tuple(c.lane, float_total_order_key(c.x), c.marked,
                           static_cast<std::uint8_t>(c.owner.kind), c.owner.note.value, within);
}

} // namespace

void resolve_edges(std::vector<EdgeCandidate>& candidates, std::vector<ResolvedEdge>& resolved) {
    std::sort(candidates.begin(), candidates.end(), [](const EdgeCandidate& a, const EdgeCandidate& b) {
        return edge_sort_key(a) < edge_sort_key(b);
    });
    resolved.clear();
    for (const EdgeCandidate& c : candidates) {
        const float width = std::max(c.half_width, 0.0f);
        ResolvedEdge edge{c.owner, c.x - width, c.x + width, c.top, c.bottom, c.lane, c.x, false};
        if (!resolved.empty()) {
            ResolvedEdge& previous = resolved.back();
            if (previous.lane == c.lane && previous.right > edge.left && c.bottom > previous.top &&
                previous.bottom > c.top) {
                // Handles at x 100 and 110 reach 82..118 and 92..128 and meet at 105. With equal x
                // the one sorted first keeps the left half. The clamp holds the cut inside the
                // overlap, so neither handle grows.
                const float cut = std::min(previous.right, std::max(edge.left, (previous.x + c.x) / 2));
                edge.left = cut;
                edge.trimmed = true;
                if (previous.right > cut) {
                    previous.right = cut;
                    previous.trimmed = true;
                }
            }
        }
        resolved.push_back(edge);
    }
}

void build_hit_regions(const std::vector<ResolvedEdge>& resolved, std::vector<HitRegion>& regions) {
    regions.clear();
    for (const ResolvedEdge& edge : resolved) {
        if (edge.left < edge.right) {
            regions.push_back(HitRegion{edge.owner, edge.left, edge.right, edge.top, edge.bottom});
        }
    }
}

} // namespace editor::ui
