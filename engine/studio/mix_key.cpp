/*
 * Hashes the ordered track list with each track's stem key and mix settings, so a change to one of
 * them gives another key.
 */
#include "engine/studio/mix_key.h"

#include "engine/studio/stage_keys.h"

#include "base/numeric.h"

#include <vector>

namespace engine::studio {

std::string mix_key(std::span<const MixKeyTrack> tracks) {
    // The float texts are owned here; the parts borrow them.
    std::vector<std::string> numbers;
    numbers.reserve(tracks.size() * 2);
    for (const MixKeyTrack& track : tracks) {
        numbers.push_back(base::shortest_fixed_text(track.gain));
        numbers.push_back(base::shortest_fixed_text(track.pan));
    }
    std::vector<std::string_view> parts{"mix"};
    parts.reserve(1 + tracks.size() * 6);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const MixKeyTrack& track = tracks[i];
        // `numbers` is complete by now, so the views stay valid. Track 1 reads entries 2 and 3,
        // and two tracks make 13 parts.
        parts.insert(parts.end(), {track.track_id, track.stem_key, numbers[2 * i], numbers[2 * i + 1],
                                   track.mute ? "true" : "false", track.solo ? "true" : "false"});
    }
    return hash_parts(parts);
}

} // namespace engine::studio
