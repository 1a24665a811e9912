// One sung note of the score.
#pragma once

#include "editor/language_id.h"
#include "editor/score/midi_channel.h"
#include "editor/score/note_id.h"
#include "editor/score/pitch_expression.h"
#include "editor/score/slur_edge.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace editor::score {

// The fields in declaration order, which is their order in the score text.
// A default Note is what a reader gives for absent optional fields: no lyric
// or overrides, no offsets, no marks, an empty pitch expression.
struct Note {
    NoteId id;
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0; // exclusive; placement keeps it above start_tick
    std::uint8_t midi = 0;      // 60 is middle C
    MidiChannel channel;
    std::optional<std::string> lyric;
    std::optional<std::string> phoneme_override;
    std::optional<LanguageId> language_override;
    // Tick shift of the note's first phone boundary, added to boundary offset 0.
    std::int32_t timing_nudge_ticks = 0;
    // Tick offset of the start of phone i; entries past the end mean 0. The
    // setter below keeps the list free of trailing zeros.
    std::vector<std::int32_t> timing_boundary_offsets;
    std::optional<SlurEdge> slur;
    bool breath = false;
    bool accent = false;
    bool staccato = false;
    std::optional<std::string> dynamic;
    PitchExpression pitch_expression;

    // Sets the offset of boundary `index`, extending the list with zeros as
    // needed, then drops trailing zeros.
    void set_boundary_offset(std::size_t index, std::int32_t value);

    friend bool operator==(const Note&, const Note&) = default;
};

} // namespace editor::score
