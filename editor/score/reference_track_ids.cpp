/*
 * Builds track id strings from the document without changing it. Both functions walk channels
 * upward, so the ids come out in channel order.
 */
#include "editor/score/reference_track_ids.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace editor {

std::vector<std::string> reference_track_ids_for(const score::ScoreDocument& document) {
    std::vector<std::string> ids;
    // Casts past the sixteenth are ignored.
    for (std::size_t channel = 0; channel < document.casts.size() && channel < 16; ++channel) {
        if (document.casts[channel].is_reference_audio()) {
            ids.push_back(fmt::format("voice-{}", channel + 1));
        }
    }
    return ids;
}

std::vector<std::string> audition_track_ids_for(const score::ScoreDocument& document) {
    std::array<bool, 16> heard{};
    for (const score::Note& note : document.notes) {
        // A channel above 15 counts as 15, so 20 marks "voice-16" and the index stays inside the
        // array.
        heard[std::min<std::size_t>(note.channel.value, 15)] = true;
    }
    std::vector<std::string> ids;
    for (std::size_t channel = 0; channel < heard.size(); ++channel) {
        // The size check must precede the cast lookup, because the list may hold fewer than 16.
        if (heard[channel] ||
            (channel < document.casts.size() && document.casts[channel].is_reference_audio())) {
            ids.push_back(fmt::format("voice-{}", channel + 1));
        }
    }
    return ids;
}

} // namespace editor
