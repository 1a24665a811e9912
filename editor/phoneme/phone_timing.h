// The phones shown and edited per note: the engine's phone events turned
// into per-note plans, typed phoneme overrides, the stored timing edits
// applied to the events, and the limits of a boundary drag.
//
// Times of phone events are signed counts of 100 ns; score positions are
// ticks. They convert only through seconds and the score's tempo map
// (tick_to_seconds / seconds_to_tick), and a converted time is rounded half
// away from zero and saturated (to_100ns).
//
// The stored edits live in the notes: `timing_boundary_offsets[i]` shifts the
// start of phone segment i of the note, and `timing_nudge_ticks` shifts
// segment 0 as well. apply_timing_edits always starts from the planned times,
// so applying it twice gives the same result.
#pragma once

#include "editor/score/note.h"
#include "editor/score/score_document.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::phoneme {

// The role of a phone within its note. Numbered like the phone-plan
// contract's role, so a contract role converts by value.
enum class PhoneRole : std::uint8_t {
    Pre = 0,
    Anchor = 1,
    Tail = 2,
    Breath = 3,
};

// "Pre", "Anchor", "Tail", "Breath".
std::string_view debug_name(PhoneRole role);

// Owner kinds of a phone event, as in the phone-plan contract.
inline constexpr std::uint8_t kOwnerNote = 0;
inline constexpr std::uint8_t kOwnerGap = 1;

// Minimum distance kept between neighbouring phone starts, and minimum length
// of a moved last phone: 0.5 ms.
inline constexpr std::int64_t kPhoneMargin100ns = 5000;

// One phone of the engine's timing of a voice, in track order.
struct PhoneEvent {
    std::string label;      // phone symbol ("a", "pau")
    std::string note_ref;   // owner id: "n{note id}" for a phone of a note
    std::string note_name;  // "C4", "Db4", ...; "xx" without an owning note
    std::string phone_id;   // the planned phone's id
    std::int64_t start = 0; // current (possibly edited) bounds
    std::int64_t end = 0;
    std::int64_t source_start = 0; // planned bounds, never changed here
    std::int64_t source_end = 0;
    std::int64_t note_start = 0; // owning note's bounds (the phone's own without one)
    std::int64_t note_end = 0;
    std::uint64_t source_index = 0; // phone segment of its note
    std::uint64_t source_count = 0;
    PhoneRole role = PhoneRole::Tail;
    std::uint8_t owner_kind = kOwnerNote;
    bool ghost = false;
    bool vacuum = false;

    friend bool operator==(const PhoneEvent&, const PhoneEvent&) = default;
};

// One phone of the plan shown for a note.
struct TimedPhonePlan {
    std::string phone;
    double weight = 1.0;
    bool ghost = false;
    bool vacuum = false;
    PhoneRole role = PhoneRole::Tail;

    friend bool operator==(const TimedPhonePlan&, const TimedPhonePlan&) = default;
};

// What the note views show: the phones, whether they come from the note's
// override, and the override's error (none or one).
struct DisplayPlan {
    std::vector<TimedPhonePlan> phones;
    bool from_override = false;
    std::vector<std::string> errors;

    friend bool operator==(const DisplayPlan&, const DisplayPlan&) = default;
};

// The same with the phones reduced to their symbols.
struct DisplayPhones {
    std::vector<std::string> phones;
    bool from_override = false;
    std::vector<std::string> errors;

    friend bool operator==(const DisplayPhones&, const DisplayPhones&) = default;
};

// The note id of a note reference "n{id}": "n", one optional "+", then only
// ASCII digits (at least one) of a value that fits 64 bits. None for anything
// else ("n", "n+", "n-3", "n3a", "g4").
std::optional<std::uint64_t> parse_note_ref(std::string_view note_ref);

// A time in 100 ns from a float: rounded half away from zero, saturating at
// the largest signed 64-bit value; 0 for negative, NaN and infinite values.
std::int64_t to_100ns(double value);

// The stored edit of an event in ticks: the offset of its segment in the
// first note with its id (0 past the list), plus that note's nudge for
// segment 0, saturating. 0 without a note reference or note.
std::int32_t edit_offset_ticks(const score::ScoreDocument& score, const PhoneEvent& event);

// The note's phones from the events: those owned by "n{note_id}" and not by
// a gap, in event order.
std::vector<TimedPhonePlan> plan_from_engine_events(std::uint64_t note_id,
                                                    std::span<const PhoneEvent> events);

// The events among which the phones of note `note_id` lie. A note's phones
// all carry its planned start (`note_start`, 100 ns), which rises along a
// voice's events, so a bisection finds them near `note_start` (within 1 ms of
// rounding); the narrow slice is used only when it holds as many of the
// note's phones as they say the note has, else all events are.
std::span<const PhoneEvent> events_near_note(std::span<const PhoneEvent> events, std::uint64_t note_id,
                                             std::int64_t note_start);

// Parses a typed override: "|" and "," and white space separate phones;
// every phone must be one of the override vocabulary. Phones before the
// first vowel are Pre, vowels from there on Anchor, all else Tail (all Tail
// without a vowel). Errors: "empty phoneme override",
// "unsupported phones: {rejected, joined by ", "}".
std::expected<std::vector<TimedPhonePlan>, std::string> parse_phone_override(std::string_view text);

// The note's override when it is not blank (its error turned into an empty
// plan plus the message), else the engine phones of the note (none without
// events).
DisplayPlan display_plan_for_note(const score::Note& note, std::optional<std::span<const PhoneEvent>> events);
DisplayPhones display_phones_for_note(const score::Note& note,
                                      std::optional<std::span<const PhoneEvent>> events);

// Recomputes `start` and `end` of every event from the planned times and the
// score's stored edits, keeping phones 0.5 ms apart and never before 0, and
// the unedited anchors of notes where the plan put them.
void apply_timing_edits(const score::ScoreDocument& score, std::span<PhoneEvent> events);

// Recomputes every `end` from the starts: unmoved neighbours keep their
// planned ends, moved ones are joined to the next start (pauses keep an
// earlier planned end); a moved last phone keeps its planned length, at least
// 0.5 ms. Does nothing for an empty list.
void join_edges(std::span<PhoneEvent> events);

// The proposed boundary offset (ticks) of segment `segment_index` of the note
// limited so that the phone stays 0.5 ms from its neighbours' edited starts.
// The proposal unchanged when no event is that segment of that note.
std::int32_t clamp_timing_offset(const score::ScoreDocument& score, std::span<const PhoneEvent> events,
                                 std::uint64_t note_id, std::uint64_t segment_index, std::int32_t proposed);

} // namespace editor::phoneme
