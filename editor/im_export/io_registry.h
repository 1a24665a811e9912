// The ordered list of score format adapters that imports and exports go
// through: probing by confidence, dispatch by format hint.
//
// A registry is built for one job and used on that job's thread. Order is the
// tie-break of probe and the search order of import and export.
#pragma once

#include "editor/im_export/io_adapter.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace editor::im_export {

// Whether an adapter with this id answers the hint: Auto and Midi name
// "midi", MusicXml names "musicxml", Plugin names its own text (byte for byte).
bool matches_hint(std::string_view id, const FormatHint& hint);

class IoRegistry {
public:
    // MidiAdapter, then MusicXmlAdapter.
    static IoRegistry with_builtins();

    // Drops any adapter with the same id, then appends this one at the end.
    void register_adapter(std::shared_ptr<const IoAdapter> adapter);

    // The answers of every adapter, best confidence first; equal confidences
    // keep registry order.
    std::vector<ProbeResult> probe(std::span<const std::uint8_t> bytes, const FormatHint& hint) const;

    // Dispatches by the options' hint; Auto detects among the adapters that
    // answer an Auto probe (never a plug-in). The adapter's result is
    // returned unchanged.
    std::expected<ImportResult, IoError> import_score(std::span<const std::uint8_t> bytes,
                                                      const ImportOptions& options) const;

    // The first adapter matching the hint writes the score (Auto writes MIDI).
    std::expected<ExportResult, IoError> export_score(const score::ScoreDocument& score,
                                                      const FormatHint& hint) const;

    const std::vector<std::shared_ptr<const IoAdapter>>& adapters() const { return adapters_; }

private:
    const IoAdapter* first_with_id(std::string_view id) const;
    const IoAdapter* first_matching(const FormatHint& hint) const;

    std::vector<std::shared_ptr<const IoAdapter>> adapters_;
};

} // namespace editor::im_export
