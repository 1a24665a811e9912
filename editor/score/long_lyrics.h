// How long a lyric, a note's phoneme override and the lyrics panel's text may
// be, and the cut that holds a score coming from outside the editor to it: a
// score file, a project, an import. A lyric longer than any sung one would
// otherwise reach the window, whose text drawing cannot take a text of
// hundreds of megabytes, and an override is parsed again for each frame that
// shows its note. Whoever cuts tells the user, in the words of
// long_lyrics_messages.
#pragma once

#include "editor/score/score_document.h"

#include <cstddef>
#include <string>
#include <vector>

namespace editor::score {

// A note's lyric is a syllable or a word: no sung one comes near this.
inline constexpr std::size_t kMaxLyricBytes = 4096;

// A note's phoneme override holds the phones that note sings: a syllable
// has a handful, and no phone of the override's vocabulary is longer than
// three bytes, so with its separator each takes four at most. This many
// bytes hold 256 phones, some fifty times what a note sings, and a frame
// that shows the note parses and measures its override in a few
// microseconds.
inline constexpr std::size_t kMaxPhonemeOverrideBytes = 1024;

// The lyrics panel's text (ScoreMeta::batch_lyrics), which holds a whole
// voice's lyrics joined: some 20,000 syllables, twice those of a score of
// 10,000 notes. The panel's field walks each line it shows, and while it is
// edited its whole text, every frame: at this length the panel takes about a
// millisecond of the frame's 4 (bench/lyrics_panel_bench.cpp), where
// 100,000 syllables would take the field alone 3 to 4.5.
inline constexpr std::size_t kMaxLyricsTextBytes = 131072;

struct CutLyrics {
    std::size_t lyrics = 0;    // notes whose lyric was cut
    bool lyrics_text = false;  // whether the meta's batch_lyrics was cut
    std::size_t overrides = 0; // notes whose phoneme override was cut

    friend bool operator==(const CutLyrics&, const CutLyrics&) = default;
};

// Cuts a lyrics panel text longer than kMaxLyricsTextBytes to that many bytes
// at most, at a character boundary; whether it was longer.
bool cut_lyrics_text(std::string& text);

// Cuts each note's lyric longer than kMaxLyricBytes, each phoneme override
// longer than kMaxPhonemeOverrideBytes, and a batch_lyrics longer than
// kMaxLyricsTextBytes, to that many bytes at most, at a character boundary.
// Everything else stays as it is.
CutLyrics cut_long_lyrics(ScoreDocument& score);

// What was cut, one sentence each: "{} lyric(s) were longer than {} bytes and
// were cut", "{} phoneme override(s) were longer than {} bytes and were
// cut", "The lyrics text was longer than {} bytes and was cut". None when
// nothing was.
std::vector<std::string> long_lyrics_messages(const CutLyrics& cut);

} // namespace editor::score
