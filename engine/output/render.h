// The results of a render and the checks the inference stages share.
//
// A render turns a score into four results of one frame count: the timed
// score, the F0 track (one value per 10 ms frame, Hz), the mel spectrogram
// (100 values per frame) and the waveform (48 kHz mono, 480 samples per
// frame).
#pragma once

#include "base/uninitialised_allocator.h"
#include "engine/error.h"
#include "engine/score/frames.h"
#include "engine/score/score.h"

#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

namespace engine::output {

inline constexpr std::size_t kMelBins = 100;
static_assert(score::kMaxFrames * kMelBins == project_store::kMaxStageArrayValues,
              "an hour of frames is an hour of mel spectrogram");
inline constexpr std::size_t kSamplesPerFrame = 480;

// Mel values, frame-major: exactly `frames` x 100 of them.
struct MelTrack {
    base::FloatArray values;
    std::size_t frames = 0;

    // Checks the value count against the frame count ("melspec" on a
    // mismatch); the values are dropped on failure.
    static std::expected<MelTrack, Error> create(base::FloatArray values, std::size_t frames);
};

// 48 kHz mono samples and the frame count they cover.
struct WaveformTrack {
    std::vector<float> samples;
    std::size_t frames = 0;
};

struct Render {
    score::Score score;
    std::vector<float> f0;
    base::FloatArray mel;
    std::vector<float> waveform;

    // Assembles a render; the F0 length and both tracks' frame counts must
    // agree.
    static std::expected<Render, Error> from_stages(score::Score score, std::vector<float> f0, MelTrack mel,
                                                    WaveformTrack waveform);
};

// Nothing when the lengths agree, else `OutputShape` for the stage.
std::expected<void, Error> require_length(std::string_view stage, std::size_t actual, std::size_t expected);

// A phrase's failure wrapped with the phrase's index and label range.
Error phrase_error(std::size_t phrase_index, std::size_t start, std::size_t end, Error error);

// The selected F0 before the cursor frame, the new prediction from it on.
// Both tracks must be complete: equal lengths, finite and non-negative.
std::expected<std::vector<float>, Error> regenerate_f0_from_cursor(std::span<const float> selected,
                                                                   std::span<const float> predicted,
                                                                   std::size_t cursor_frame);

} // namespace engine::output
