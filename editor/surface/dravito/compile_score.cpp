/*
 * Runs one voice channel through its language package, stage by stage. Each stage reads what the
 * earlier ones stored in the same CompiledTrack: the track gives the plan, score and plan give the
 * timing edits, and plan and edits give the engine score. A failed stage drops the partly filled
 * result.
 */
#include "editor/surface/dravito/authored_track_from_score.h"
#include "editor/surface/dravito/dravito_nozzle.h"

namespace editor::surface::dravito {

language_protocol::AuthoredTrack DravitoNozzle::authored_track(const score::ScoreDocument& score,
                                                               score::MidiChannel channel) const {
    language_protocol::AuthoredTrack track = authored_track_from_score(score, channel);
    // With no languages the cast's route stays; with only "vi", a cast route of "en", "fr" becomes
    // "vi" alone.
    if (!languages.empty()) {
        track.languageRoute.clear();
        for (const LanguageId& language : languages) {
            track.languageRoute.push_back(language.text());
        }
    }
    return track;
}

std::expected<CompiledTrack, PlanError> DravitoNozzle::compile_score(const score::ScoreDocument& score,
                                                                     score::MidiChannel channel) const {
    CompiledTrack compiled;
    compiled.authored_track = authored_track(score, channel);
    auto plan = plan_track(compiled.authored_track);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    compiled.phone_plan = std::move(*plan);
    // Needs the finished plan, since edits are made per planned phone.
    compiled.timing_edits = timing_edits_from_score(score, channel, compiled.phone_plan);
    auto engine_score = finalize(compiled.phone_plan, compiled.timing_edits);
    if (!engine_score) {
        return std::unexpected(std::move(engine_score.error()));
    }
    compiled.engine_score = std::move(*engine_score);
    return compiled;
}

} // namespace editor::surface::dravito
