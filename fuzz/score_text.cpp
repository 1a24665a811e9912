// Score files in object-notation text, read and repaired the way opening a
// legacy score file does. A score that reads must write, read back, and write
// to the same text again.
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_targets.h"

#include "editor/score/score_load.h"
#include "editor/score/score_text.h"

int fuzz_score_text(const std::uint8_t* data, std::size_t size) {
    auto score = editor::score::read_score_text(fuzz::as_text(data, size));
    if (!score) {
        return 0;
    }
    editor::score::normalize_loaded(*score);
    auto text = editor::score::to_score_text(*score);
    if (!text) {
        return 0;
    }
    auto again = editor::score::read_score_text(*text);
    fuzz::require(again.has_value(), "written score text reads back");
    auto text_again = editor::score::to_score_text(*again);
    fuzz::require(text_again.has_value() && *text_again == *text, "a score text round trip is stable");
    return 0;
}
