// The editable vocal score: notes on 16 monophonic voice channels, the casts
// of the voices, the tempo map and the time signature.
//
// Invariants the operations keep: note ids are unique and below `next_id`;
// every note's channel is 0..15; after an operation that adds or splits notes
// the list is in sort_notes order; within one channel no two notes share a
// tick where an operation places notes (add, move, overlap repair).
//
// Notes are found by id with a linear scan, the first note with the id
// winning. No operation reports an error: an id that names no note, or a
// placement that finds no room, is an ordinary empty result.
//
// The operations are defined in files named after their subject:
// score_document.cpp (records, sorting, casts), tempo_edits.cpp,
// note_placement.cpp, lyrics.cpp and structure_edits.cpp.
#pragma once

#include "editor/score/midi_channel.h"
#include "editor/score/note.h"
#include "editor/score/note_id.h"
#include "editor/score/score_meta.h"
#include "editor/score/tempo_map.h"
#include "editor/score/vocal_cast.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::score {

// The position of one note when a block move began.
struct NoteMove {
    NoteId id;
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;
};

// One entry of the piano roll's selection snapshot, taken when a move begins.
struct SelectionEntry {
    NoteId id;
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;
    std::uint8_t midi = 0;

    friend bool operator==(const SelectionEntry&, const SelectionEntry&) = default;
};

// A half-open tick interval (start, end) that a fit found free.
using TickInterval = std::pair<std::uint32_t, std::uint32_t>;

// The fields in declaration order, which is their order in the score text.
// A default ScoreDocument is a new document.
struct ScoreDocument {
    std::string name = "untitled";
    std::uint32_t ppq = 480; // ticks per quarter note
    // The tempo at tick 0; the tempo edits keep it equal to the tempo map's.
    double tempo_bpm = kDefaultBpm;
    std::vector<TempoPoint> tempo_map = default_tempo_map();
    std::uint32_t time_beats = 4;                   // beats per bar
    std::uint32_t time_beat_type = 4;               // beat unit
    MidiChannel active_channel;                     // the voice being edited
    std::vector<VocalCast> casts = default_casts(); // entry c belongs to channel c
    ScoreMeta meta = new_document_meta();
    std::vector<Note> notes;
    std::uint64_t next_id = 1; // id the next new note receives

    friend bool operator==(const ScoreDocument&, const ScoreDocument&) = default;

    // --- Records -----------------------------------------------------------

    // Stable sort into document order: channel, start tick, MIDI pitch, id.
    void sort_notes();

    // The first note with the id, or null.
    Note* find_note(NoteId id);
    const Note* find_note(NoteId id) const;

    // Takes `next_id` for a new note and raises the counter by one. None when
    // the counter is exhausted (at the largest 64-bit value): an id is never
    // handed out twice.
    std::optional<NoteId> allocate_note_id();

    // --- Voices --------------------------------------------------------------

    // The cast of a channel (clamped to 15), for editing. First pads the list
    // to 16 casts with default casts that have empty names.
    VocalCast& cast_mut(MidiChannel channel);

    // The cast of a channel for reading: the first cast when the list is
    // shorter than the channel number.
    const VocalCast& cast_for_reading(std::uint8_t channel) const;

    // The first channel that carries no note and whose cast is unused (no
    // cast id, no model path, and a blank name or one beginning with
    // "Cast "); none when all 16 are in use.
    std::optional<MidiChannel> first_free_channel() const;

    // The channels that carry notes, ascending.
    std::vector<MidiChannel> channels_with_notes() const;

    // "{display name} - Voice {n}" for the track id "voice-{n}", n in 1..16.
    std::optional<std::string> display_name_for_track_id(std::string_view track_id) const;

    // --- Tempo map and timebase ------------------------------------------------

    // Normalises `tempo_map` (an empty one becomes a single point at
    // `tempo_bpm`) and sets `tempo_bpm` to its tempo at tick 0.
    void normalize_tempo();

    // Installs the map normalised; no note moves.
    void replace_tempo_map(std::vector<TempoPoint> map);

    // Sets or adds a tempo point; notes keep their wall-clock times.
    void set_tempo_point_preserving_wall(std::uint32_t tick, double bpm);

    // Removes a tempo point (never the one at tick 0); notes keep their
    // wall-clock times.
    void remove_tempo_point_preserving_wall(std::uint32_t tick);

    // Installs a new ppq and tempo map (a ppq of 0 is read as 1); notes keep
    // their wall-clock times.
    void replace_timebase_preserving_wall(std::uint32_t new_ppq, std::vector<TempoPoint> map);

    // Rewrites the notes' ticks, timing nudges and boundary offsets from one
    // timebase to another so that they keep their wall-clock times. A note
    // stays at least one tick long (except at the very last tick).
    static void remap_ticks_preserving_wall(std::span<Note> notes, std::uint32_t old_ppq,
                                            std::span<const TempoPoint> old_map, std::uint32_t new_ppq,
                                            std::span<const TempoPoint> new_map);

    // --- Note placement ------------------------------------------------------

    // The free part of [start, end) on a channel, the notes with ignored ids
    // not counting: the start is pushed past notes that cover it and the end
    // cut at the next note. None when nothing is free.
    std::optional<TickInterval> fit_interval_ignoring(MidiChannel channel, std::uint32_t start,
                                                      std::uint32_t end,
                                                      const std::set<NoteId>& ignored) const;
    std::optional<TickInterval> fit_interval(MidiChannel channel, std::uint32_t start, std::uint32_t end,
                                             std::optional<NoteId> ignored) const;

    // Adds a note with a fresh id in the free part of [start, end) (at least
    // one tick wanted) and returns its id; none, with nothing changed, when no
    // tick is free or the id counter is exhausted.
    std::optional<NoteId> add_note_on_channel(std::uint32_t start, std::uint32_t end, std::uint8_t midi,
                                              MidiChannel channel);

    // Moves the notes of the move list, from the positions they had when the
    // move began, by one delta as a block that stops at its neighbours and at
    // tick 0. Returns the delta actually applied.
    std::int32_t move_notes_rigid(std::span<const NoteMove> moves, std::int32_t delta);

    // Pushes every note that starts inside an earlier note of its channel to
    // that note's end, keeping its length. Leaves the list order as it is.
    void resolve_all_overlaps();

    // The note after `id` on its channel, in (start tick, id) order.
    std::optional<NoteId> next_note_on_channel(NoteId id) const;

    // (id, start, end, midi) of each selected id that names a note, in
    // ascending id order.
    std::vector<SelectionEntry> selection_snapshot(const std::set<NoteId>& selected) const;

    // --- Lyrics ----------------------------------------------------------------

    // The notes of a channel (of all channels when none is given) that take a
    // syllable of their own, in (start tick, id) order: not inside a slur
    // after its first note, and not a melisma marker "-" or "+".
    std::vector<NoteId> lyric_slots_for(std::optional<MidiChannel> channel) const;

    // Writes one word (trimmed) onto the note, or spreads several words over
    // the note and the following notes of its channel. A blank text removes
    // the lyric. True when any lyric changed.
    bool apply_lyric_text(NoteId id, std::string_view text);

    // Writes the words of `text` onto the active voice's lyric slots from
    // slot `start` on.
    void fill_lyrics(std::string_view text, std::size_t start);

    // Writes the words of `text` onto all notes of the active voice from note
    // `start` on; with auto-slur, rebuilds the slurs of the written notes from
    // the melisma markers among the words.
    void fill_lyrics_all_notes(std::string_view text, std::size_t start, bool auto_slur);

    // --- Structure edits ---------------------------------------------------

    // Splits the note at a tick strictly inside it and returns the second
    // half's id; none, with nothing changed, otherwise or when the id counter
    // is exhausted.
    std::optional<NoteId> split_note(NoteId id, std::uint32_t tick);

    // Joins two touching or overlapping notes of the same pitch and channel
    // into the earlier one. False when nothing changed.
    bool join_notes(NoteId a, NoteId b);

    // Marks the listed notes of one channel as one slur: Start on the
    // earliest, Stop on the latest; the lyrics after the first are cleared
    // (with exactly two notes the second keeps its lyric).
    void slur_selection(std::span<const NoteId> ids);

    // Removes the notes with these ids; the others keep their order.
    void remove_notes(const std::set<NoteId>& ids);

    // Removes the notes of a channel and resets its cast to the default.
    void delete_voice(MidiChannel channel);

    // The channels that carry notes, with the active channel, ascending.
    std::vector<MidiChannel> used_channels() const;

    // The active voice's notes in (start tick, id) order.
    std::vector<NoteId> all_note_slots() const;
};

} // namespace editor::score
