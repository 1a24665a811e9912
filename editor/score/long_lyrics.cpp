#include "editor/score/long_lyrics.h"

#include "base/unicode.h"

namespace editor::score {

namespace {

// Cuts `text` to its prefix of at most `max_bytes`; whether it was longer.
bool cut_text(std::string& text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) {
        return false;
    }
    // A copy of the prefix, so that the long text's memory goes with it.
    text = std::string(base::utf8_prefix(text, max_bytes));
    return true;
}

} // namespace

CutLyrics cut_long_lyrics(ScoreDocument& score) {
    CutLyrics cut;
    for (Note& note : score.notes) {
        if (note.lyric && cut_text(*note.lyric, kMaxLyricBytes)) {
            ++cut.lyrics;
        }
    }
    cut.lyrics_text = cut_text(score.meta.batch_lyrics, kMaxLyricsTextBytes);
    return cut;
}

} // namespace editor::score
