/*
 * Turns an array of frame values into a curve, or into an error when one value fails the check.
 */
#include "editor/render_data/rendered_f0.h"

#include <algorithm>
#include <cmath>

namespace editor::render_data {

std::expected<RenderedF0, std::string> RenderedF0::from_hz(base::FloatArray hz) {
    // all_of holds for an empty array, so zero frames pass.
    const bool valid =
        std::ranges::all_of(hz, [](float value) { return std::isfinite(value) && value >= 0.0f; });
    if (!valid) {
        return std::unexpected(std::string("F0 contains non-finite or negative frame data"));
    }
    return RenderedF0{.values = std::move(hz), .extra = std::nullopt, .frame_period = 0.01};
}

} // namespace editor::render_data
