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
    for (auto word = next_word(text, 0); word;
         word = next_word(text, word->data() + word->size() - text.data())) {
        words.push_back(*word);
    }
    return words;
}

std::optional<std::string_view> next_word(std::string_view text, std::size_t from) {
    std::size_t start = from;
    while (start < text.size()) {
        const Utf8Step step = decode_utf8(text, start);
        if (!step.valid || !is_white_space(step.code_point)) {
            break;
        }
        start += step.length;
    }
    if (start >= text.size()) {
        return std::nullopt;
    }
    std::size_t end = start;
    while (end < text.size()) {
        const Utf8Step step = decode_utf8(text, end);
        if (step.valid && is_white_space(step.code_point)) {
            break;
        }
        end += step.length;
    }
    return text.substr(start, end - start);
}

} // namespace base
