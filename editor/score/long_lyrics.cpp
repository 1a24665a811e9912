#include "editor/score/long_lyrics.h"

#include "base/unicode.h"

namespace editor::score {

CutLyrics cut_long_lyrics(ScoreDocument& score) {
    CutLyrics cut;
    for (Note& note : score.notes) {
        if (note.lyric && base::cut_utf8(*note.lyric, kMaxLyricBytes)) {
            ++cut.lyrics;
        }
    }
    cut.lyrics_text = base::cut_utf8(score.meta.batch_lyrics, kMaxLyricsTextBytes);
    return cut;
}

} // namespace editor::score
