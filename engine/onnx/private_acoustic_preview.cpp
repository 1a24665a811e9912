/*
 * Builds the preview by running the three records through the same score type the engine uses,
 * re-timing that score, and pairing its labels with the engine rows by index. The first failing
 * step returns its error, and rows are built only after all checks pass.
 */
#include "engine/onnx/private_acoustic_preview.h"

#include "engine/score/phone_set.h"
#include "engine/score/score.h"

#include <fmt/format.h>

namespace engine::onnx {

std::expected<std::vector<PrivateAcousticPreviewRow>, Error> private_acoustic_preview(
    const language_protocol::EngineScore& engine_score, const language_protocol::PhonePlan& phone_plan,
    const language_protocol::AuthoredTrack& authored_track, std::string_view timing_lab) {
    auto score = score::Score::from_structured(engine_score, phone_plan, authored_track);
    if (!score) {
        return std::unexpected(std::move(score.error()));
    }
    auto timed = score->with_timing_lab(timing_lab);
    if (!timed) {
        return std::unexpected(std::move(timed.error()));
    }
    // A structured score keeps its records; the timed one is built from it.
    const std::vector<language_protocol::EngineRow>& rows = timed->structured()->engine_score.rows;
    const std::vector<score::Label>& labels = timed->labels();
    // The loop below reads both lists with one index, so a difference in length would attach
    // source ids to the wrong labels or read past the rows.
    if (labels.size() != rows.size()) {
        return std::unexpected(Error{Error::InvalidTiming{fmt::format(
            "private acoustic preview has {} labels but {} source ids", labels.size(), rows.size())}});
    }
    std::vector<PrivateAcousticPreviewRow> preview;
    preview.reserve(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const score::Label& label = labels[i];
        // The texts are copied into the row, because both scores are local and end with this call.
        preview.push_back({.note = label.note_midi(),
                           .phoneme = std::string(score::PHONE_SET[label.phoneme]),
                           .source_phone_id = rows[i].sourcePhoneId,
                           .start = label.start,
                           .end = label.end});
    }
    return preview;
}

} // namespace engine::onnx
