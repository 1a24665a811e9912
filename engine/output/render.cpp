/*
 * Guards the joins between inference stages: lengths are compared before data is moved into a
 * result, and a mismatch comes back as an error value. A mel track gets its frame count checked
 * first, and that count is then what the F0 and waveform are held against when the render is
 * assembled. Splicing two F0 tracks keeps the frame count, so its result still fits the same
 * score.
 */
#include "engine/output/render.h"

#include <fmt/format.h>

#include <cmath>

namespace engine::output {

std::expected<MelTrack, Error> MelTrack::create(base::FloatArray values, std::size_t frames) {
    std::size_t expected = 0;
    // A wrapped product could equal a short array's size and pass the check below; 500 frames
    // expect 50,000 values.
    if (__builtin_mul_overflow(frames, kMelBins, &expected)) {
        return std::unexpected(Error{Error::ArithmeticOverflow{"validating complete mel track"}});
    }
    if (auto checked = require_length("melspec", values.size(), expected); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    return MelTrack{std::move(values), frames};
}

std::expected<Render, Error> Render::from_stages(score::Score score, std::vector<float> f0, MelTrack mel,
                                                 WaveformTrack waveform) {
    if (f0.size() != mel.frames || f0.size() != waveform.frames) {
        return std::unexpected(Error{Error::InvalidTiming{"staged artifacts have different frame counts"}});
    }
    return Render{std::move(score), std::move(f0), std::move(mel.values), std::move(waveform.samples)};
}

std::expected<void, Error> require_length(std::string_view stage, std::size_t actual, std::size_t expected) {
    if (actual == expected) {
        return {};
    }
    return std::unexpected(
        Error{Error::OutputShape{stage, fmt::format("{}", expected), fmt::format("{}", actual)}});
}

Error phrase_error(std::size_t phrase_index, std::size_t start, std::size_t end, Error error) {
    // The cause is boxed because an Error cannot contain another Error by value.
    return Error{Error::PhraseRender{phrase_index, start, end, boxed(std::move(error))}};
}

std::expected<std::vector<float>, Error> regenerate_f0_from_cursor(std::span<const float> selected,
                                                                   std::span<const float> predicted,
                                                                   std::size_t cursor_frame) {
    // A cursor equal to the length is allowed and keeps all of `selected`; 0 takes all of
    // `predicted`. The bound keeps the iterator arithmetic below in range.
    if (selected.size() != predicted.size() || cursor_frame > selected.size()) {
        return std::unexpected(Error{Error::InvalidTiming{"F0 regeneration must cover the complete track"}});
    }
    auto complete = [](std::span<const float> track) {
        for (float value : track) {
            // NaN compares false with 0, so the sign test alone would let it through; zero passes.
            if (!std::isfinite(value) || value < 0.0f) {
                return false;
            }
        }
        return true;
    };
    if (!complete(selected) || !complete(predicted)) {
        return std::unexpected(
            Error{Error::InvalidTiming{"F0 regeneration requires complete non-negative tracks"}});
    }
    std::vector<float> combined(selected.begin(),
                                selected.begin() + static_cast<std::ptrdiff_t>(cursor_frame));
    combined.insert(combined.end(), predicted.begin() + static_cast<std::ptrdiff_t>(cursor_frame),
                    predicted.end());
    return combined;
}

} // namespace engine::output
