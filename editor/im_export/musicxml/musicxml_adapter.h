// The built-in MusicXML adapter: import of partwise and timewise documents in
// playback order (repeats, endings and jumps unrolled), each part and voice
// on a voice channel of its own, and export as a MusicXML 3.1 partwise
// document.
#pragma once

#include "editor/im_export/io_adapter.h"
#include "editor/score/score_document.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace editor::im_export {

class MusicXmlAdapter final : public IoAdapter {
public:
    std::string id() const override;
    // ("musicxml", "MusicXML", 95) under Auto or MusicXml for text that
    // decodes and mentions "score-partwise" or "score-timewise".
    std::optional<ProbeResult> probe(std::span<const std::uint8_t> bytes,
                                     const FormatHint& hint) const override;
    // import_musicxml, then finish_import with both MusicXML-only switches.
    std::expected<ImportResult, IoError> import_score(std::span<const std::uint8_t> bytes,
                                                      const ImportOptions& options) const override;
    // score_to_musicxml as UTF-8 bytes; never fails, the hint is not read.
    std::expected<ExportResult, IoError> export_score(const score::ScoreDocument& score,
                                                      const FormatHint& hint) const override;
};

struct MusicXmlImport {
    score::ScoreDocument score;
    std::vector<IoWarning> warnings;
};

// Decodes, unrolls and reads the notes of a MusicXML file; the import options
// play no part here. Every failure is IoError::Failed.
std::expected<MusicXmlImport, IoError> import_musicxml(std::span<const std::uint8_t> bytes);

// The MusicXML 3.1 partwise text of a score: one part "Voice" holding every
// note in (start, channel, pitch, id) order, split at barlines into tied
// pieces, with rests in the gaps.
std::string score_to_musicxml(const score::ScoreDocument& score);

} // namespace editor::im_export
