/*
 * Turns label times into frame counts, frame boundaries and a label number for each frame. Both
 * mappings round the running total of durations, not each duration, so rounding errors do not pile
 * up along a song. The integer path goes from labels through the geometry to a phrase's frame
 * range; the floating-point path goes from labels to seconds and then to the alignment. Label
 * starts matter only through the durations.
 */
#include "engine/score/frames.h"

#include "base/numeric.h"
#include "base/try_reserve.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace engine::score {

std::expected<FrameGeometry, Error> frame_geometry(std::span<const Label> labels) {
    FrameGeometry geometry;
    const std::size_t count = labels.size() + 1;
    // The size test comes first because at SIZE_MAX labels `count` has wrapped to 0 and reserving
    // it would prove nothing.
    if (labels.size() == SIZE_MAX || !base::try_reserve(geometry.boundaries, count)) {
        return std::unexpected(
            invalid_timing(fmt::format("cannot allocate {} cumulative duration values", count)));
    }
    geometry.boundaries.push_back(0);
    std::int64_t sum = 0;
    for (const Label& label : labels) {
        std::int64_t duration = 0;
        if (__builtin_sub_overflow(label.end, label.start, &duration)) {
            return std::unexpected(arithmetic_overflow("computing frame geometry duration"));
        }
        // Positive durations keep the boundaries from running backwards, which the frame ranges
        // rely on.
        if (duration <= 0) {
            return std::unexpected(invalid_timing("frame geometry requires positive label durations"));
        }
        if (__builtin_add_overflow(sum, duration, &sum)) {
            return std::unexpected(arithmetic_overflow("accumulating frame geometry duration"));
        }
        if (sum < 0) {
            return std::unexpected(invalid_timing("frame geometry is negative"));
        }
        std::int64_t rounded = 0;
        if (__builtin_add_overflow(sum, kFrameTicks / 2, &rounded)) {
            return std::unexpected(arithmetic_overflow("rounding frame ticks"));
        }
        // Three labels of 140,000 units sum to 140,000, 280,000 and 420,000, giving boundaries 0,
        // 1, 3, 4. Rounded one by one they would fill only 3 frames. A label too short to move the
        // rounded sum repeats the boundary before it and covers no frame.
        geometry.boundaries.push_back(static_cast<std::size_t>(rounded) / kFrameTicks);
    }
    geometry.frames = geometry.boundaries.back();
    if (geometry.frames == 0) {
        return std::unexpected(invalid_timing("labels produce no acoustic frames"));
    }
    return geometry;
}

std::expected<FrameGeometry, Error> render_geometry(std::span<const Label> labels, std::string_view what) {
    auto geometry = frame_geometry(labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    if (auto within = check_render_frames(geometry->frames, what); !within) {
        return std::unexpected(std::move(within.error()));
    }
    return geometry;
}

std::expected<void, Error> check_render_frames(std::size_t frames, std::string_view what) {
    // The limit itself is allowed; only a count above it is refused.
    if (frames > kMaxFrames) {
        return std::unexpected(invalid_timing(fmt::format(
            "the {} last {} frames; a render holds at most {} (one hour)", what, frames, kMaxFrames)));
    }
    return {};
}

PhraseFrames phrase_frames(const FrameGeometry& geometry, const Phrase& phrase) {
    // `phrase.start` and `phrase.end` index the boundaries unchecked, so the geometry must cover
    // the labels the phrase was cut from.
    const std::size_t hi = std::min(geometry.frames, geometry.boundaries[phrase.end]);
    const std::size_t first = geometry.boundaries[phrase.start];
    // Capping the start at `hi` keeps `count()` from wrapping below zero when the phrase begins
    // past the end.
    return PhraseFrames{std::min(first, hi), hi};
}

std::expected<std::vector<float>, Error> label_durations(std::span<const Label> labels) {
    std::vector<float> durations;
    durations.reserve(labels.size());
    for (const Label& label : labels) {
        std::int64_t duration = 0;
        // Subtracting as integers keeps the difference exact before it is narrowed. Zero or
        // negative results pass here and are refused by `frame_alignment`.
        if (__builtin_sub_overflow(label.end, label.start, &duration)) {
            return std::unexpected(arithmetic_overflow("computing label duration"));
        }
        durations.push_back(static_cast<float>(static_cast<double>(duration) / 10'000'000.0));
    }
    return durations;
}

std::expected<std::vector<std::int64_t>, Error> frame_alignment(std::span<const float> durations,
                                                                std::optional<std::size_t> frame_count) {
    if (durations.empty()) {
        return std::unexpected(invalid_timing("frame alignment requires positive finite durations"));
    }
    for (float d : durations) {
        if (!std::isfinite(d) || !(d > 0.0f)) {
            return std::unexpected(invalid_timing("frame alignment requires positive finite durations"));
        }
    }

    std::size_t frames = 0;
    if (frame_count) {
        frames = *frame_count;
    } else {
        double total = -0.0;
        for (float d : durations) {
            total += static_cast<double>(d);
        }
        const double quotient = total / 0.01;
        if (!std::isfinite(quotient) || quotient < 0.0) {
            return std::unexpected(invalid_timing("frame geometry is not finite and non-negative"));
        }
        const double rounded = std::floor(quotient + 0.5);
        if (rounded >= 18446744073709551616.0) { // 2^64
            return std::unexpected(arithmetic_overflow("converting frame count"));
        }
        frames = base::saturating_cast<std::size_t>(rounded);
    }
    if (frames == 0) {
        return std::unexpected(invalid_timing("labels produce no acoustic frames"));
    }

    std::vector<std::int64_t> alignment;
    if (!base::try_reserve(alignment, frames)) {
        return std::unexpected(invalid_timing(fmt::format("cannot allocate {} alignment frames", frames)));
    }
    double sum = 0.0;
    for (std::size_t k = 0; k < durations.size(); ++k) {
        sum += static_cast<double>(durations[k]);
        std::size_t end_frame = base::saturating_cast<std::size_t>(std::floor(sum / 0.01 + 0.5));
        // A given frame count may be shorter than the durations; without this cap the loop would
        // write past the requested length.
        end_frame = std::min(end_frame, frames);
        // Durations of 0.014 s three times end at frames 1, 3 and 4, giving 1, 2, 2, 3. A label
        // whose end rounds to the frame already reached adds no entry.
        while (alignment.size() < end_frame) {
            alignment.push_back(static_cast<std::int64_t>(k + 1));
        }
    }
    // A given frame count may also be longer than the durations; the last label then holds the
    // remaining frames, so the result has exactly `frames` entries.
    while (alignment.size() < frames) {
        alignment.push_back(static_cast<std::int64_t>(durations.size()));
    }
    return alignment;
}

} // namespace engine::score
