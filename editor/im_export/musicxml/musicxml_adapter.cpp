/*
 * Connects the MusicXML reader and writer to the common adapter interface. Importing runs
 * import_musicxml and passes its score and warnings through finish_import; exporting turns the
 * text of score_to_musicxml into bytes. The adapter keeps no state between calls.
 */
#include "editor/im_export/musicxml/musicxml_adapter.h"

#include "editor/im_export/finish_import.h"
#include "editor/im_export/musicxml/musicxml_text.h"

namespace editor::im_export {

namespace {

constexpr const char* kId = "musicxml";
constexpr const char* kLabel = "MusicXML";

} // namespace

std::string MusicXmlAdapter::id() const {
    return kId;
}

std::optional<ProbeResult> MusicXmlAdapter::probe(std::span<const std::uint8_t> bytes,
                                                  const FormatHint& hint) const {
    // A hint for another format is turned down before the cost of decoding the bytes.
    if (hint.kind != FormatHint::Kind::Auto && hint.kind != FormatHint::Kind::MusicXml) {
        return std::nullopt;
    }
    const auto text = decode_musicxml_text(bytes);
    // A plain text search without parsing: either name counts wherever it stands, even outside the
    // root element.
    if (!text || (text->find("score-partwise") == std::string::npos &&
                  text->find("score-timewise") == std::string::npos)) {
        return std::nullopt;
    }
    return ProbeResult{kId, kLabel, 95};
}

std::expected<ImportResult, IoError> MusicXmlAdapter::import_score(std::span<const std::uint8_t> bytes,
                                                                   const ImportOptions& options) const {
    auto imported = import_musicxml(bytes);
    if (!imported) {
        // The importer's error is passed on unchanged, and finish_import does not run.
        return std::unexpected(std::move(imported.error()));
    }
    FinishedImport finished =
        finish_import(std::move(imported->score), std::move(imported->warnings), options, true, true);
    return ImportResult{std::move(finished.score), std::move(finished.warnings), kId, kLabel};
}

std::expected<ExportResult, IoError> MusicXmlAdapter::export_score(const score::ScoreDocument& score,
                                                                   const FormatHint&) const {
    const std::string text = score_to_musicxml(score);
    // The empty braces are the warnings: an export reports none.
    return ExportResult{std::vector<std::uint8_t>(text.begin(), text.end()), {}, kId, kLabel};
}

} // namespace editor::im_export
