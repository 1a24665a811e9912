/*
 * Decides which loaded tracks are audible under a mix and which meter cell each one reports to,
 * matching ids and solo states once per snapshot.
 */
#include "editor/playback/prepared_track.h"

#include <algorithm>
#include <string_view>

namespace editor::playback {

MeterSlot meter_slot(std::string_view id, std::size_t index) {
    constexpr std::string_view kPrefix = "voice-";
    if (id.starts_with(kPrefix)) {
        std::string_view digits = id.substr(kPrefix.size());
        bool all_digits = std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
        // At most two digits are read, so `n` cannot overflow, and a leading zero is accepted:
        // "voice-07" gives 7 and so Voice 6, while "voice-", "voice-0" and "voice-17" end as
        // Other.
        if (all_digits && (digits.size() == 1 || digits.size() == 2)) {
            unsigned n = 0;
            for (char c : digits) {
                n = n * 10 + static_cast<unsigned>(c - '0');
            }
            if (n >= 1 && n <= 16) {
                return {MeterSlot::Kind::Voice, n - 1};
            }
        }
    }
    return {MeterSlot::Kind::Other, index};
}

std::shared_ptr<const std::vector<PreparedTrack>> prepare_tracks(std::span<const TrackBuffer> buffers,
                                                                 const MixParams& mix) {
    const std::vector<TrackMix>& entries = *mix.tracks;
    // An entry both soloed and muted does not count, so it cannot silence the rest.
    const bool any_solo = std::ranges::any_of(entries, [](const TrackMix& e) { return e.solo && !e.mute; });
    auto prepared = std::make_shared<std::vector<PreparedTrack>>();
    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const TrackBuffer& buffer = buffers[i];
        auto entry = std::ranges::find(entries, buffer.id, &TrackMix::id);
        if (entry == entries.end() || entry->mute || (any_solo && !entry->solo)) {
            continue;
        }
        // `i` is the index in the loaded list, not in `prepared`, so leaving a track out does not
        // shift the meter cells of the others.
        prepared->push_back(PreparedTrack{meter_slot(buffer.id, i), buffer.samples, buffer.start_frame,
                                          entry->left_gain, entry->right_gain, buffer.channels});
    }
    return prepared;
}

} // namespace editor::playback
