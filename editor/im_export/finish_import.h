// The step every import through a format adapter ends in: the user's import
// choices applied to the converted score, and the two lyric rules other
// readers reuse.
#pragma once

#include "editor/im_export/io_adapter.h"
#include "editor/score/score_document.h"

#include <optional>
#include <string>
#include <vector>

namespace editor::im_export {

struct FinishedImport {
    score::ScoreDocument score;
    std::vector<IoWarning> warnings;
};

// Applies, in this order: the source channel filter, lyric unrolling ("~" and
// "_" become "-"), melisma slurs, the unvoiced filter, the destination and
// active channel, the cast binding, the language and the language plug-in,
// cuts lyrics too long to keep (score::cut_long_lyrics; the warning
// "long-lyrics-cut" counts them) and names too long to keep
// (score::cut_long_score_names; the warning "long-names-cut"), holds the
// numbers to their ranges (score::bound_loaded_numbers; the warning
// "numbers-out-of-range"), then sorts the notes. The two switches say whether
// the adapter lets `filter_unvoiced` and `unroll_lyrics` take effect. Appends its warnings to
// the adapter's own.
FinishedImport finish_import(score::ScoreDocument score, std::vector<IoWarning> warnings,
                             const ImportOptions& options, bool allow_unvoiced_filter,
                             bool allow_lyric_unroll);

// Whether a lyric carries sung text: present, not blank, not exactly "+" or
// "-" once trimmed, and holding at least one alphabetic character.
bool is_vocal_lyric(const std::optional<std::string>& lyric);

// Marks melisma runs: a note with a lyric followed, on its channel, by notes
// without one (absent, empty, "+" or "-") that each start at most one tick
// after the previous note's end. The head gets Start, the last continuation
// Stop, the others none; continuations without a lyric get "-".
void infer_melisma_slurs(score::ScoreDocument& score);

} // namespace editor::im_export
