// One full-context label and the note of its "/E:" field.
//
// A label is one phoneme of the engine's input: its start and end in 100 ns
// units, the full-context text it was read from, the index of its central
// phoneme in `PHONE_SET` and its slot in a group of labels sharing one start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace engine::score {

// The note named by a label's context. Not the editor's score note.
struct Note {
    enum class Kind : std::uint8_t {
        Rest,    // "xx": no note
        Lowest,  // an octave too small for a key: the voice's lowest key
        Highest, // an octave too large for a key: the voice's highest key
        Midi,    // a MIDI key, not limited to 0..127
    };
    Kind kind = Kind::Rest;
    std::int64_t key = 0; // meaningful for `Midi` only

    static Note rest() { return {Kind::Rest, 0}; }
    static Note midi(std::int64_t key) { return {Kind::Midi, key}; }

    // A note name: "xx", or a capital A..G, an optional "#" or "b" and an
    // octave ("-" allowed, digits only). "C4" is key 60, "Cb-1" key -1.
    // Nothing when the text is not a note name.
    static std::optional<Note> parse(std::string_view text);

    friend bool operator==(const Note&, const Note&) = default;
};

struct Label {
    Note note;
    std::string context;         // the text after the end time, trimmed
    std::int64_t start = 0;      // 100 ns units
    std::int64_t end = 0;        // 100 ns units
    std::uint8_t phoneme = 0;    // index in PHONE_SET
    std::uint8_t onset_slot = 0; // position in its shared-onset group, 0..7

    // The note's frequency in Hz for a voice whose keys run from `bottom_key`
    // to `top_key` (bottom not above top): 0 for a rest, otherwise
    // 440 * 2^((key - 69) / 12) with the key clamped into the range.
    float note_hz(std::uint8_t bottom_key, std::uint8_t top_key) const;

    // The key of a `Midi` note; nothing for the other kinds.
    std::optional<std::int64_t> note_midi() const;

    friend bool operator==(const Label&, const Label&) = default;
};

} // namespace engine::score
