/*
 * Reads note names into keys and turns a label's note into a frequency. Parsing keeps a key
 * outside any voice's range as it is, and marks an octave too big for the arithmetic as `Lowest`
 * or `Highest`. The voice's range is applied only when a frequency is asked for, so one parsed
 * note serves voices of different ranges.
 */
#include "engine/score/label.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::score {

namespace {

std::optional<int> semitone_of(char letter) {
    switch (letter) {
    case 'C':
        return 0;
    case 'D':
        return 2;
    case 'E':
        return 4;
    case 'F':
        return 5;
    case 'G':
        return 7;
    case 'A':
        return 9;
    case 'B':
        return 11;
    default:
        return std::nullopt;
    }
}

} // namespace

std::optional<Note> Note::parse(std::string_view text) {
    if (text == "xx") {
        return Note::rest();
    }
    if (text.empty()) {
        return std::nullopt;
    }
    const std::optional<int> semitone = semitone_of(text[0]);
    if (!semitone) {
        return std::nullopt;
    }
    std::string_view rest = text.substr(1);
    int accidental = 0;
    if (!rest.empty() && rest[0] == '#') {
        accidental = 1;
        rest.remove_prefix(1);
    } else if (!rest.empty() && rest[0] == 'b') {
        accidental = -1;
        rest.remove_prefix(1);
    }
    const bool negative = !rest.empty() && rest[0] == '-';
    if (negative) {
        rest.remove_prefix(1);
    }
    // The empty test is needed because `all_of` accepts an empty range, and "C", "C#" or "C-"
    // would otherwise pass with octave 0.
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    const Note beyond{negative ? Kind::Lowest : Kind::Highest, 0};

    // Accumulate toward the sign so that the most negative octave still fits.
    std::int64_t octave = 0;
    for (char c : rest) {
        const std::int64_t digit = c - '0';
        if (__builtin_mul_overflow(octave, 10, &octave) ||
            (negative ? __builtin_sub_overflow(octave, digit, &octave)
                      : __builtin_add_overflow(octave, digit, &octave))) {
            return beyond;
        }
    }
    std::int64_t key = 0;
    // "A#3" gives (3 + 1) * 12 + 9 + 1 = 58. An octave that fits 64 bits can still overflow here,
    // and ends as `beyond` too.
    if (__builtin_add_overflow(octave, 1, &key) || __builtin_mul_overflow(key, 12, &key) ||
        __builtin_add_overflow(key, *semitone + accidental, &key)) {
        return beyond;
    }
    return Note::midi(key);
}

float Label::note_hz(std::uint8_t bottom_key, std::uint8_t top_key) const {
    std::int64_t key = 0;
    switch (note.kind) {
    case Note::Kind::Rest:
        return 0.0f;
    case Note::Kind::Lowest:
        key = bottom_key;
        break;
    case Note::Kind::Highest:
        key = top_key;
        break;
    case Note::Kind::Midi:
        // Clamping happens on the integer key, and `std::clamp` requires the bottom not to exceed
        // the top. With keys 60 to 72, key 57 sounds as 60, about 261.6 Hz, not 220.
        key = std::clamp<std::int64_t>(note.key, bottom_key, top_key);
        break;
    }
    const double hz = 440.0 * std::exp2((static_cast<double>(key) - 69.0) / 12.0);
    return static_cast<float>(hz);
}

std::optional<std::int64_t> Label::note_midi() const {
    // `Lowest` and `Highest` carry a key of 0 that is no pitch, so it must not leak out here.
    if (note.kind == Note::Kind::Midi) {
        return note.key;
    }
    return std::nullopt;
}

} // namespace engine::score
