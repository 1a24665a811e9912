// Pitch expression: the user's hand-drawn pitch curves and vibrato, applied to
// the predicted F0 frame by frame.
//
// A plan arrives as JSON text (the `pitch_expression` field of a track
// definition) in one of two forms, told apart by shape:
//
//     [ {"start_cents": 0, "end_cents": 100}, ... ]          one entry per acoustic label
//     {"notes": [ {"note_id": "n3", "points": [[0, 0], [1, 50]]}, ... ]}
//                                                             entries by authored note id
//
// Every field of an entry is optional (defaults below); records may also be
// given as arrays of their values in field order.
#pragma once

#include "engine/hooks/hook.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::hooks {

struct PitchExpressionPoint {
    float position = 0.0f; // 0 start, 1 end of the label or note
    float cents = 0.0f;
    friend bool operator==(const PitchExpressionPoint&, const PitchExpressionPoint&) = default;
};

// The expression of one label or one authored note.
struct PitchExpressionLabel {
    std::vector<PitchExpressionPoint> points{};
    float start_cents = 0.0f;         // offset at position 0 when there are no points
    float end_cents = 0.0f;           // offset at position 1 when there are no points
    float vibrato_depth_cents = 0.0f; // at or below epsilon: no vibrato
    float vibrato_rate_hz = 5.5f;
    float vibrato_delay = 0.0f;         // seconds from the note start
    float vibrato_fade_in = 0.15f;      // seconds (at least 0.001 is used)
    float vibrato_phase_start = 0.0f;   // where the span starts within its note, 0..1
    float vibrato_phase_end = 1.0f;     // where it ends
    float note_duration_seconds = 0.0f; // 0 or less: no vibrato
    friend bool operator==(const PitchExpressionLabel&, const PitchExpressionLabel&) = default;
};

struct AuthoredPitchExpression {
    std::string note_id;
    PitchExpressionLabel expression;
    friend bool operator==(const AuthoredPitchExpression&, const AuthoredPitchExpression&) = default;
};

struct PitchExpressionPlan {
    // The older per-label form: one entry per acoustic label, in label order.
    using Labels = std::vector<PitchExpressionLabel>;
    // Entries by authored note id; ids are non-empty and unique.
    using Authored = std::vector<AuthoredPitchExpression>;

    std::variant<Labels, Authored> entries;

    // Reads the JSON text; failures are InvalidTiming "pitch expression
    // JSON: ..." or the note-id message.
    static std::expected<PitchExpressionPlan, Error> parse(std::string_view text);

    // The plan for the acoustic labels start..end: an authored plan whole, a
    // label plan cut to those entries, nothing when the range does not lie
    // within a label plan.
    std::optional<PitchExpressionPlan> for_label_range(std::size_t start, std::size_t end) const;

    std::size_t size() const;
    bool is_authored() const { return std::holds_alternative<Authored>(entries); }

    friend bool operator==(const PitchExpressionPlan&, const PitchExpressionPlan&) = default;
};

// Shifts one F0 value by the expression at `position` (0..1 along the label or
// note; the vibrato uses it unclamped). Unvoiced values are left alone and
// answer false; others answer true. The result is at most 2000 Hz.
bool apply_pitch_expression_frame(const PitchExpressionLabel& expression, float& f0, float position);

class PitchExpressionPlugin final : public Plugin {
public:
    explicit PitchExpressionPlugin(PitchExpressionPlan plan) : plan_(std::move(plan)) {}

    std::string_view id() const override { return "pitch-expression"; }
    std::int32_t order() const override { return 40; }
    // "authored-notes={n}" or "legacy-labels={n}".
    std::string configuration() const override;
    // "plan": "authored:{n}" or "legacy:{n}" (the form and size, not the curves).
    CacheConfig cache_config() const override;
    // Returns the number of frames the expression was applied to.
    std::expected<std::size_t, Error> post_pitch(const PostPitchInputs& inputs,
                                                 std::span<float> f0) const override;

    const PitchExpressionPlan& plan() const { return plan_; }

private:
    PitchExpressionPlan plan_;
};

} // namespace engine::hooks
