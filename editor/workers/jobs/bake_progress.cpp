/*
 * Folds the events of a running bake into a message and one overall fraction for the user
 * interface. Stage and phrase events raise a per-track, per-stage table, whose weighted sum gives
 * one estimate; track counts and the final mix give others. These estimates can disagree, so the
 * highest one sent so far wins and the fraction does not move backwards. The object carries state
 * from event to event, so one bake's events should go to one object in the order they arrive.
 */
#include "editor/workers/jobs/bake_progress.h"

#include "base/overloaded.h"
#include "editor/score/score_document.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace editor::workers {

namespace sp = studio_protocol;

namespace {

// Ceiling for a sent fraction, so that no event handled here, not even the completion one, shows
// the bar as full.
constexpr float kMaxSent = 0.99f;

float weight_of(sp::Stage stage) {
    const auto index = static_cast<std::size_t>(stage);
    // A stage value beyond the end of the weight table counts for nothing and does not read past
    // the array.
    return index < std::size(kStageWeights) ? kStageWeights[index] : 0.0f;
}

} // namespace

std::string_view stage_label(sp::Stage stage) {
    switch (stage) {
    case sp::Stage::PhonePlan:
        return "phone plan";
    case sp::Stage::EngineScore:
        return "engine score";
    case sp::Stage::Timing:
        return "timing";
    case sp::Stage::PredictedF0:
        return "predicted pitch";
    case sp::Stage::SelectedF0:
        return "F0 take";
    case sp::Stage::Mel:
        return "mel";
    case sp::Stage::Stem:
        return "vocoder";
    case sp::Stage::Mix:
        return "mix";
    }
    // Reached only by a value outside the cases above, for example one cast from a number.
    return "mix";
}

BakeProgress BakeProgress::with_document(std::string target, std::uint64_t tracks,
                                         const score::ScoreDocument* document) {
    BakeProgress progress;
    progress.target = std::move(target);
    // The count is a divisor in the aggregate, so zero tracks are treated as one.
    progress.total_tracks = tracks == 0 ? 1 : tracks;
    if (document != nullptr) {
        // Looks up "voice-1" to "voice-16". A channel without a name gets no entry, and messages
        // then show its track id, as they do for all tracks when there is no document.
        for (int channel = 1; channel <= 16; ++channel) {
            std::string track_id = fmt::format("voice-{}", channel);
            if (auto name = document->display_name_for_track_id(track_id)) {
                progress.display_names.emplace(std::move(track_id), std::move(*name));
            }
        }
    }
    return progress;
}

std::string BakeProgress::track_display_name(const std::map<std::string, std::string>& names,
                                             const std::string& track_id) {
    const auto found = names.find(track_id);
    return found == names.end() ? track_id : found->second;
}

// Adds each stage's fraction times its weight over all tracks, then divides by the track count.
// With two tracks, a stage of weight w finished on only one of them adds w / 2. Stages not yet
// reported have no entry and so add nothing.
float BakeProgress::aggregate_fraction() const {
    float sum = 0.0f;
    for (const auto& [key, value] : stage_fractions) {
        sum += value * weight_of(key.second);
    }
    const float total = static_cast<float>(total_tracks == 0 ? 1 : total_tracks);
    // std::clamp would pass a NaN through; the comparisons below map it to 0.
    const float mean = sum / total;
    if (!(mean > 0.0f)) {
        return 0.0f;
    }
    return mean < kMaxSent ? mean : kMaxSent;
}

namespace {

// The entry only grows; a new entry takes the value; a NaN comparison keeps
// what was there.
void raise_stage(std::map<std::pair<std::string, sp::Stage>, float>& fractions, const std::string& track_id,
                 sp::Stage stage, float value) {
    auto [at, inserted] = fractions.try_emplace({track_id, stage}, value);
    if (!inserted && value > at->second) {
        at->second = value;
    }
}

float clamp_unit(float value) {
    if (std::isnan(value)) {
        // NaN is handed on unchanged; raise_stage then leaves an existing entry as it was, since a
        // comparison with NaN is false.
        return value;
    }
    return std::clamp(value, 0.0f, 1.0f);
}

} // namespace

std::optional<IoProgress> BakeProgress::observe(const sp::Event& event) {
    IoProgress out;
    // Starts at the last sent fraction, so events that carry only a message, such as a cache
    // result, leave the bar where it is.
    float candidate = fraction;
    const auto name = [&](const std::string& track_id) {
        return track_display_name(display_names, track_id);
    };
    // Each handler returns whether the event is worth sending on; false makes the whole call
    // return nothing.
    const bool reported = std::visit(
        base::Overloaded{
            [&](const sp::event::Cache& cache) {
                out.message = i18n::UiMessage("bake-cache-result")
                                  .with("track", name(cache.track_id))
                                  .with("stage", stage_label(cache.stage))
                                  .with("result", cache.hit ? "hit" : "miss");
                out.cache = CacheProgress{cache.track_id, cache.cache_key, cache.hit, cache.stage};
                return true;
            },
            [&](const sp::event::SingerLoading& loading) {
                out.message = i18n::UiMessage("bake-loading-singer").with("model", loading.model_path);
                return true;
            },
            [&](const sp::event::TrackProgress& tracks) {
                completed_tracks = tracks.completed;
                // Replaces the count given at the start, and later aggregates divide by this one.
                // A zero stored here is caught in aggregate_fraction.
                total_tracks = tracks.total;
                // Finished tracks fill the first 0.9 of the bar, leaving the rest for mixing and
                // loading: 1 of 4 tracks gives 0.225. A total of zero goes straight to 0.9 to
                // avoid dividing by it.
                candidate = tracks.total == 0 ? 0.9f
                                              : static_cast<float>(static_cast<double>(tracks.completed) /
                                                                   static_cast<double>(tracks.total) * 0.9);
                if (tracks.track_id == "__mix__") {
                    out.message = i18n::UiMessage("bake-mixing-tracks").with("count", tracks.total);
                } else {
                    out.message = i18n::UiMessage("bake-track-progress")
                                      .with("track", name(tracks.track_id))
                                      .with("current", tracks.completed + 1)
                                      .with("total", tracks.total);
                }
                return true;
            },
            [&](const sp::event::StageProgress& stage) {
                raise_stage(stage_fractions, stage.track_id, stage.stage, clamp_unit(stage.fraction));
                candidate = aggregate_fraction();
                out.message = i18n::UiMessage("bake-stage-progress")
                                  .with("track", name(stage.track_id))
                                  .with("stage", stage_label(stage.stage));
                return true;
            },
            [&](const sp::event::PhraseProgress& phrase) {
                // Frames are preferred as the finer measure: frame_end 300 of 1200 gives 0.25.
                // Without a frame total the phrase number is used, where index 1 of 4 gives 0.5
                // because the index starts at zero. With neither, the stage counts as done.
                float value = 1.0f;
                if (phrase.total_frames != 0) {
                    value = static_cast<float>(static_cast<double>(phrase.frame_end) /
                                               static_cast<double>(phrase.total_frames));
                } else if (phrase.phrase_count != 0) {
                    value = static_cast<float>(static_cast<double>(phrase.phrase_index + 1) /
                                               static_cast<double>(phrase.phrase_count));
                }
                raise_stage(stage_fractions, phrase.track_id, phrase.stage, value);
                const bool target_pitch = phrase.stage == sp::Stage::PredictedF0 && phrase.track_id == target;
                if (target_pitch) {
                    // Kept for the later SelectedF0 artifact event, which reads its frame count
                    // from here.
                    f0_total_frames = phrase.total_frames;
                    out.f0 = F0Progress{phrase.track_id, phrase.frame_start, phrase.frame_end,
                                        phrase.total_frames, sp::Stage::PredictedF0};
                }
                candidate = aggregate_fraction();
                out.message = i18n::UiMessage("bake-full-track-pass")
                                  .with("track", name(phrase.track_id))
                                  .with("stage", stage_label(phrase.stage));
                return true;
            },
            [&](const sp::event::ArtifactReady& ready) {
                // Needs an earlier predicted-pitch event for the target to have set the frame
                // total. Without it, or for another track, the event is dropped, since a
                // SelectedF0 artifact is not a mix either.
                if (ready.stage == sp::Stage::SelectedF0 && ready.track_id == target &&
                    f0_total_frames != 0) {
                    out.message = i18n::UiMessage("bake-f0-complete").with("track", name(ready.track_id));
                    // Start, end and total are all the same count, which puts the reported
                    // position at the end of the track.
                    out.f0 = F0Progress{ready.track_id, f0_total_frames, f0_total_frames, f0_total_frames,
                                        sp::Stage::SelectedF0};
                    return true;
                }
                if (ready.stage == sp::Stage::Mix) {
                    // Just under the 0.99 ceiling, so the finished mix still leaves a small step.
                    candidate = 0.98f;
                    out.message = i18n::UiMessage("bake-finalizing-mix");
                    return true;
                }
                return false;
            },
            [&](const sp::event::ModelKeepAlive& keep_alive) {
                out.message =
                    i18n::UiMessage("bake-keeping-models-hot").with("count", keep_alive.model_keys.size());
                return true;
            },
            [&](const sp::event::Completed&) {
                // The aggregate may be lower than what was already sent; after a mix at 0.98 the
                // bar stays at 0.98.
                candidate = aggregate_fraction();
                out.message = i18n::UiMessage("bake-loading-audition");
                return true;
            },
            [&](const sp::event::ModelSectionState& section) {
                out.message = i18n::UiMessage("bake-model-section-state")
                                  .with("track", name(section.track_id))
                                  .with("section", sp::name(section.section))
                                  .with("state", sp::name(section.state));
                return true;
            },
            [&](const auto&) { return false; },
        },
        event.kind);
    if (!reported) {
        return std::nullopt;
    }
    // Clamped to 0 .. 0.99, and never below what was sent; NaN keeps the old.
    float sent = candidate;
    if (!std::isnan(sent)) {
        sent = std::clamp(sent, 0.0f, kMaxSent);
    }
    // Only a higher value is stored: if 0.6 was sent and this event gives 0.4, the message goes
    // out with 0.6.
    if (sent > fraction) {
        fraction = sent;
    }
    out.fraction = fraction;
    return out;
}

} // namespace editor::workers
