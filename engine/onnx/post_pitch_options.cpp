/*
 * Turns the optional pitch expression text into a parsed plan, keeping an absent text, which is a
 * success without a plan, apart from a parse error.
 */
#include "engine/onnx/post_pitch_options.h"

namespace engine::onnx {

std::expected<std::optional<hooks::PitchExpressionPlan>, Error>
pitch_expression_plan(const PostPitchOptions& settings) {
    if (!settings.pitch_expression) {
        return std::nullopt;
    }
    auto plan = hooks::PitchExpressionPlan::parse(*settings.pitch_expression);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    return std::move(*plan);
}

} // namespace engine::onnx
