// Legacy score files in JSON, read and repaired the way opening one does; the
// repaired score must write as score text that reads back.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/score/legacy_json_score.h"
#include "editor/score/score_load.h"
#include "editor/score/score_text.h"

int fuzz_legacy_json_score(const std::uint8_t* data, std::size_t size) {
    auto score = editor::score::score_from_json_str(fuzz::as_text(data, size));
    if (!score) {
        return 0;
    }
    editor::score::normalize_loaded(*score);
    auto text = editor::score::to_score_text(*score);
    if (text) {
        fuzz::require(editor::score::read_score_text(*text).has_value(),
                      "a legacy score reads back as score text");
    }
    return 0;
}
