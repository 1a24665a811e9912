// Lyric tokens of MIDI text events and their placement on notes.

#include "base/unicode.h"
#include "base/white_space.h"
#include "editor/im_export/midi/midi_adapter.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace editor::im_export {

namespace {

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

// The notes in lyric order, free or taken. It finds the first free note at
// or after an index (through links to the next free note, shortened as they
// are followed), and the first free note before an index that is still
// sounding at a tick (through a max tree in which a free note holds end + 1
// and a taken one 0, brought up to date only when asked).
class FreeNotes {
public:
    explicit FreeNotes(const std::vector<std::uint64_t>& values) : next_free_(values.size() + 1) {
        for (std::size_t i = 0; i < next_free_.size(); ++i) {
            next_free_[i] = i;
        }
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
        next_free_[index] = index + 1;
        tree_[index + size_] = 0;
        stale_.push_back(index);
    }

    // The first free index at or after `lo`.
    std::optional<std::size_t> first_free_from(std::size_t lo) {
        std::size_t i = lo;
        while (next_free_[i] != i) {
            next_free_[i] = next_free_[next_free_[i]];
            i = next_free_[i];
        }
        if (i + 1 == next_free_.size()) {
            return std::nullopt;
        }
        return i;
    }

    // The first index in [lo, hi) whose value is above `floor`.
    std::optional<std::size_t> first_above(std::size_t lo, std::size_t hi, std::uint64_t floor) {
        for (std::size_t index : stale_) {
            for (std::size_t i = (index + size_) / 2; i > 0; i /= 2) {
                tree_[i] = std::max(tree_[2 * i], tree_[2 * i + 1]);
            }
        }
        stale_.clear();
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

    std::vector<std::size_t> next_free_; // i itself when free; the last entry stands past the end
    std::size_t size_ = 1;
    std::vector<std::uint64_t> tree_;
    std::vector<std::size_t> stale_; // taken leaves whose ancestors are not updated yet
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
    // Most events hold valid UTF-8 without a separator to replace: their
    // words are read in place.
    std::string_view text = bytes;
    std::optional<std::string> decoded;
    if (!base::is_valid_utf8(bytes) || bytes.find_first_of("/\\\r\n\t") != std::string_view::npos) {
        decoded = decode_midi_text(bytes);
        if (!decoded) {
            return std::nullopt;
        }
        for (char& c : *decoded) {
            if (c == '/' || c == '\\' || c == '\r' || c == '\n' || c == '\t') {
                c = ' ';
            }
        }
        text = *decoded;
    }
    // Word by word: a long event's later words are never looked at.
    for (auto word = base::next_word(text, 0); word;
         word = base::next_word(text, word->data() + word->size() - text.data())) {
        if (auto token = clean_word_token(*word)) {
            return token;
        }
    }
    return std::nullopt;
}

namespace {

// Past this many sorted runs the notes are sorted instead.
constexpr std::size_t kMaxMergedRuns = 64;

} // namespace

std::vector<std::size_t> place_lyrics(std::span<const LyricSlot> notes, std::vector<TimedToken>& tokens) {
    const auto by_tick = [](const TimedToken& a, const TimedToken& b) { return a.first < b.first; };
    // Tokens mostly come in tick order already; sorting moves every one.
    if (!std::is_sorted(tokens.begin(), tokens.end(), by_tick)) {
        std::stable_sort(tokens.begin(), tokens.end(), by_tick);
    }
    std::vector<std::size_t> order(notes.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    const auto before = [&](std::size_t a, std::size_t b) {
        return std::tie(notes[a].start_tick, notes[a].channel, notes[a].midi, notes[a].id, a) <
               std::tie(notes[b].start_tick, notes[b].channel, notes[b].midi, notes[b].id, b);
    };
    // Notes in score order make one sorted run per channel: merging the
    // runs costs far less than sorting.
    std::vector<std::size_t> runs{0};
    for (std::size_t i = 1; i < order.size() && runs.size() <= kMaxMergedRuns; ++i) {
        if (before(order[i], order[i - 1])) {
            runs.push_back(i);
        }
    }
    if (runs.size() > kMaxMergedRuns) {
        std::sort(order.begin(), order.end(), before);
    } else {
        runs.push_back(order.size());
        while (runs.size() > 2) {
            std::vector<std::size_t> merged{0};
            for (std::size_t r = 2; r < runs.size(); r += 2) {
                const auto at = [&](std::size_t k) {
                    return order.begin() + static_cast<std::ptrdiff_t>(runs[k]);
                };
                std::inplace_merge(at(r - 2), at(r - 1), at(r), before);
                merged.push_back(runs[r]);
            }
            if (runs.size() % 2 == 0) {
                merged.push_back(runs.back());
            }
            runs = std::move(merged);
        }
    }
    std::vector<std::uint64_t> values(order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        values[i] = std::uint64_t{notes[order[i]].end_tick} + 1;
    }
    FreeNotes free(values);
    std::vector<std::size_t> taken(notes.size(), tokens.size());
    std::size_t lo = 0;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        const std::uint32_t tick = tokens[t].first;
        // The first note in order that starts at or after the tick: one that
        // starts exactly there comes before every later one. Tokens come in
        // tick order, so that note only moves forward.
        while (lo < order.size() && notes[order[lo]].start_tick < tick) {
            ++lo;
        }
        std::optional<std::size_t> chosen = free.first_free_from(lo);
        if (!chosen) {
            // A free note that started before the tick and still sounds.
            chosen = free.first_above(0, lo, std::uint64_t{tick} + 1);
        }
        if (!chosen) {
            continue;
        }
        free.take(*chosen);
        taken[order[*chosen]] = t;
    }
    return taken;
}

} // namespace editor::im_export
