/*
 * Reads a ScoreDocument from JSON text through the shared record reader, using the score's reading
 * defaults.
 */
#include "editor/score/legacy_json_score.h"

#include "base/record_io.h"
#include "editor/score/score_records_io.h"

namespace editor::score {

std::expected<ScoreDocument, base::JsonError> score_from_json_str(std::string_view text) {
    return base::from_json_text(text, score_reading_defaults());
}

} // namespace editor::score
