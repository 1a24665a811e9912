// The fixed geometry of a voice card, in points: every size but the
// portrait's and the column padding is the card width times a ratio.
#pragma once

namespace editor::ui::voice_rail {

struct StripMetrics {
    float card_width = 68.0f;
    float portrait_size = 68.0f;
    float meter_width = 68.0f * 0.11f;
    float fader_width = 68.0f * 0.26f;
    float knob_size = 68.0f * 0.42f;
    float gap = 68.0f * 0.04f; // between meter and fader, and between the M and S buttons
    float column_pad = 2.0f;   // on each side of the meter and of the fader
    float button_width = 68.0f * 0.48f;
};

// Height of the level meter and the gain fader.
inline constexpr float kFaderHeight = 44.0f;

} // namespace editor::ui::voice_rail
