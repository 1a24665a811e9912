// Label text: reading full-context label files and timing-label rows, and
// writing timing-label text.
//
// A label line is "start end context": two signed integers in 100 ns units
// and the full-context text, e.g.
//
//   0 850000 xx^xx-sil+s=a/A:xx+xx+xx/B:...
//
// The central phoneme sits between a "-" and the next "+"; the note is the
// first field of the "/E:" group ("/E:C4]..."). Whitespace here is Unicode
// White_Space throughout.
#pragma once

#include "engine/error.h"
#include "engine/score/label.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::score {

// The next whitespace-separated field and the text after it, which starts at
// the whitespace that ends the field. Nothing when only whitespace is left or
// when no whitespace follows the field.
struct TakenField {
    std::string_view field;
    std::string_view rest;
};
std::optional<TakenField> take_field(std::string_view text);

// The word ("_" and Unicode alphanumerics) that ends at the first
// `terminator`; nothing when a non-word character comes first, the word is
// empty or the terminator is missing.
std::optional<std::string_view> word_before(std::string_view text, char32_t terminator);

// The shared-onset slot of a label starting at `start` after `previous` (the
// label read just before it, if any): 0 for a new group, else the previous
// slot plus one. Nothing when the group would hold a ninth label.
std::optional<std::uint8_t> next_onset_slot(const Label* previous, std::int64_t start);
inline constexpr std::string_view kOnsetGroupTooLarge =
    "a shared-onset group contains more than eight phonemes";

// One label line, trimmed and not blank, read at `location` ("{source}:{line}")
// after `previous` (the label read just before it, if any), which decides its
// shared-onset slot.
std::expected<Label, Error> read_label_line(std::string_view line, const std::string& location,
                                            const Label* previous);

// Reads label text into labels, in reading order. `source` names the text in
// error locations ("{source}:{line}", lines counted from 1 including blank
// ones). The first bad line ends the reading.
std::expected<std::vector<Label>, Error> read_label_text(std::string_view text, std::string_view source);

// One row of timing-label text: start and end in 100 ns units.
struct TimingRow {
    std::int64_t start = 0;
    std::int64_t end = 0;
    friend bool operator==(const TimingRow&, const TimingRow&) = default;
};

// Reads timing-label text: per non-blank line a start and an end (further
// tokens ignored), each row with 0 <= start < end. Rows are located as
// "input:{n}", n counting non-blank lines only.
std::expected<std::vector<TimingRow>, Error> read_timing_label_text(std::string_view text);

// Timing-label text of labels: one "{start} {end} {context}\n" per label.
std::expected<std::string, Error> timing_lab_bytes(std::span<const Label> labels);

} // namespace engine::score
