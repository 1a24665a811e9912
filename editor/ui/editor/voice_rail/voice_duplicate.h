// Duplicating a voice: its cast and all its notes copied into a free channel,
// which becomes the active voice.
#pragma once

#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"

#include <cstdint>
#include <string>

namespace editor::ui::voice_rail {

// The copy's name: "voice-copy-named" with the trimmed name of `source`, or
// "voice-copy-default" with the source channel + 1 when that name is blank,
// formatted in `language`, else in English, else the message id.
std::string duplicate_name(const score::VocalCast& source, std::uint8_t source_channel,
                           settings::UiLanguage language);

// Copies the cast of `source` (read as for drawing) under `name` into
// `target`, then copies the notes of `source` in document order onto
// `target` with ids taken from `next_id` on (saturating at the largest
// value), re-sorts the notes and makes `target` the active channel.
void duplicate_voice(score::ScoreDocument& document, std::uint8_t source, std::uint8_t target,
                     std::string name);

} // namespace editor::ui::voice_rail
