#include "editor/ui/editor/voice_rail/channel_use.h"

#include "base/white_space.h"

#include <algorithm>
#include <string_view>

namespace editor::ui::voice_rail {

bool has_metadata(const score::ScoreDocument& document, std::uint8_t channel) {
    const bool has_notes =
        std::any_of(document.notes.begin(), document.notes.end(),
                    [&](const score::Note& note) { return note.channel.value == channel; });
    if (has_notes) {
        return true;
    }
    const score::VocalCast& cast = document.cast_for_reading(channel);
    if (!base::is_blank(cast.cast_id) || !base::is_blank(cast.model_path)) {
        return true;
    }
    if (base::is_blank(cast.name)) {
        return false;
    }
    if (cast.name.size() < 5) {
        return true;
    }
    return !std::string_view(cast.name).starts_with("Cast ");
}

std::vector<std::uint8_t> channels_in_use(const score::ScoreDocument& document) {
    std::vector<std::uint8_t> channels;
    for (std::uint8_t c = 0; c < score::kChannelCount; ++c) {
        if (has_metadata(document, c)) {
            channels.push_back(c);
        }
    }
    return channels;
}

std::optional<std::uint8_t> free_channel(const score::ScoreDocument& document) {
    for (std::uint8_t c = 0; c < score::kChannelCount; ++c) {
        if (!has_metadata(document, c)) {
            return c;
        }
    }
    return std::nullopt;
}

} // namespace editor::ui::voice_rail
