// The score's object-notation text: what a project stores in its score row
// and what legacy "*.velmora.ron" files hold.
//
// Written laid out to depth 8 with type names on every record and
// single-value record, every field present, lists in score order and maps
// in byte order of their keys; the text starts with "ScoreDocument(" and
// ends with ")". Read leniently: fields in any order, optional fields left
// out (taking the defaults of score_records_io.h), unknown fields skipped,
// type names optional, comments and head attributes allowed.
#pragma once

#include "base/object_notation_reader.h"
#include "base/object_notation_writer.h"
#include "editor/score/score_document.h"

#include <expected>
#include <string>
#include <string_view>

namespace editor::score {

// The writer settings of the score text.
inline constexpr base::ObjectNotationSettings kScoreTextSettings{
    .layout = true, .depth_limit = 8, .type_names = true};

// The score's text; fails only when a plug-in parameter value nests so deeply
// that the writer's budget runs out.
std::expected<std::string, base::ObjectNotationWriteError> to_score_text(const ScoreDocument& score);

// The score exactly as read (not normalised), or the first error; its
// text() is "{span}: {message}". No extension is on unless the text's head
// switches one on; the nesting budget is 128.
std::expected<ScoreDocument, base::ObjectNotationError> read_score_text(std::string_view text);

} // namespace editor::score
