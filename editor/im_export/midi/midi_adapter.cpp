/*
 * Connects MIDI reading and writing to the adapter interface the registry dispatches through. The
 * probe looks only at the hint and the first four bytes, so a damaged file can be claimed here and
 * still fail on import. Both directions hand the work to free functions and wrap an error text in
 * an IoError; no state is kept between calls.
 */
#include "editor/im_export/midi/midi_adapter.h"

#include "editor/im_export/finish_import.h"

namespace editor::im_export {

namespace {

// Shared by id(), the probe and both results; matches_hint looks for exactly this text under Auto
// and Midi, so another value would break dispatch.
constexpr const char* kId = "midi";
constexpr const char* kLabel = "MIDI";

} // namespace

std::string MidiAdapter::id() const {
    return kId;
}

std::optional<ProbeResult> MidiAdapter::probe(std::span<const std::uint8_t> bytes,
                                              const FormatHint& hint) const {
    if (hint.kind != FormatHint::Kind::Auto && hint.kind != FormatHint::Kind::Midi) {
        return std::nullopt;
    }
    // The size test comes first so that shorter input, even empty, is never indexed.
    if (bytes.size() < 4 || bytes[0] != 'M' || bytes[1] != 'T' || bytes[2] != 'h' || bytes[3] != 'd') {
        return std::nullopt;
    }
    return ProbeResult{kId, kLabel, 100};
}

std::expected<ImportResult, IoError> MidiAdapter::import_score(std::span<const std::uint8_t> bytes,
                                                               const ImportOptions& options) const {
    auto score = import_midi_with_auto_slur(bytes, false);
    if (!score) {
        return std::unexpected(IoError::failed(std::move(score.error())));
    }
    FinishedImport finished = finish_import(std::move(*score), {}, options, false, false);
    return ImportResult{std::move(finished.score), std::move(finished.warnings), kId, kLabel};
}

std::expected<ExportResult, IoError> MidiAdapter::export_score(const score::ScoreDocument& score,
                                                               const FormatHint&) const {
    auto bytes = export_midi(score);
    if (!bytes) {
        return std::unexpected(IoError::failed(std::move(bytes.error())));
    }
    return ExportResult{std::move(*bytes), {}, kId, kLabel};
}

} // namespace editor::im_export
