// The post-pitch step interface.
//
// After the pitch model has predicted the F0 of a phrase, the engine reshapes
// it with an ordered chain of steps (chain.h) before the mel stage. Every step
// implements `Plugin`; `PostPitchInputs` is what a step may read about the
// phrase. The built-in steps are pitch influence (order 20), Vietnamese tone
// (order 30) and pitch expression (order 40).
//
// F0 values are 32-bit floats in Hz, one per 10 ms frame. A value below 40 Hz
// or not finite is unvoiced and is never reshaped.
#pragma once

#include "engine/error.h"
#include "engine/score/acoustic_rows.h"
#include "engine/score/label.h"

#include "plugin_protocol/cache_key.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace engine::hooks {

// What a step reads about one phrase; views of data the caller owns.
struct PostPitchInputs {
    // The phrase's acoustic labels, in order.
    std::span<const score::Label> labels{};
    // The score (note) F0 in Hz of each label.
    std::span<const float> score_f0{};
    // Per F0 frame, the 1-based number of the label covering it; 0 or
    // negative: none.
    std::span<const std::int64_t> alignment{};
    // Per F0 frame, the score F0; when absent a step derives it from
    // `alignment` and `score_f0`.
    std::optional<std::span<const float>> frame_score_f0{};
    // One acoustic row per label; structured scores only.
    std::optional<std::span<const score::AcousticRow>> rows{};
    // Per F0 frame, the authored note sounding in it, if any.
    std::optional<std::span<const std::optional<std::string>>> frame_notes{};
};

// The settings of a step that must invalidate a cached F0.
using CacheConfig = plugin_protocol::PluginCacheConfig;

// The smallest 32-bit float step above 1, 2^-23: the steps' threshold for
// "zero" and "equal".
inline constexpr float kF0Epsilon = 1.1920929e-07f;

// One post-pitch step. Everything but `post_pitch` describes the step for
// ordering, logs and cache keys, and depends only on the step's own settings.
class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string_view id() const = 0;
    virtual std::string_view version() const { return "1.0.0"; }
    // Chain position: lower runs first.
    virtual std::int32_t order() const = 0;
    virtual std::string_view name() const { return id(); }
    virtual std::string_view kind() const { return "native"; }
    // A one-line description for logs.
    virtual std::string configuration() const = 0;
    virtual CacheConfig cache_config() const = 0;
    // Reshapes `f0` in place and returns the number of frames it affected.
    // A failure leaves `f0` unchanged. Never changes the step.
    virtual std::expected<std::size_t, Error> post_pitch(const PostPitchInputs& inputs,
                                                         std::span<float> f0) const = 0;
};

// Whether an F0 value is voiced: finite and at least 40 Hz.
inline bool is_voiced(float hz) {
    return std::isfinite(hz) && hz >= 40.0f;
}

// Milliseconds to 10 ms frames: divided by 10, rounded half away from zero;
// negatives and NaN give 0, huge values saturate.
std::size_t ms_to_frames(float ms);

} // namespace engine::hooks
