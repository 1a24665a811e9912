// How long a lyric and the lyrics panel's text may be, and the cut that holds
// a score coming from outside the editor to it: a score file, a project, an
// import. A lyric longer than any sung one would otherwise reach the window,
// whose text drawing cannot take a text of hundreds of megabytes. Whoever
// cuts tells the user, in the words of long_lyrics_messages.
#pragma once

#include "editor/score/score_document.h"

#include <cstddef>
#include <string>
#include <vector>

namespace editor::score {

// A note's lyric is a syllable or a word: no sung one comes near this.
inline constexpr std::size_t kMaxLyricBytes = 4096;

// The lyrics panel's text (ScoreMeta::batch_lyrics), which holds a whole
// voice's lyrics joined: some 20,000 syllables, twice those of a score of
// 10,000 notes. The panel's field walks each line it shows, and while it is
// edited its whole text, every frame: at this length the panel takes about a
// millisecond of the frame's 4 (bench/lyrics_panel_bench.cpp), where
// 100,000 syllables would take the field alone 3 to 4.5.
inline constexpr std::size_t kMaxLyricsTextBytes = 131072;

struct CutLyrics {
    std::size_t lyrics = 0;   // notes whose lyric was cut
    bool lyrics_text = false; // whether the meta's batch_lyrics was cut

    friend bool operator==(const CutLyrics&, const CutLyrics&) = default;
};

// Cuts a lyrics panel text longer than kMaxLyricsTextBytes to that many bytes
// at most, at a character boundary; whether it was longer.
bool cut_lyrics_text(std::string& text);

// Cuts each note's lyric longer than kMaxLyricBytes, and a batch_lyrics
// longer than kMaxLyricsTextBytes, to that many bytes at most, at a
// character boundary. Everything else stays as it is.
CutLyrics cut_long_lyrics(ScoreDocument& score);

// What was cut, one sentence each: "{} lyric(s) were longer than {} bytes and
// were cut", "The lyrics text was longer than {} bytes and was cut". None
// when nothing was.
std::vector<std::string> long_lyrics_messages(const CutLyrics& cut);

} // namespace editor::score
