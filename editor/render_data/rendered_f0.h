// An F0 curve as the piano roll draws it: Hz per 10 ms frame, checked.
#pragma once

#include "base/uninitialised_allocator.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace editor::render_data {

struct RenderedF0 {
    base::FloatArray values;                 // Hz, one per frame; unvoiced frames as stored
    std::optional<std::vector<float>> extra; // a second curve; never set by from_hz
    double frame_period = 0.01;              // seconds per frame

    // Takes `hz` when every value is finite and not below zero (-0 passes).
    static std::expected<RenderedF0, std::string> from_hz(base::FloatArray hz);
};

} // namespace editor::render_data
