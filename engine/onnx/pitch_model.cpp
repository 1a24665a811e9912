/*
 * Loads the pitch model and runs predictions on it. load_with stops at the first step that fails,
 * so a PitchModel it returns has a session that passed the contract check. infer_with_observer
 * then uses that session, and with a seeded model replaces it before every prediction but the
 * first.
 */
#include "engine/onnx/pitch_model.h"

#include "engine/onnx/contract.h"
#include "engine/onnx/openvino_model.h"
#include "engine/onnx/pitch_track.h"
#include "engine/onnx/seeded_pitch.h"
#include "engine/onnx/session.h"

namespace engine::onnx {

std::expected<PitchModel, Error> PitchModel::load_with(const std::filesystem::path& model_dir,
                                                       LoadOptions options) {
    auto range = load_singer_range(model_dir);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    if (auto loaded = load_runtime(model_dir, options); !loaded) {
        return std::unexpected(std::move(loaded.error()));
    }
    auto path = model_path(model_dir, "pitch", "p.bin", stage_provider("pitch", options));
    if (!path) {
        return std::unexpected(std::move(path.error()));
    }
    std::optional<SeededPitchModel> seeded;
    Session session;
    // Both branches leave a ready session in `session`, so the contract check below covers either
    // kind. Only the seeded one also keeps the model from which later sessions are made.
    if (options.pitch_seed) {
        auto loaded = load_seeded_pitch(*path, *options.pitch_seed, options);
        if (!loaded) {
            return std::unexpected(std::move(loaded.error()));
        }
        seeded = std::move(loaded->model);
        session = std::move(loaded->session);
    } else {
        auto plain = load_session("pitch", *path, options);
        if (!plain) {
            return std::unexpected(std::move(plain.error()));
        }
        session = std::move(*plain);
    }
    if (auto checked = validate_contract("pitch", session.get(), pitch_contract()); !checked) {
        return std::unexpected(std::move(checked.error()));
    }
    // Must come before the return, which moves post_pitch out of `options`.
    auto plan = hooks::pitch_expression_plan(options.post_pitch);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    return PitchModel{.session = std::move(session),
                      .seeded = std::move(seeded),
                      .range = *range,
                      .post_pitch = std::move(options.post_pitch),
                      .pitch_expression = std::move(*plan)};
}

// Changes `session` and `session_used` without a lock, so calls on one model must not overlap.
std::expected<std::vector<float>, Error> PitchModel::infer_with_observer(const score::Score& score,
                                                                         const score::Score& timed,
                                                                         output::RenderObserver& observer) {
    // On failure the old session stays and is still marked used, so the next call tries again.
    // Three seeded predictions create two sessions here.
    if (seeded && session_used) {
        auto fresh = create_seeded_pitch_session(*seeded);
        if (!fresh) {
            return std::unexpected(std::move(fresh.error()));
        }
        session = std::move(*fresh);
    }
    // Set before the run, so a failed or cancelled prediction also counts as use.
    session_used = true;
    return infer_pitch_track_observed(session.get(), range, score, timed, std::nullopt, observer);
}

} // namespace engine::onnx
