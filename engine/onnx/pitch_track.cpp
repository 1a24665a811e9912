/*
 * Produces a score's frame-by-frame F0, by model prediction, by the post-pitch chain over an
 * existing prediction, or by both in turn. The public entry points are thin: each fills a
 * PitchWalk and hands it to drive_pitch, which checks that labels, frame geometry and prediction
 * agree before it touches a phrase. For each sung phrase the driver builds the acoustic inputs,
 * then lets the model and the chain write into the same slice of one track, so the chain sees what
 * the model just wrote. The first error ends the walk and no partial track is returned.
 */
#include "engine/onnx/pitch_track.h"
#include "engine/onnx/log_target.h"

#include "engine/hooks/chain.h"
#include "engine/score/frames.h"
#include "engine/score/phone_set.h"
#include "logging/process_logging.h"

#include "base/monotonic_clock.h"

#include <algorithm>
#include <fmt/format.h>
#include <numeric>
#include <utility>

namespace engine::onnx {

namespace {

// Gives the log a text with fixed digits instead of a raw double: 3.14159 becomes "3.14".
std::string two_decimals(double value) {
    return fmt::format("{:.2f}", value);
}

// The driver over a track of either kind: a fresh one filled with 0, or a
// copy of `walk`'s prediction.
template <class Track>
std::expected<Track, Error>
drive_pitch(const score::Score& score, const score::Score& timed, const score::FrameGeometry* given,
            SingerRange range, std::optional<std::span<const float>> predicted, const PitchWalk& walk) {
    const std::span<const score::Label> untimed = score.acoustic_labels();
    const std::span<const score::Label> timed_labels = timed.acoustic_labels();
    // Phrase bounds are label indexes applied to both label lists below, so the lists must run in
    // parallel; unequal lengths would pair the wrong labels or cut a span past its end.
    if (untimed.size() != timed_labels.size()) {
        return std::unexpected(invalid_timing("score and timed acoustic labels have different lengths"));
    }
    // Declared outside the branch because `geometry` below may refer to it for the rest of the
    // walk.
    std::optional<score::FrameGeometry> computed;
    if (given == nullptr) {
        auto made = score::render_geometry(timed_labels, "timed labels");
        if (!made) {
            return std::unexpected(std::move(made.error()));
        }
        computed = std::move(*made);
    }
    const score::FrameGeometry& geometry = given != nullptr ? *given : *computed;
    // Checked for a geometry handed in as well as for a computed one, since the phrase frame
    // ranges derived from it index straight into the track.
    if (!score::covers_labels(geometry, timed_labels)) {
        return std::unexpected(invalid_timing("F0 inputs do not cover the complete timed track"));
    }
    // The frame count is checked before it sizes the track's allocation.
    if (auto within = score::check_render_frames(geometry.frames, "F0 inputs"); !within) {
        return std::unexpected(std::move(within.error()));
    }
    // A prediction must hold exactly one value per frame. With 500 frames, 499 values are refused
    // rather than padded, since every later slice is cut by frame index.
    if (predicted && predicted->size() != geometry.frames) {
        return std::unexpected(invalid_timing(
            fmt::format("predicted F0 has {} frames; expected {}", predicted->size(), geometry.frames)));
    }
    // A prediction is copied, so the caller's values stay untouched while the phrases are reshaped
    // in the copy.
    Track track = predicted ? Track(predicted->begin(), predicted->end()) : Track(geometry.frames, 0.0f);
    // Fetched only for a chain, the one reader of the notes. They are indexed by frame of the
    // whole track, unlike the labels, and are cut with the frame range of the phrase further down.
    std::optional<std::vector<std::optional<std::string>>> notes;
    if (walk.chain != nullptr) {
        auto authored = timed.authored_frame_notes();
        if (!authored) {
            return std::unexpected(std::move(authored.error()));
        }
        notes = std::move(*authored); // none without an authored track
    }
    const auto& structured = timed.structured();
    const auto& phrases = timed.acoustic_phrases();
    bool target_found = false;
    std::size_t sung_index = 0;
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        const score::Phrase& phrase = phrases[index];
        if (!phrase.voiced) {
            continue;
        }
        // Taken before the phrase is filtered by frames or target, so a phrase keeps its number
        // when only one phrase is run. For rest, sung, rest, sung the two sung phrases are
        // numbered 0 and 1, or 1 and 3 when every phrase counts.
        const std::size_t dump_index = walk.number_every_phrase ? index : sung_index;
        ++sung_index;
        const score::PhraseFrames frames = score::phrase_frames(geometry, phrase);
        if (frames.empty()) {
            continue;
        }
        // The frame range is half-open: with lo 100 and hi 250, frame 249 belongs to this phrase
        // and frame 250 does not.
        if (walk.target_frame && (*walk.target_frame < frames.lo || *walk.target_frame >= frames.hi)) {
            continue;
        }
        // Set only after the filters above, so a target that falls in an unvoiced phrase still
        // ends in the error after the loop.
        target_found = true;
        const std::size_t count = phrase.end - phrase.start;
        const std::span<const score::Label> phrase_untimed = untimed.subspan(phrase.start, count);
        const std::span<const score::Label> phrase_timed = timed_labels.subspan(phrase.start, count);
        // Built even when no model runs, because the chain reads the score F0 and the alignment
        // from these inputs.
        auto inputs =
            acoustic_inputs(phrase_untimed, phrase_timed, frames.count(), range.bottom_key, range.top_key);
        if (!inputs) {
            return std::unexpected(std::move(inputs.error()));
        }
        // The authored rows are cut with the label range of the phrase, which relies on one
        // acoustic row per acoustic label in the same order. A score without structured records
        // leaves this empty, and both the dump and the chain accept that.
        std::optional<std::span<const score::AcousticRow>> rows;
        if (structured) {
            rows =
                std::span<const score::AcousticRow>(structured->acoustic_rows).subspan(phrase.start, count);
        }
        // A writable view into the track: the model's output and the chain's changes land in the
        // returned data with no copy back.
        const std::span<float> phrase_f0 = std::span<float>(track).subspan(frames.lo, frames.count());
        if (walk.model != nullptr) {
            // Dumped ahead of validation, so inputs that are then refused still appear in the
            // debug log.
            debug_pre_pitch_acoustic_input(dump_index, frames.count(), phrase_untimed, phrase_timed, rows);
            auto sizes = inputs->validate();
            if (!sizes) {
                return std::unexpected(std::move(sizes.error()));
            }
            // The clock starts after the dump and the validation, so the metric measures the model
            // run alone.
            const auto started = base::MonotonicClock::now();
            auto f0 = ModelSet::run_pitch(walk.model, *inputs, sizes->first, sizes->second,
                                          walk.observer->stop_token());
            if (!f0) {
                return std::unexpected(std::move(f0.error()));
            }
            // Sent only after a successful run; a phrase that fails or is stopped reports no
            // metric.
            walk.observer->inference_metric(
                output::PhraseMetric{.elapsed = base::MonotonicClock::now() - started,
                                     .notes = timed.acoustic_note_count(phrase.start, phrase.end),
                                     .frames = frames.count(),
                                     .phones = count,
                                     .process = studio_protocol::InferenceProcess::Pitch});
            // Bounded by the shorter side, so a longer output cannot spill into the next phrase,
            // and frames beyond a shorter one keep the track's fill.
            std::copy_n(f0->begin(), std::min(phrase_f0.size(), f0->size()), phrase_f0.begin());
        }
        if (walk.chain != nullptr) {
            // Holds the phrase's own part of the plan for the length of the chain call, which
            // receives only a pointer to it.
            std::optional<hooks::PitchExpressionPlan> phrase_plan;
            if (walk.plan != nullptr) {
                phrase_plan = walk.plan->for_label_range(phrase.start, phrase.end);
            }
            // Everything here is a view, partly into `inputs`, so the context must not outlive
            // this pass of the loop.
            PitchHookContext context{.labels = phrase_timed,
                                     .score_f0 = inputs->score_f0,
                                     .alignment = inputs->alignment,
                                     .rows = rows};
            if (notes) {
                context.notes =
                    std::span<const std::optional<std::string>>(*notes).subspan(frames.lo, frames.count());
            }
            // Runs after the model's values are copied in and changes them in place; with no model
            // it works on the copied prediction.
            if (auto ran = run_post_pitch_plugins_and_log(context, phrase_f0, *walk.chain,
                                                          phrase_plan ? &*phrase_plan : nullptr);
                !ran) {
                return std::unexpected(std::move(ran.error()));
            }
        }
    }
    // Only a requested frame can fail this way. Without a target, a score with no sung phrase
    // returns its fill unchanged.
    if (walk.target_frame && !target_found) {
        return std::unexpected(
            invalid_timing(fmt::format("acoustic frame {} lies outside the full track", *walk.target_frame)));
    }
    return track;
}

} // namespace

// Passes no prediction, so the track starts at 0 and the walk's model, if set, supplies the
// values. A chain set in the same walk then reshapes each phrase right after its prediction.
std::expected<std::vector<float>, Error> walk_pitch_track(const score::Score& score,
                                                          const score::Score& timed,
                                                          const score::FrameGeometry* geometry,
                                                          SingerRange range, const PitchWalk& walk) {
    return drive_pitch<std::vector<float>>(score, timed, geometry, range, std::nullopt, walk);
}

// Runs the observed variant with an observer that lives on this stack frame, which is enough
// because the walk finishes before the return.
std::expected<std::vector<float>, Error> infer_pitch_track(OrtSession* pitch, SingerRange range,
                                                           const score::Score& score,
                                                           const score::Score& timed,
                                                           std::optional<std::size_t> target_frame) {
    output::NoopObserver observer;
    return infer_pitch_track_observed(pitch, range, score, timed, target_frame, observer);
}

// Leaves the geometry null so that it is computed from the timed labels, and sets no chain, so the
// result is the model's raw prediction.
std::expected<std::vector<float>, Error> infer_pitch_track_observed(OrtSession* pitch, SingerRange range,
                                                                    const score::Score& score,
                                                                    const score::Score& timed,
                                                                    std::optional<std::size_t> target_frame,
                                                                    output::RenderObserver& observer) {
    return walk_pitch_track(score, timed, nullptr, range,
                            PitchWalk{.model = pitch, .observer = &observer, .target_frame = target_frame});
}

// Sets no model, so the driver skips inference and needs no observer. `predicted` must match the
// frame count of the timed labels, and the timed score's authored notes are read for the chain.
std::expected<base::FloatArray, Error>
select_f0_with_hooks(const score::Score& score, const score::Score& timed, std::span<const float> predicted,
                     SingerRange range, const hooks::PostPitchSettings& settings,
                     const hooks::PitchExpressionPlan* plan) {
    return drive_pitch<base::FloatArray>(score, timed, nullptr, range, predicted,
                                         PitchWalk{.chain = &settings, .plan = plan});
}

// Reads the range and parses the plan on each call, and either failure returns before any F0 is
// touched. A caller that already holds both can use select_f0_with_hooks directly.
std::expected<base::FloatArray, Error> apply_pitch_hooks(const std::filesystem::path& model_dir,
                                                         const LoadOptions& options,
                                                         const score::Score& score, const score::Score& timed,
                                                         std::span<const float> predicted) {
    auto range = load_singer_range(model_dir);
    if (!range) {
        return std::unexpected(std::move(range.error()));
    }
    auto plan = hooks::pitch_expression_plan(options.post_pitch);
    if (!plan) {
        return std::unexpected(std::move(plan.error()));
    }
    // The outer layer is the parse result, already checked; the inner one says whether an
    // expression was authored. The pointer refers to the local plan, which outlives the call.
    return select_f0_with_hooks(score, timed, predicted, *range, options.post_pitch,
                                *plan ? &**plan : nullptr);
}

void debug_pre_pitch_acoustic_input(std::size_t phrase_index, std::size_t frames,
                                    std::span<const score::Label> untimed,
                                    std::span<const score::Label> timed,
                                    std::optional<std::span<const score::AcousticRow>> rows) {
    // Leaves before any text is built, since the strings below grow with the number of labels in
    // the phrase.
    if (!logging::enabled(logging::Level::Debug, kLogTarget)) {
        return;
    }
    if (!rows) {
        logging::emit(logging::Level::Debug, kLogTarget,
                      "pre-pitch acoustic input (LAB-only; no private authored rows)",
                      {{"phrase_index", phrase_index},
                       {"frames", frames},
                       {"private_rows", untimed.size()},
                       {"timed_rows", timed.size()}});
        return;
    }
    // Writes a label's key as Some(60), or None for a label without one, so a missing note stays
    // visible in the sequence.
    auto midi_debug = [](const score::Label& label) {
        const auto key = label.note_midi();
        return key ? fmt::format("Some({})", *key) : std::string("None");
    };
    std::string midi_sequence = "[";
    for (std::size_t i = 0; i < untimed.size(); ++i) {
        midi_sequence += (i == 0 ? "" : ", ") + midi_debug(untimed[i]);
    }
    midi_sequence += "]";
    // The three lists are indexed together, so the shortest sets the limit. The MIDI sequence
    // above still covers every untimed label, and a difference in length shows up in the log.
    const std::size_t n = std::min({untimed.size(), timed.size(), rows->size()});
    std::string texts = "[";
    for (std::size_t i = 0; i < n; ++i) {
        const score::AcousticRow& row = (*rows)[i];
        std::string notes = "[";
        for (std::size_t k = 0; k < row.note_ids.size(); ++k) {
            notes += (k == 0 ? "" : ", ") + quote_debug(row.note_ids[k]);
        }
        notes += "]";
        const std::string text = fmt::format("#{} {} midi={} notes={} timed=[{},{}] source={}", i,
                                             score::PHONE_SET[untimed[i].phoneme], midi_debug(untimed[i]),
                                             notes, timed[i].start, timed[i].end, row.source_phone_id);
        // Each row is quoted as a whole, on top of the quoting of its note ids, which keeps the
        // commas inside a row apart from those between rows.
        texts += (i == 0 ? "" : ", ") + quote_debug(text);
    }
    texts += "]";
    logging::emit(logging::Level::Debug, kLogTarget,
                  "pre-pitch acoustic input (private rows immediately before p.bin)",
                  {{"phrase_index", phrase_index},
                   {"frames", frames},
                   {"private_rows", untimed.size()},
                   {"midi_sequence", logging::Debugged{std::move(midi_sequence)}},
                   {"rows", logging::Debugged{std::move(texts)}}});
}

std::expected<void, Error> run_post_pitch_plugins_and_log(const PitchHookContext& context,
                                                          std::span<float> f0,
                                                          const hooks::PostPitchSettings& settings,
                                                          const hooks::PitchExpressionPlan* plan) {
    // Resolved anew for each call, that is once per sung phrase, because the plan passed in
    // differs from phrase to phrase.
    auto runtime = hooks::PluginRuntime::resolve(settings, plan);
    if (!runtime) {
        return std::unexpected(std::move(runtime.error()));
    }
    const hooks::PostPitchInputs inputs{.labels = context.labels,
                                        .score_f0 = context.score_f0,
                                        .alignment = context.alignment,
                                        .rows = context.rows,
                                        .frame_notes = context.notes};
    // The chain runs before any log level is looked at, so the F0 result does not depend on the
    // logging setup.
    auto reports = runtime->run_post_pitch(inputs, f0);
    if (!reports) {
        return std::unexpected(std::move(reports.error()));
    }
    // No report means that no step ran. This is noted at debug level only, since it would
    // otherwise repeat for every phrase.
    if (reports->empty()) {
        if (logging::enabled(logging::Level::Debug, kLogTarget)) {
            logging::emit(logging::Level::Debug, kLogTarget, "post-pitch chain empty (identity select)",
                          {{"frames", f0.size()}});
        }
        return {};
    }
    if (!logging::enabled(logging::Level::Info, kLogTarget)) {
        return {};
    }
    std::size_t total_affected = 0;
    double total_ms = 0.0;
    std::string summary;
    for (const hooks::PluginReport& report : *reports) {
        // A sum over steps, not a count of distinct frames: two steps that affect 40 and 25 frames
        // of a 50-frame phrase give 65.
        total_affected += report.affected_frames;
        total_ms += report.elapsed_ms;
        if (!summary.empty()) {
            summary += " -> ";
        }
        // Steps join in report order, for example "a[x](aff=40,1.3ms) -> b[y](aff=25,0.5ms)". An
        // entry is never empty, so the check above adds the arrow from the second step on.
        summary += fmt::format("{}[{}](aff={},{:.1f}ms)", report.id, report.kind, report.affected_frames,
                               report.elapsed_ms);
    }
    logging::emit(logging::Level::Info, kLogTarget, "post-pitch select summary",
                  {{"steps", reports->size()},
                   {"frames", f0.size()},
                   {"total_affected_frames", total_affected},
                   {"elapsed_ms", two_decimals(total_ms)},
                   {"chain", summary}});
    for (const hooks::PluginReport& report : *reports) {
        logging::emit(logging::Level::Info, kLogTarget, "post-pitch step detail",
                      {{"id", report.id},
                       {"kind", report.kind},
                       {"name", report.name},
                       {"order", report.order},
                       {"version", report.version},
                       {"configuration", report.configuration},
                       {"affected_frames", report.affected_frames},
                       {"elapsed_ms", two_decimals(report.elapsed_ms)}});
    }
    return {};
}

} // namespace engine::onnx
