// Lyric tokens of MIDI text events and their placement on notes.

#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/im_export/midi/midi_adapter.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace editor::im_export {

namespace {

using score::Note;

// Byte offsets of the first and one past the last alphabetic character.
std::optional<std::pair<std::size_t, std::size_t>> letter_span(std::string_view text) {
    std::optional<std::size_t> first;
    std::size_t last = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        const base::Utf8Step step = base::decode_utf8(text, pos);
        if (step.valid && base::is_alphabetic(step.code_point)) {
            if (!first) {
                first = pos;
            }
            last = pos + step.length;
        }
        pos += step.length;
    }
    if (!first) {
        return std::nullopt;
    }
    return std::pair{*first, last};
}

// A max tree over the notes in lyric order: a free note holds end + 1, a
// taken one 0. It finds the first free note at or after an index, and the
// first free note before an index that is still sounding at a tick.
class FreeNotes {
public:
    explicit FreeNotes(const std::vector<std::uint64_t>& values) {
        size_ = 1;
        while (size_ < values.size()) {
            size_ *= 2;
        }
        tree_.assign(2 * size_, 0);
        std::copy(values.begin(), values.end(), tree_.begin() + static_cast<std::ptrdiff_t>(size_));
        for (std::size_t i = size_ - 1; i > 0; --i) {
            tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
        }
    }

    void take(std::size_t index) {
        std::size_t i = index + size_;
        tree_[i] = 0;
        for (i /= 2; i > 0; i /= 2) {
            tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
        }
    }

    // The first index in [lo, hi) whose value is above `floor`.
    std::optional<std::size_t> first_above(std::size_t lo, std::size_t hi, std::uint64_t floor) const {
        return find(1, 0, size_, lo, hi, floor);
    }

private:
    std::optional<std::size_t> find(std::size_t node, std::size_t node_lo, std::size_t node_hi,
                                    std::size_t lo, std::size_t hi, std::uint64_t floor) const {
        if (node_hi <= lo || hi <= node_lo || tree_[node] <= floor) {
            return std::nullopt;
        }
        if (node_hi - node_lo == 1) {
            return node_lo;
        }
        const std::size_t mid = (node_lo + node_hi) / 2;
        if (auto left = find(2 * node, node_lo, mid, lo, hi, floor)) {
            return left;
        }
        return find(2 * node + 1, mid, node_hi, lo, hi, floor);
    }

    std::size_t size_ = 1;
    std::vector<std::uint64_t> tree_;
};

} // namespace

std::optional<std::string> decode_midi_text(std::string_view bytes) {
    if (bytes.empty()) {
        return std::nullopt;
    }
    return base::utf8_lossy(bytes);
}

std::optional<std::string> clean_word_token(std::string_view word) {
    const std::string_view trimmed = base::trim_white_space(word);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    if (trimmed == "+" || trimmed == "-" || trimmed == "\u2014" || trimmed == "\u2013") {
        return "-";
    }
    const auto span = letter_span(trimmed);
    if (!span) {
        return std::nullopt;
    }
    return std::string(trimmed.substr(span->first, span->second - span->first));
}

std::optional<std::string> normalize_lyric_token(std::string_view bytes) {
    std::optional<std::string> text = decode_midi_text(bytes);
    if (!text) {
        return std::nullopt;
    }
    for (char& c : *text) {
        if (c == '/' || c == '\\' || c == '\r' || c == '\n' || c == '\t') {
            c = ' ';
        }
    }
    for (std::string_view word : base::split_words(*text)) {
        if (auto token = clean_word_token(word)) {
            return token;
        }
    }
    return std::nullopt;
}

void assign_lyrics_to_notes(score::ScoreDocument& score, std::vector<TimedToken> tokens) {
    std::stable_sort(tokens.begin(), tokens.end(),
                     [](const TimedToken& a, const TimedToken& b) { return a.first < b.first; });
    std::vector<Note>& notes = score.notes;
    std::vector<std::size_t> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(notes[a].start_tick, notes[a].channel, notes[a].midi, notes[a].id) <
               std::tie(notes[b].start_tick, notes[b].channel, notes[b].midi, notes[b].id);
    });
    std::vector<std::uint64_t> values(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        values[i] = std::uint64_t{notes[order[i]].end_tick} + 1;
    }
    FreeNotes free(values);
    for (TimedToken& token : tokens) {
        const std::uint32_t tick = token.first;
        // The first note in order that starts at or after the tick: one that
        // starts exactly there comes before every later one.
        const auto later =
            std::lower_bound(order.begin(), order.end(), tick,
                             [&](std::size_t i, std::uint32_t t) { return notes[i].start_tick < t; });
        const std::size_t lo = static_cast<std::size_t>(later - order.begin());
        std::optional<std::size_t> chosen = free.first_above(lo, order.size(), 0);
        if (!chosen) {
            // A free note that started before the tick and still sounds.
            chosen = free.first_above(0, lo, std::uint64_t{tick} + 1);
        }
        if (!chosen) {
            continue;
        }
        free.take(*chosen);
        notes[order[*chosen]].lyric = std::move(token.second);
    }
}

} // namespace editor::im_export
