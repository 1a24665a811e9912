/*
 * Scales premultiplied colours and converts them to the toolkit's packed form for drawing.
 */
#include "editor/ui/editor/voice_rail/rail_colors.h"

#include "editor/ui/piano_roll/roll_colors.h"

namespace editor::ui::voice_rail {

Rgba8 scaled(Rgba8 c, float k) {
    auto channel = [k](std::uint8_t value) {
        // Adding a half makes the truncation round: 219 at 0.7 becomes 153.8 and so 153.
        const float v = static_cast<float>(value) * k + 0.5f;
        // NaN fails both comparisons and ends as 0.
        return static_cast<std::uint8_t>(v >= 255.0f ? 255.0f : (v > 0.0f ? v : 0.0f));
    };
    return Rgba8{channel(c.r), channel(c.g), channel(c.b), channel(c.a)};
}

ImU32 toolkit_color(Rgba8 premultiplied) {
    return packed(straight_from_premultiplied(premultiplied));
}

} // namespace editor::ui::voice_rail
