/*
 * Pulls the voiced frames of anchor phones towards the score F0 and adds a contour chosen by tone.
 * `post_pitch` first gets a score value per frame from `frame_score_f0`, then groups neighbouring
 * frames of one owner and tone into runs and shortens a run where another note sounds. Within a
 * run, attack and release weights from `bezier_height` fade the shift, which is limited to 120
 * cents either way. The failing checks precede the first write, so an error leaves `f0` unchanged.
 */
#include "engine/hooks/pitch_influence.h"

#include "engine/hooks/cubic_bezier.h"

#include "base/numeric.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace engine::hooks {

using language_protocol::PhoneRole;
using language_protocol::PitchInfluenceContour;

std::string PitchInfluencePlugin::configuration() const {
    return fmt::format("policy={}@{} amount={:.3f}", policy_.id, policy_.version, amount_);
}

CacheConfig PitchInfluencePlugin::cache_config() const {
    CacheConfig config;
    const double amount = amount_;
    // JSON has no infinity or NaN, so such an amount is stored as null.
    config["amount"] = std::isfinite(amount) ? nlohmann::json(amount) : nlohmann::json(nullptr);
    config["policyId"] = nlohmann::json(policy_.id);
    config["policyVersion"] = nlohmann::json(policy_.version);
    return config;
}

namespace pitch_influence {

// A supplied track must have exactly `frames` values. A derived one has a value per alignment
// entry instead, and one entry outside the score rows fails the whole call. `post_pitch` reads the
// result only at frames `anchor_row` accepted, which lie inside the alignment.
std::expected<std::vector<float>, Error> frame_score_f0(const PostPitchInputs& inputs, std::size_t frames) {
    if (inputs.frame_score_f0) {
        if (inputs.frame_score_f0->size() != frames) {
            return std::unexpected(
                invalid_timing("pitch influence score F0 does not match the inference geometry"));
        }
        return std::vector<float>(inputs.frame_score_f0->begin(), inputs.frame_score_f0->end());
    }
    std::vector<float> values;
    values.reserve(inputs.alignment.size());
    for (const std::int64_t k : inputs.alignment) {
        if (k <= 0) {
            return std::unexpected(invalid_timing(fmt::format("pitch influence alignment contains {}", k)));
        }
        if (static_cast<std::uint64_t>(k) > inputs.score_f0.size()) {
            return std::unexpected(invalid_timing(fmt::format(
                "pitch influence alignment {} exceeds {} score rows", k, inputs.score_f0.size())));
        }
        values.push_back(inputs.score_f0[static_cast<std::size_t>(k - 1)]);
    }
    return values;
}

} // namespace pitch_influence

namespace {

// The contour's value at position x, linear between its points.
float contour_value(const PitchInfluenceContour& contour, float x) {
    // Relies on ascending positions. Points (0, -1) and (1, 1) give -0.5 at x = 0.25. The clamp
    // holds the first value before the first point, the last value is held after the last one, and
    // an empty contour gives 0. The epsilon avoids dividing by zero where two points coincide.
    const auto& points = contour.points;
    for (std::size_t j = 1; j < points.size(); ++j) {
        if (points[j].position >= x) {
            const auto& a = points[j - 1];
            const auto& b = points[j];
            const float t =
                std::clamp((x - a.position) / std::max(b.position - a.position, kF0Epsilon), 0.0f, 1.0f);
            return a.value + (b.value - a.value) * t;
        }
    }
    return points.empty() ? 0.0f : points.back().value;
}

} // namespace

std::expected<std::size_t, Error> PitchInfluencePlugin::post_pitch(const PostPitchInputs& inputs,
                                                                   std::span<float> f0) const {
    // Without both inputs the step reports 0 affected frames rather than an error.
    if (!inputs.rows || !inputs.frame_notes) {
        return 0; // a plain label score
    }
    const std::size_t n = f0.size();
    const std::span<const score::AcousticRow> rows = *inputs.rows;
    const std::span<const std::optional<std::string>> notes = *inputs.frame_notes;
    if (notes.size() != n || rows.size() != inputs.labels.size()) {
        return std::unexpected(
            invalid_timing("pitch influence metadata does not match the inference geometry"));
    }
    auto score = pitch_influence::frame_score_f0(inputs, n);
    if (!score) {
        return std::unexpected(std::move(score.error()));
    }
    if (n == 0) {
        return 0;
    }

    const auto& envelope = policy_.envelope;
    const std::size_t attack_frames = ms_to_frames(envelope.attackMs);
    const std::size_t release_frames = ms_to_frames(envelope.releaseMs);
    const std::size_t plateau_frames = ms_to_frames(envelope.plateauMs);
    // `ms_to_frames` can return the largest count for huge settings, and a plain sum would wrap
    // round to a small one.
    const std::size_t hold_frames = base::saturating_add(attack_frames, plateau_frames);
    // At least 1 because it is a divisor below; a cut run thus fades on its last frame even when
    // the release is 0.
    const std::size_t cut_release_frames = std::max<std::size_t>(release_frames, 1);
    const float y1 = envelope.easing[1];
    const float y2 = envelope.easing[3];
    auto ease = [&](float u) { return bezier_height(u, y1, y2); };

    // The anchor row of frame i, or null when the frame is not eligible.
    auto anchor_row = [&](std::size_t i) -> const score::AcousticRow* {
        // Also ends a run at an unvoiced frame, since the run loop stops at the first null.
        if (i >= inputs.alignment.size() || !is_voiced(f0[i])) {
            return nullptr;
        }
        const std::int64_t k = inputs.alignment[i];
        if (k < 1 || static_cast<std::uint64_t>(k) > rows.size()) {
            return nullptr;
        }
        const score::AcousticRow& row = rows[static_cast<std::size_t>(k - 1)];
        if (row.role != PhoneRole::Anchor || row.tone < 0 || row.tone > 255) {
            return nullptr;
        }
        return &row;
    };

    std::size_t changed = 0;
    std::size_t i = 0;
    while (i < n) {
        const score::AcousticRow* row = anchor_row(i);
        if (row == nullptr) {
            ++i;
            continue;
        }
        // The owner run: consecutive eligible frames of the same owner and tone.
        const std::size_t s = i;
        std::size_t e = s + 1;
        while (e < n) {
            const score::AcousticRow* next = anchor_row(e);
            if (next == nullptr || next->owner_id != row->owner_id || next->tone != row->tone) {
                break;
            }
            ++e;
        }
        // A frame sounding another authored note cuts the run there.
        std::size_t end = e;
        // Frames without a note do not cut. If the very first frame sounds another note, the
        // length is 0 and the run is left alone.
        for (std::size_t q = s; q < e; ++q) {
            if (notes[q] && *notes[q] != row->owner_id) {
                end = q;
                break;
            }
        }
        const std::size_t length = end - s;
        const bool cut = end < e;
        const PitchInfluenceContour* contour = nullptr;
        // The first contour listed for the tone wins; a tone with none leaves the run as it is.
        for (const auto& candidate : policy_.contours) {
            if (candidate.tone == row->tone) {
                contour = &candidate;
                break;
            }
        }
        if (length > 0 && contour != nullptr) {
            const float x_scale = static_cast<float>(std::max<std::size_t>(length - 1, 1));
            // The release covers the last frames but may not begin before attack and plateau are
            // over. With a release of 10 and a hold of 12, a run of 30 starts it at 20, a run of
            // 15 at 12 instead of 5.
            const std::size_t release_start =
                std::max(length > release_frames ? length - release_frames : 0, hold_frames);
            for (std::size_t idx = 0; idx < length; ++idx) {
                const std::size_t t = s + idx;
                const float f = f0[t];
                const float target = (*score)[t];
                if (!is_voiced(f) || !is_voiced(target)) {
                    continue;
                }
                const float x = static_cast<float>(idx) / x_scale;
                const float v = contour_value(*contour, x);
                // Counting from idx + 1 gives the first frame some progress already: an attack of
                // 4 frames eases 0.25, 0.5, 0.75 and 1.
                const float attack =
                    attack_frames > 0
                        ? ease(
                              std::min(static_cast<float>(idx + 1) / static_cast<float>(attack_frames), 1.0f))
                        : 1.0f;
                float release = 1.0f;
                if (release_frames > 0 && idx >= release_start) {
                    // Progress reaches 0 on the last frame of the run.
                    release = ease(std::min(
                        static_cast<float>(length - idx - 1) / static_cast<float>(release_frames), 1.0f));
                }
                // Where the ramps overlap the lower weight counts, not their product.
                float g = std::fmin(attack, release);
                if (std::isnan(g)) {
                    g = attack;
                }
                g = std::fmin(g, 1.0f);
                // A cut run gets a second fade on top: over 3 frames its progress is 2/3, 1/3 and
                // 0.
                if (cut && length - idx <= cut_release_frames) {
                    g = g * ease(std::min(static_cast<float>(length - 1 - idx) /
                                              static_cast<float>(cut_release_frames),
                                          1.0f));
                }
                // The distance to the score in cents, scaled down: a target 100 cents above with
                // compression 0.5 and amount 1 pulls by 50.
                const float pull = 1200.0f * std::log2(target / f) * policy_.compression * amount_;
                const float shape = 120.0f * v * amount_;
                // The limit applies after the weight, so a sum of 300 at weight 0.5 gives 150 and
                // ends at 120.
                const float delta = std::clamp((pull + shape) * g, -120.0f, 120.0f);
                // The 40 Hz floor keeps a reshaped frame voiced for later steps.
                const float shifted = std::clamp(f * std::exp2(delta / 1200.0f), 40.0f, 2000.0f);
                // Comparing bits counts only frames whose stored value really differs.
                if (std::bit_cast<std::uint32_t>(shifted) != std::bit_cast<std::uint32_t>(f)) {
                    f0[t] = shifted;
                    ++changed;
                }
            }
        }
        // Continues after the whole owner run, not at the cut; otherwise the frames behind the cut
        // could begin a run of their own.
        i = e;
    }
    return changed;
}

} // namespace engine::hooks
