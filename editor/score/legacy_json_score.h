// Legacy JSON score files ("*.velmora.json"): read, never written.
//
// The same records, field names and defaults as the score text; each record
// is an object (fields by name, in any order, unknown keys skipped at any
// depth) or an array of its fields in declaration order. Errors carry the
// reader's exact message and a byte position: "{message} at line {l} column
// {c}".
#pragma once

#include "base/json_reader.h"
#include "editor/score/score_document.h"

#include <expected>
#include <string_view>

namespace editor::score {

// Reads exactly one ScoreDocument from the whole text, nothing but JSON
// white space around it. The document exactly as read (not normalised).
std::expected<ScoreDocument, base::JsonError> score_from_json_str(std::string_view text);

} // namespace editor::score
