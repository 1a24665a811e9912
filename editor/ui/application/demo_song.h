// The song a new start shows when no project is named or the named one does
// not open: "Đếm sao", a Standard MIDI File carried in the program (made by
// tools/make_demo_song.py), imported with automatic slurs.
#pragma once

#include "editor/score/score_document.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace editor::ui {

struct DemoSong {
    score::ScoreDocument document;
    std::string lyrics; // the lyrics panel's text
    std::string status;
};

// The embedded file's bytes.
std::span<const std::uint8_t> demo_song_midi();

// The demo from MIDI bytes. An imported name that is blank or "untitled"
// becomes "dem_sao"; the lyrics are the notes' lyrics in (start tick, id)
// order joined with spaces ("Một ông sao sáng" when none has one); the
// status counts the notes and the real lyrics. When the import fails: a
// one-note stub "demo" (tick 0 to 480, MIDI 67, "sao") and a status naming
// the import's error.
DemoSong demo_song_from(std::span<const std::uint8_t> midi);

// The notes whose lyric, trimmed, is neither empty nor a lone "+" or "-".
std::size_t real_lyric_count(const score::ScoreDocument& document);

} // namespace editor::ui
