// The piano roll's note grid. Stored in the settings, not in the score.
#pragma once

#include <string_view>

namespace editor::score {

// A grid step of a quarter note (ppq ticks), an eighth, a sixteenth and a
// thirty-second note.
enum class Quantize {
    Quarter,
    Eighth,
    Sixteenth,
    ThirtySecond,
};

// "Quarter", "Eighth", "Sixteenth", "ThirtySecond": the name developer
// views show.
constexpr std::string_view quantize_name(Quantize q) {
    switch (q) {
    case Quantize::Quarter:
        return "Quarter";
    case Quantize::Eighth:
        return "Eighth";
    case Quantize::Sixteenth:
        return "Sixteenth";
    case Quantize::ThirtySecond:
        return "ThirtySecond";
    }
    return "Quarter";
}

// "1/4", "1/8", "1/16", "1/32".
constexpr std::string_view quantize_label(Quantize q) {
    switch (q) {
    case Quantize::Quarter:
        return "1/4";
    case Quantize::Eighth:
        return "1/8";
    case Quantize::Sixteenth:
        return "1/16";
    case Quantize::ThirtySecond:
        return "1/32";
    }
    return "1/4";
}

} // namespace editor::score
