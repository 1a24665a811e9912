// Putting lyric text on notes. A note whose lyric is exactly "-" or "+" is a
// melisma marker: it prolongs the previous syllable and takes no syllable of
// its own. Notes of one voice are walked in (start tick, id) order.

#include "editor/score/score_document.h"

#include "base/white_space.h"

#include <algorithm>
#include <tuple>

namespace editor::score {

namespace {

bool is_melisma_marker(std::string_view text) {
    return text == "-" || text == "+";
}

// Indices of the notes of one channel (of all channels when none is given) in
// (start tick, id) order.
std::vector<std::size_t> notes_in_time_order(const std::vector<Note>& notes,
                                             std::optional<MidiChannel> channel) {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        if (!channel || notes[i].channel == *channel) {
            order.push_back(i);
        }
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::tie(notes[a].start_tick, notes[a].id) < std::tie(notes[b].start_tick, notes[b].id);
    });
    return order;
}

} // namespace

std::vector<NoteId> ScoreDocument::lyric_slots_for(std::optional<MidiChannel> channel) const {
    std::vector<NoteId> slots;
    bool in_slur = false;
    for (std::size_t index : notes_in_time_order(notes, channel)) {
        const Note& note = notes[index];
        if (note.slur == SlurEdge::Start) {
            slots.push_back(note.id);
            in_slur = true;
        } else if (in_slur) {
            // A note that continues the slur, the closing one included.
            if (note.slur == SlurEdge::Stop) {
                in_slur = false;
            }
        } else if (!(note.lyric && is_melisma_marker(*note.lyric))) {
            slots.push_back(note.id);
        }
    }
    return slots;
}

bool ScoreDocument::apply_lyric_text(NoteId id, std::string_view text) {
    const std::vector<std::string_view> words = base::split_words(text);
    const Note* target = find_note(id);
    if (target == nullptr) {
        return false;
    }

    if (words.size() >= 2) {
        // One word a note, from this note on through the following notes of
        // its channel (slurred and marker notes included).
        const std::vector<std::size_t> order = notes_in_time_order(notes, target->channel);
        const auto position = std::find_if(order.begin(), order.end(),
                                           [&](std::size_t index) { return &notes[index] == target; });
        bool changed = false;
        auto word = words.begin();
        for (auto it = position; it != order.end() && word != words.end(); ++it, ++word) {
            Note& note = notes[*it];
            if (note.lyric != *word) {
                note.lyric = std::string(*word);
                changed = true;
            }
        }
        return changed;
    }

    Note& note = *find_note(id);
    const std::string_view trimmed = base::trim_white_space(text);
    if (trimmed.empty()) {
        const bool had_lyric = note.lyric.has_value();
        note.lyric.reset();
        return had_lyric;
    }
    if (note.lyric == trimmed) {
        return false;
    }
    note.lyric = std::string(trimmed);
    return true;
}

void ScoreDocument::fill_lyrics(std::string_view text, std::size_t start) {
    const std::vector<std::string_view> words = base::split_words(text);
    const std::vector<NoteId> slots = lyric_slots_for(active_channel);
    for (std::size_t i = 0; i < words.size() && start < slots.size() && i < slots.size() - start; ++i) {
        if (Note* note = find_note(slots[start + i])) {
            note->lyric = std::string(words[i]);
        }
    }
}

void ScoreDocument::fill_lyrics_all_notes(std::string_view text, std::size_t start, bool auto_slur) {
    const std::vector<std::string_view> words = base::split_words(text);
    const std::vector<std::size_t> order = notes_in_time_order(notes, active_channel);

    struct Assigned {
        std::size_t index; // into `notes`
        std::string_view word;
    };
    std::vector<Assigned> assigned;
    for (std::size_t i = 0; i < words.size() && start < order.size() && i < order.size() - start; ++i) {
        Note& note = notes[order[start + i]];
        note.lyric = std::string(words[i]);
        if (auto_slur) {
            note.slur.reset();
        }
        assigned.push_back({order[start + i], words[i]});
    }
    if (!auto_slur || assigned.empty()) {
        return;
    }

    // Rebuild the slurs from the melisma markers: a word followed by markers
    // opens a slur on the word's note that closes on the last marker.
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::size_t run_start = kNone;
    std::size_t previous = kNone;
    auto close_run = [&] {
        notes[run_start].slur = SlurEdge::Start;
        notes[previous].slur = SlurEdge::Stop;
        run_start = kNone;
    };
    for (const Assigned& a : assigned) {
        if (is_melisma_marker(a.word)) {
            if (run_start == kNone && previous != kNone) {
                run_start = previous;
            }
        } else if (run_start != kNone) {
            close_run();
        }
        previous = a.index;
    }
    if (run_start != kNone) {
        close_run();
    }
}

} // namespace editor::score
