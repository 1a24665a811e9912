/*
 * Answers from the cast that the document gives for reading, leaving the document unchanged.
 */
#include "editor/ui/application/reference_voice.h"

namespace editor::ui {

bool is_reference_voice(const score::ScoreDocument& document, std::uint8_t channel) {
    return document.cast_for_reading(channel).is_reference_audio();
}

} // namespace editor::ui
