// The built-in Standard MIDI File adapter: import into a new score (tempo map,
// meter, notes, lyrics, snapped gaps) and export as a format-0 file.
#pragma once

#include "editor/im_export/io_adapter.h"
#include "editor/score/score_document.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace editor::im_export {

class MidiAdapter final : public IoAdapter {
public:
    std::string id() const override;
    // ("midi", "MIDI", 100) under Auto or Midi for bytes that begin with "MThd".
    std::optional<ProbeResult> probe(std::span<const std::uint8_t> bytes,
                                     const FormatHint& hint) const override;
    // import_midi_with_auto_slur without slurs, then finish_import.
    std::expected<ImportResult, IoError> import_score(std::span<const std::uint8_t> bytes,
                                                      const ImportOptions& options) const override;
    // A format-0 file; the hint is not read.
    std::expected<ExportResult, IoError> export_score(const score::ScoreDocument& score,
                                                      const FormatHint& hint) const override;
};

// Reads a MIDI file into a new score. Errors: "invalid midi: {}" and
// "malformed midi: {}" with the reader's description, "SMPTE MIDI timing is
// not supported", and "MIDI ticks past 4294967295 are not supported (track
// {})" for the first track, counted from 0, whose events reach past the last
// tick a score holds.
std::expected<score::ScoreDocument, std::string>
import_midi_with_auto_slur(std::span<const std::uint8_t> bytes, bool auto_slur);

// The bytes as UTF-8 text (invalid sequences become U+FFFD); none when empty.
std::optional<std::string> decode_midi_text(std::string_view bytes);

// The first lyric token among the words of a lyric or text event.
std::optional<std::string> normalize_lyric_token(std::string_view bytes);

// A word reduced to the part from its first to its last letter; "-" for a
// continuation mark ("+", "-", em dash, en dash); none without a letter.
std::optional<std::string> clean_word_token(std::string_view word);

// A lyric token with the tick of its event.
using TimedToken = std::pair<std::uint32_t, std::string>;

// A note as the lyric placement sees it.
struct LyricSlot {
    std::uint32_t start_tick = 0;
    std::uint32_t end_tick = 0;
    score::MidiChannel channel;
    std::uint8_t midi = 0;
    score::NoteId id;
};

// Gives each token, in tick order, to the first note without one (notes in
// (start, channel, pitch, id) order) that starts at its tick, else the first
// that starts after it, else the first that sounds at it; tokens no note can
// take are dropped. Sorts `tokens` by tick (stably) and gives for each note
// the position of its token there, or tokens.size() for none.
std::vector<std::size_t> place_lyrics(std::span<const LyricSlot> notes, std::vector<TimedToken>& tokens);

// The format-0 file of a score, or the writer's error text.
std::expected<std::vector<std::uint8_t>, std::string> export_midi(const score::ScoreDocument& score);

} // namespace editor::im_export
