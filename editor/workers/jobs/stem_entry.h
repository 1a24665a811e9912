// One track's audio as a bake hands it to playback and to the stem export.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editor::workers::result {

// Samples interleaved when there is more than one channel; voices start at
// frame 0, references at their offset.
struct StemEntry {
    std::string track_id;
    std::shared_ptr<const std::vector<float>> samples;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 0;
    std::int64_t start_frame = 0;
    // The stored audio row the samples were read from ("" for none): row ids
    // name their content, so a stem whose row id is unchanged is the same.
    std::string artifact_id{};
};

} // namespace editor::workers::result
