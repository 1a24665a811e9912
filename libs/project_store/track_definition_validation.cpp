// The check a track definition must pass before anything renders from it.

#include "project_store/track_definition.h"

#include <fmt/format.h>

#include <cmath>

namespace project_store {

namespace {

// The pitch model takes seeds of 24 bits.
constexpr std::uint32_t kMaxPitchSeed = 16777215;

// Finite and within lo..hi inclusive; -0.0 counts as 0.
bool finite_within(float value, float lo, float hi) {
    return std::isfinite(value) && value >= lo && value <= hi;
}

bool tone_shape_valid(const VietnameseToneShape& shape) {
    if (!finite_within(shape.compression, 0.0f, 1.0f) || !finite_within(shape.attack_ms, 0.0f, 2000.0f) ||
        !finite_within(shape.release_ms, 0.0f, 2000.0f) || !finite_within(shape.plateau_ms, 0.0f, 2000.0f)) {
        return false;
    }
    for (float value : shape.easing) {
        if (!finite_within(value, 0.0f, 1.0f)) {
            return false;
        }
    }
    return true;
}

} // namespace

std::expected<void, StoreError> VocalTrackDefinition::validate() const {
    if (pitch_seed > kMaxPitchSeed) {
        return std::unexpected(
            StoreError::invalid(fmt::format("pitch seed {} exceeds {}", pitch_seed, kMaxPitchSeed)));
    }
    if (!finite_within(pitch_influence_amount, 0.0f, 1.0f)) {
        return std::unexpected(StoreError::invalid("pitch_influence_amount must be between 0 and 1"));
    }
    if (!finite_within(vietnamese_tone_weight, 0.0f, 1.0f)) {
        return std::unexpected(StoreError::invalid("vietnamese_tone_weight must be between 0 and 1"));
    }
    if (!tone_shape_valid(vietnamese_tone_shape)) {
        return std::unexpected(StoreError::invalid(
            "Vietnamese tone attack, release, plateau, and easing must be finite and in range"));
    }
    // Checked whether or not the shaping is switched on.
    if (pitch_influence_policy) {
        if (auto checked = pitch_influence_policy->validate(); !checked) {
            return std::unexpected(StoreError::invalid(checked.error().message()));
        }
    }
    if (schema == kTrackDefinitionSchema) {
        if (!engine_score) {
            return std::unexpected(StoreError::invalid("v2 vocal track has no engine score"));
        }
        // The score alone: it is not compared with the phone plan here.
        if (auto checked = engine_score->validate(); !checked) {
            return std::unexpected(StoreError::invalid(checked.error().message()));
        }
    }
    return {};
}

} // namespace project_store
