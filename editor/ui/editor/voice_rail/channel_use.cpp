/*
 * Sorts the channels into used and free ones by applying one rule, has_metadata, to each cast and
 * its note count. The overloads without counts derive the note information from the document and
 * pass it on, so all agree.
 */
#include "editor/ui/editor/voice_rail/channel_use.h"

#include "base/white_space.h"

#include <algorithm>
#include <string_view>

namespace editor::ui::voice_rail {

bool has_metadata(const score::VocalCast& cast, bool has_notes) {
    if (has_notes) {
        return true;
    }
    if (!base::is_blank(cast.cast_id) || !base::is_blank(cast.model_path)) {
        return true;
    }
    if (base::is_blank(cast.name)) {
        return false;
    }
    // Too short to hold the whole prefix, so even "Cast" counts as a chosen name.
    if (cast.name.size() < 5) {
        return true;
    }
    return !std::string_view(cast.name).starts_with("Cast ");
}

bool has_metadata(const score::ScoreDocument& document, std::uint8_t channel) {
    const bool has_notes =
        std::any_of(document.notes.begin(), document.notes.end(),
                    [&](const score::Note& note) { return note.channel.value == channel; });
    return has_metadata(document.cast_for_reading(channel), has_notes);
}

ChannelUse channel_use(const score::ScoreDocument& document,
                       std::span<const std::size_t, score::kChannelCount> notes_per_channel) {
    ChannelUse use;
    for (std::uint8_t c = 0; c < score::kChannelCount; ++c) {
        if (has_metadata(document.cast_for_reading(c), notes_per_channel[c] > 0)) {
            use.list[use.count++] = c;
        } else if (!use.free) {
            // Set once, and channels ascend, so it stays the lowest: with only 0 and 2 in use,
            // free is 1.
            use.free = c;
        }
    }
    return use;
}

ChannelUse channel_use(const score::ScoreDocument& document) {
    std::array<std::size_t, score::kChannelCount> notes{};
    for (const score::Note& note : document.notes) {
        // Keeps notes with a channel past the last from indexing outside the array.
        if (note.channel.value < score::kChannelCount) {
            ++notes[note.channel.value];
        }
    }
    return channel_use(document, notes);
}

} // namespace editor::ui::voice_rail
