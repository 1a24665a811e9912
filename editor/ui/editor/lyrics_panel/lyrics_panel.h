// The lyrics panel: a whole lyric text, typed or pasted, poured word by word
// into the notes of the active voice, from the first note or from the first
// selected one. It shows how many words the text holds and how many notes
// would take them. The panel draws and reports which fill was asked for; its
// host takes the undo step around the fill.
#pragma once

#include "editor/score/note_id.h"
#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui {

// What the panel last had to say about its text, beside the word count,
// until the text next changes in the field or is cleared.
enum class LyricsTextNote : std::uint8_t {
    None,
    Refused, // typing or a paste would have made it longer than score::kMaxLyricsTextBytes
    Cut,     // it was longer than that and was cut
};

// Kept by the application across frames, beside the lyric text.
struct LyricsPanelFlags {
    bool fill_every_note = false;   // every note of the voice, slurred ones too
    bool auto_slur_markers = false; // only with fill_every_note
    LyricsTextNote note = LyricsTextNote::None;
};

enum class LyricsFill : std::uint8_t { None, FromStart, FromSelection };

// The notes a fill writes to, in (start tick, id) order: every note of the
// active voice, or only those that take a syllable of their own.
std::vector<score::NoteId> lyric_fill_slots(const score::ScoreDocument& document, bool fill_every_note);

// How many notes a fill writes to, for either setting of fill_every_note.
struct LyricSlotCounts {
    std::size_t every_note = 0; // every note of the active voice
    std::size_t syllables = 0;  // the active voice's notes that take a syllable
};

// The counts of `document`, from walks over its notes.
LyricSlotCounts lyric_slot_counts(const score::ScoreDocument& document);

// Where a fill from the selection starts: the smallest position in `slots`
// of a selected note; 0 when no selected note is a slot.
std::size_t fill_start_index(std::span<const score::NoteId> slots, const std::set<score::NoteId>& selection);

// The number of words: runs of characters between Unicode white space.
std::size_t count_lyric_words(std::string_view text);

// Writes the words of `text` from slot `start` on, as the flags say.
void apply_lyrics_fill(score::ScoreDocument& document, std::string_view text, std::size_t start,
                       const LyricsPanelFlags& flags);

// The panel's contents in the current window: the title row with the voice,
// the two check boxes and the three buttons, the text field and the word
// count with `slots` (counted by the caller, once per change of the
// document: a frame walks no notes). The field holds `text` to score::kMaxLyricsTextBytes: it cuts
// a longer one and refuses typing or a paste that would pass the bound, and
// says so in `flags.note`. The clear button empties `text` itself; a fill
// button is returned for the host to carry out.
LyricsFill show_lyrics_panel(const score::ScoreDocument& document, LyricSlotCounts slots, std::string& text,
                             LyricsPanelFlags& flags, settings::UiLanguage language);

} // namespace editor::ui
