/*
 * Finds white space and words in UTF-8 text by stepping from character to character. Trimming
 * walks the whole text once, while splitting keeps asking for the next word from the end of the
 * one before. The results are views into the caller's text, so they last only as long as its bytes
 * do.
 */
#include "base/white_space.h"

#include "base/unicode.h"

namespace base {

namespace {

struct Character {
    std::size_t length = 0;
    bool space = false;
};

// The character at `pos`: an ASCII byte without decoding, which is most of
// a lyric text.
Character character_at(std::string_view text, std::size_t pos) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {
        return {1, is_white_space(byte)};
    }
    const Utf8Step step = decode_utf8(text, pos);
    // The length is at least one byte even for an invalid sequence, so the loops that add it move
    // forward.
    return {step.length, step.valid && is_white_space(step.code_point)};
}

// Walks the text character by character and calls `visit(pos, length, space)`.
template <typename Visit> void walk_characters(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Character c = character_at(text, pos);
        visit(pos, c.length, c.space);
        pos += c.length;
    }
}

} // namespace

std::string_view trim_white_space(std::string_view text) {
    // The text's size means that no non-space character was seen yet; no visited position can
    // equal it. For " a b " first becomes 1 and last 4, which gives "a b".
    std::size_t first = text.size();
    std::size_t last = 0; // one past the last non-space character
    walk_characters(text, [&](std::size_t pos, std::size_t length, bool space) {
        if (!space) {
            if (first == text.size()) {
                first = pos;
            }
            last = pos + length;
        }
    });
    if (first == text.size()) {
        return text.substr(0, 0);
    }
    return text.substr(first, last - first);
}

std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    // The pointer difference turns a word's end into an offset: in "ab c" the second search starts
    // at 2.
    for (auto word = next_word(text, 0); word;
         word = next_word(text, word->data() + word->size() - text.data())) {
        words.push_back(*word);
    }
    return words;
}

std::optional<std::string_view> next_word(std::string_view text, std::size_t from) {
    std::size_t start = from;
    while (start < text.size()) {
        const Character c = character_at(text, start);
        if (!c.space) {
            break;
        }
        start += c.length;
    }
    if (start >= text.size()) {
        return std::nullopt;
    }
    std::size_t end = start;
    while (end < text.size()) {
        const Character c = character_at(text, end);
        if (c.space) {
            break;
        }
        end += c.length;
    }
    return text.substr(start, end - start);
}

} // namespace base
