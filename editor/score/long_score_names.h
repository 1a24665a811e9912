// The names a score carries, held to kMaxNameBytes (editor/long_names.h)
// where a score enters the editor from outside: a project or score file, an
// import.
#pragma once

#include "editor/score/score_document.h"

#include <cstddef>

namespace editor::score {

// Cuts every name of the score longer than kMaxNameBytes, at a character
// boundary: the document's name and the program it names as its maker; each
// voice's name, cast id, language, language package, fallback languages,
// F0 track and the package ids of its layers and parameters with the keys
// of those parameters; each note's language and dynamic mark. How many were
// cut. Lyrics have bounds of their own (long_lyrics.h); texts that are no
// names (paths, phones, comments) stay as they are.
std::size_t cut_long_score_names(ScoreDocument& score);

} // namespace editor::score
