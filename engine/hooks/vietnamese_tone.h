// The Vietnamese tone step: bends the predicted F0 toward the tone targets
// that the language package writes into the full-context label text.
//
// Labels are grouped into tone groups (a syllable's labels of one tone); in
// each group a target curve in cents runs through one anchor per label (its
// centre frame and tone target), eased between anchors, and is shaped by an
// attack, release and plateau envelope. The group's mean offset is removed,
// the peak limited to 120 cents, and the F0 moved toward the result by the
// shape's compression. Works on plain label scores and structured scores.
#pragma once

#include "engine/hooks/hook.h"

#include "project_store/vietnamese_tone_shape.h"

#include <optional>
#include <string_view>

namespace engine::hooks {

// The tone fields of one label's context text.
struct LabelTone {
    std::uint8_t tone = 0;           // 0..5, after "@VIE|" or "@VIE&"
    std::uint8_t syllable_start = 0; // 1 opens a tone group
    float tone_target = 0.0f;        // cents, |value| <= 120
    friend bool operator==(const LabelTone&, const LabelTone&) = default;
};

// The tone fields of `context`; nothing when any of them is missing or
// garbled (the label then takes no part in tone groups).
std::optional<LabelTone> parse_label_tone(std::string_view context);

// How a tone group of `length` frames is weighted: its first `shaped` frames
// carry weight, the final frames (the plateau, at most `plateau_frames`) get
// weight 0. Within the shaped part the first `attack` frames rise and the
// last `release` frames fall; when both do not fit they share it in
// proportion.
struct ToneEnvelope {
    std::size_t shaped = 0;
    std::size_t attack = 0;
    std::size_t release = 0;
    friend bool operator==(const ToneEnvelope&, const ToneEnvelope&) = default;
};

ToneEnvelope tone_envelope(std::size_t length, std::size_t attack_frames, std::size_t release_frames,
                           std::size_t plateau_frames);

class VietnameseTonePlugin final : public Plugin {
public:
    // `shape` must hold values in range and `weight` lie in (epsilon, 1]:
    // PluginRuntime's resolution checks both.
    VietnameseTonePlugin(project_store::VietnameseToneShape shape, float weight)
        : shape_(shape), weight_(weight) {}

    std::string_view id() const override { return "vietnamese-tonal"; }
    std::int32_t order() const override { return 30; }
    // "weight=100.00% compression=100.00% attack=80ms release=120ms
    // plateau=80ms cubic-bezier(0.00,0.00,0.58,1.00)"
    std::string configuration() const override;
    // "attackMs", "compression", "easing", "plateauMs", "releaseMs", "weight".
    CacheConfig cache_config() const override;
    // Returns the number of frames changed by more than epsilon.
    std::expected<std::size_t, Error> post_pitch(const PostPitchInputs& inputs,
                                                 std::span<float> f0) const override;

    const project_store::VietnameseToneShape& shape() const { return shape_; }
    float weight() const { return weight_; }

private:
    project_store::VietnameseToneShape shape_;
    float weight_;
};

} // namespace engine::hooks
