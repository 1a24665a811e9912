/*
 * Holds lyric texts to their byte limits and words the outcome for the user. One helper makes each
 * cut in place and reports whether it did; the walk over the score turns those reports into
 * counts. The messages are built from the counts alone, without the score.
 */
#include "editor/score/long_lyrics.h"

#include "base/unicode.h"

#include <fmt/format.h>

namespace editor::score {

namespace {

// Cuts `text` to its prefix of at most `max_bytes`; whether it was longer.
bool cut_text(std::string& text, std::size_t max_bytes) {
    // A text of exactly `max_bytes` stays whole. A longer one can end below the limit, since no
    // character is split: three-byte characters cut at 4096 leave 1365 of them, 4095 bytes.
    if (text.size() <= max_bytes) {
        return false;
    }
    // A copy of the prefix, so that the long text's memory goes with it.
    text = std::string(base::utf8_prefix(text, max_bytes));
    return true;
}

} // namespace

bool cut_lyrics_text(std::string& text) {
    return cut_text(text, kMaxLyricsTextBytes);
}

CutLyrics cut_long_lyrics(ScoreDocument& score) {
    CutLyrics cut;
    for (Note& note : score.notes) {
        // An absent lyric is skipped and stays absent.
        if (note.lyric && cut_text(*note.lyric, kMaxLyricBytes)) {
            ++cut.lyrics;
        }
        if (note.phoneme_override && cut_text(*note.phoneme_override, kMaxPhonemeOverrideBytes)) {
            ++cut.overrides;
        }
    }
    cut.lyrics_text = cut_lyrics_text(score.meta.batch_lyrics);
    return cut;
}

std::vector<std::string> long_lyrics_messages(const CutLyrics& cut) {
    std::vector<std::string> messages;
    if (cut.lyrics > 0) {
        messages.push_back(
            fmt::format("{} lyric(s) were longer than {} bytes and were cut", cut.lyrics, kMaxLyricBytes));
    }
    if (cut.overrides > 0) {
        messages.push_back(fmt::format("{} phoneme override(s) were longer than {} bytes and were cut",
                                       cut.overrides, kMaxPhonemeOverrideBytes));
    }
    if (cut.lyrics_text) {
        messages.push_back(
            fmt::format("The lyrics text was longer than {} bytes and was cut", kMaxLyricsTextBytes));
    }
    return messages;
}

} // namespace editor::score
