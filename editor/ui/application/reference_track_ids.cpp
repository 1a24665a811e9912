/*
 * Walks the cast list by index, stopping at its end or after 16 channels, and turns index 0 into
 * "voice-1".
 */
#include "editor/ui/application/reference_track_ids.h"

#include <fmt/format.h>

namespace editor {

std::vector<std::string> reference_track_ids_for(const score::ScoreDocument& document) {
    std::vector<std::string> ids;
    for (std::size_t channel = 0; channel < document.casts.size() && channel < 16; ++channel) {
        if (document.casts[channel].is_reference_audio()) {
            ids.push_back(fmt::format("voice-{}", channel + 1));
        }
    }
    return ids;
}

} // namespace editor
