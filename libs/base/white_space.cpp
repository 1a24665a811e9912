#include "base/white_space.h"

#include "base/unicode.h"

namespace base {

namespace {

// Walks the text character by character and calls `visit(pos, length, space)`.
template <typename Visit> void walk_characters(std::string_view text, Visit visit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Utf8Step step = decode_utf8(text, pos);
        const bool space = step.valid && is_white_space(step.code_point);
        visit(pos, step.length, space);
        pos += step.length;
    }
}

} // namespace

std::string_view trim_white_space(std::string_view text) {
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
    std::size_t word_start = 0;
    bool in_word = false;
    walk_characters(text, [&](std::size_t pos, std::size_t, bool space) {
        if (space && in_word) {
            words.push_back(text.substr(word_start, pos - word_start));
            in_word = false;
        } else if (!space && !in_word) {
            word_start = pos;
            in_word = true;
        }
    });
    if (in_word) {
        words.push_back(text.substr(word_start));
    }
    return words;
}

} // namespace base
