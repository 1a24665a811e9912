/*
 * Converts a score to its stored text and back through base; reading starts from
 * score_reading_defaults(), so absent optional fields take their values from there.
 */
#include "editor/score/score_text.h"

#include "base/record_io.h"
#include "editor/score/score_records_io.h"

namespace editor::score {

std::expected<std::string, base::ObjectNotationWriteError> to_score_text(const ScoreDocument& score) {
    return base::to_object_notation(score, kScoreTextSettings);
}

std::expected<ScoreDocument, base::ObjectNotationError> read_score_text(std::string_view text) {
    return base::from_object_notation(text, score_reading_defaults());
}

} // namespace editor::score
