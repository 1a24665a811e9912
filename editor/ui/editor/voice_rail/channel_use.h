// Which voice channels are in use: a channel is in use when it carries a
// note, or when its cast is bound to a voice or has a name of its own.
#pragma once

#include "editor/score/score_document.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace editor::ui::voice_rail {

// True when the channel carries a note; else when `cast` has a cast id or
// model path that is not blank; else false for a blank name, true for a name
// shorter than 5 bytes, and false only for a name that begins with the bytes
// "Cast " (untrimmed, case sensitive: the default names).
bool has_metadata(const score::VocalCast& cast, bool has_notes);
// The same for `channel` of `document` (the first cast for a channel past
// the list), its notes looked for among all notes.
bool has_metadata(const score::ScoreDocument& document, std::uint8_t channel);

// The channels 0..15 in use, ascending, and the lowest one not in use (none
// when all 16 are): fixed for a frame.
struct ChannelUse {
    std::array<std::uint8_t, score::kChannelCount> list{};
    std::size_t count = 0;
    std::optional<std::uint8_t> free;

    std::span<const std::uint8_t> in_use() const { return {list.data(), count}; }
};

// From the number of notes on each channel (counted once per state of the
// document) and the casts: no walk over the notes.
ChannelUse channel_use(const score::ScoreDocument& document,
                       std::span<const std::size_t, score::kChannelCount> notes_per_channel);
// From a count of the notes of `document`.
ChannelUse channel_use(const score::ScoreDocument& document);

} // namespace editor::ui::voice_rail
