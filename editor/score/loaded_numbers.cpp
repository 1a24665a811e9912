/*
 * Brings numbers of a loaded score into their ranges, in place, and returns how many changes were
 * made. bound_loaded_numbers goes through the tempo, the casts and the notes, and the helpers pass
 * their counts up to it as sums. Most fields go through hold_in_range with their limits and a
 * fallback; the tempo, the pitch seed and the plugin values have rules of their own.
 */
#include "editor/score/loaded_numbers.h"

#include "editor/held_numbers.h"

#include <cmath>
#include <vector>

namespace editor::score {

namespace {

std::size_t bound_tone_shape(project_store::VietnameseToneShape& shape) {
    // A default-built shape supplies the fallbacks, so they follow the type's own defaults.
    const project_store::VietnameseToneShape fallback;
    std::size_t changed = hold_in_range(shape.compression, 0.0f, 1.0f, fallback.compression) +
                          hold_in_range(shape.attack_ms, 0.0f, kMaxEnvelopeMs, fallback.attack_ms) +
                          hold_in_range(shape.release_ms, 0.0f, kMaxEnvelopeMs, fallback.release_ms) +
                          hold_in_range(shape.plateau_ms, 0.0f, kMaxEnvelopeMs, fallback.plateau_ms);
    for (std::size_t i = 0; i < shape.easing.size(); ++i) {
        changed += hold_in_range(shape.easing[i], 0.0f, 1.0f, fallback.easing[i]);
    }
    return changed;
}

std::size_t bound_policy(language_protocol::PitchInfluencePolicy& policy) {
    language_protocol::PitchInfluenceEnvelope& envelope = policy.envelope;
    // Unlike the cast's own fields, these fall back to a plain 0.
    std::size_t changed = hold_in_range(policy.recommendedAmount, 0.0f, 1.0f, 0.0f) +
                          hold_in_range(policy.compression, 0.0f, 1.0f, 0.0f) +
                          hold_in_range(envelope.attackMs, 0.0f, kMaxEnvelopeMs, 0.0f) +
                          hold_in_range(envelope.releaseMs, 0.0f, kMaxEnvelopeMs, 0.0f) +
                          hold_in_range(envelope.plateauMs, 0.0f, kMaxEnvelopeMs, 0.0f);
    for (float& easing : envelope.easing) {
        changed += hold_in_range(easing, 0.0f, 1.0f, 0.0f);
    }
    for (language_protocol::PitchInfluenceContour& contour : policy.contours) {
        for (language_protocol::PitchInfluencePoint& point : contour.points) {
            changed += hold_in_range(point.position, 0.0f, 1.0f, 0.0f) +
                       hold_in_range(point.value, -1.0f, 1.0f, 0.0f);
        }
    }
    return changed;
}

std::size_t bound_cast(VocalCast& cast) {
    const VocalCast fallback;
    // The operands of + may run in any order; that does no harm because each call changes a
    // different field.
    std::size_t changed =
        hold_in_range(cast.gain, 0.0f, kMaxCastGain, fallback.gain) +
        hold_in_range(cast.pan, -1.0f, 1.0f, fallback.pan) +
        hold_in_range(cast.pitch_influence_amount, 0.0f, 1.0f, fallback.pitch_influence_amount) +
        hold_in_range(cast.vietnamese_tone_weight, 0.0f, 1.0f, fallback.vietnamese_tone_weight) +
        bound_tone_shape(cast.vietnamese_tone_shape) + null_non_finite_values(cast.plugin_parameters);
    // Too large a seed is cut to the limit, not reset to a default.
    if (cast.pitch_seed > kMaxPitchSeed) {
        cast.pitch_seed = kMaxPitchSeed;
        ++changed;
    }
    if (cast.pitch_influence_policy) {
        changed += bound_policy(*cast.pitch_influence_policy);
    }
    return changed;
}

std::size_t bound_expression(PitchExpression& expression) {
    std::size_t changed = 0;
    // Points are held one at a time; their number and order stay as loaded.
    for (PitchPoint& point : expression.points) {
        changed += hold_in_range(point.position, 0.0f, 1.0f, 0.0f) +
                   hold_in_range(point.cents, -kMaxPitchCents, kMaxPitchCents, 0.0f);
    }
    if (expression.vibrato) {
        // The values an absent vibrato field reads as.
        constexpr VibratoSettings kFallback{
            .depth_cents = 0.0f, .rate_hz = 5.5f, .delay = 0.0f, .fade_in = 0.15f};
        VibratoSettings& vibrato = *expression.vibrato;
        changed +=
            hold_in_range(vibrato.depth_cents, -kMaxPitchCents, kMaxPitchCents, kFallback.depth_cents) +
            hold_in_range(vibrato.rate_hz, 0.0f, kMaxVibratoRateHz, kFallback.rate_hz) +
            hold_in_range(vibrato.delay, 0.0f, kMaxVibratoSeconds, kFallback.delay) +
            hold_in_range(vibrato.fade_in, 0.0f, kMaxVibratoSeconds, kFallback.fade_in);
    }
    return changed;
}

bool is_tempo(double bpm) {
    // NaN already fails the comparison with 0; isfinite is what keeps out positive infinity.
    return std::isfinite(bpm) && bpm > 0.0;
}

std::size_t bound_tempo(ScoreDocument& score) {
    const auto unusable = [](const TempoPoint& point) { return !is_tempo(point.bpm); };
    // Unusable points are removed, not repaired, and each removal counts as a change.
    std::size_t changed = static_cast<std::size_t>(std::erase_if(score.tempo_map, unusable));
    // The count test leaves alone a map that was empty from the start. Example: a lone point with
    // a bpm of 0 and a tempo_bpm of 90 becomes {0, 90}, with a count of 1, as the new point is not
    // counted.
    if (changed > 0 && score.tempo_map.empty()) {
        // As the tempo edits make an empty map: one point at the tempo at 0.
        score.tempo_map.push_back({0, is_tempo(score.tempo_bpm) ? score.tempo_bpm : kDefaultBpm});
    }
    // Runs after the map is mended, since the replacement is read from it. If the map lost its
    // last point too, it holds kDefaultBpm by now.
    if (!is_tempo(score.tempo_bpm)) {
        score.tempo_bpm = tempo_at_tick_zero(score.tempo_map);
        ++changed;
    }
    return changed;
}

} // namespace

// Walked without recursion: a value may nest as deep as its reader let it.
std::size_t null_non_finite_values(PluginParameters& parameters) {
    std::size_t changed = 0;
    // Pointers into the JSON stay valid because the walk replaces leaves in place and never adds
    // or removes elements.
    std::vector<nlohmann::json*> pending;
    for (auto& [package_id, values] : parameters) {
        for (auto& [key, value] : values) {
            pending.push_back(&value.value);
        }
    }
    while (!pending.empty()) {
        nlohmann::json& value = *pending.back();
        // Drops the pointer, not the value, so the reference above stays good.
        pending.pop_back();
        if (value.is_number_float() && !std::isfinite(value.get<double>())) {
            // JSON has no way to write NaN or infinity, so null takes the value's place and its
            // key or array position is kept.
            value = nullptr;
            ++changed;
        } else if (value.is_structured()) {
            for (nlohmann::json& element : value) {
                pending.push_back(&element);
            }
        }
    }
    return changed;
}

std::size_t bound_loaded_numbers(ScoreDocument& score) {
    std::size_t changed = bound_tempo(score);
    for (VocalCast& cast : score.casts) {
        changed += bound_cast(cast);
    }
    // Of a note, the pitch expression is the part held here.
    for (Note& note : score.notes) {
        changed += bound_expression(note.pitch_expression);
    }
    return changed;
}

} // namespace editor::score
