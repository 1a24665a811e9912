// How long a lyric and the lyrics panel's text may be, and the cut that holds
// a score coming from outside the editor to it: a score file, a project, an
// import. A lyric longer than any sung one would otherwise reach the window,
// whose text drawing cannot take a text of hundreds of megabytes.
#pragma once

#include "editor/score/score_document.h"

#include <cstddef>

namespace editor::score {

// A note's lyric is a syllable or a word: no sung one comes near this.
inline constexpr std::size_t kMaxLyricBytes = 4096;

// The lyrics panel's text (ScoreMeta::batch_lyrics), which holds a whole
// voice's lyrics joined: thousands of syllables.
inline constexpr std::size_t kMaxLyricsTextBytes = 16000;

struct CutLyrics {
    std::size_t lyrics = 0;   // notes whose lyric was cut
    bool lyrics_text = false; // whether the meta's batch_lyrics was cut

    friend bool operator==(const CutLyrics&, const CutLyrics&) = default;
};

// Cuts each note's lyric longer than kMaxLyricBytes, and a batch_lyrics
// longer than kMaxLyricsTextBytes, to that many bytes at most, at a
// character boundary. Everything else stays as it is.
CutLyrics cut_long_lyrics(ScoreDocument& score);

} // namespace editor::score
