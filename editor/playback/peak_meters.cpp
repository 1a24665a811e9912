/*
 * Builds a fresh meter record in which the cell at each index belongs to the id at that index.
 */
#include "editor/playback/peak_meters.h"

namespace editor::playback {

std::shared_ptr<const PeakMeters> make_peak_meters(const std::vector<std::string>& ids) {
    // The vector gets its full size at once because its elements hold atomics, which cannot be
    // copied or moved as a growing vector requires.
    auto others = std::make_shared<std::vector<TrackPeak>>(ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        (*others)[i].id = ids[i];
    }
    auto meters = std::make_shared<PeakMeters>();
    meters->others = std::move(others);
    return meters;
}

} // namespace editor::playback
