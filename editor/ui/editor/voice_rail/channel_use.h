// Which voice channels are in use: a channel is in use when it carries a
// note, or when its cast is bound to a voice or has a name of its own.
#pragma once

#include "editor/score/score_document.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace editor::ui::voice_rail {

// True when a note lies on `channel`; else when the cast (the first one for a
// channel past the list) has a cast id or model path that is not blank; else
// false for a blank name, true for a name shorter than 5 bytes, and false
// only for a name that begins with the bytes "Cast " (untrimmed, case
// sensitive: the default names).
bool has_metadata(const score::ScoreDocument& document, std::uint8_t channel);

// The channels 0..15 in use, ascending.
std::vector<std::uint8_t> channels_in_use(const score::ScoreDocument& document);

// The lowest channel 0..15 not in use; none when all 16 are.
std::optional<std::uint8_t> free_channel(const score::ScoreDocument& document);

} // namespace editor::ui::voice_rail
