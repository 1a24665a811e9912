#include "engine/onnx/zephyron.h"

#include "engine/hooks/hook.h"
#include "engine/onnx/pitch_track.h"
#include "engine/onnx/stage_drivers.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace engine::onnx {

namespace {

constexpr std::string_view kTarget = "quillstone::synthesis";

} // namespace

std::expected<score::Score, Error> Zephyron::apply_timing(const score::Score& score) const {
    const std::span<const score::Label> labels = score.labels();
    std::vector<float> corrections(labels.size(), 0.0f);
    auto geometry = score::frame_geometry(labels);
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    const auto& phrases = score.phrases();
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        const score::Phrase& phrase = phrases[index];
        if (!phrase.voiced) {
            continue;
        }
        const std::size_t count = phrase.end - phrase.start;
        logging::SpanGuard span(logging::Level::Info, kTarget, "timing.phrase",
                                {{"phrase_index", index},
                                 {"label_start", phrase.start},
                                 {"label_end", phrase.end},
                                 {"phonemes", count}});
        logging::emit(logging::Level::Info, kTarget, "timing phrase inference started", {});
        auto inputs = timing_inputs(labels.subspan(phrase.start, count), models.bottom_key, models.top_key);
        auto values = inputs ? ModelSet::run_timing(models.timing->get(), *inputs)
                             : std::expected<std::vector<float>, Error>(std::unexpected(inputs.error()));
        if (!values) {
            return std::unexpected(
                output::phrase_error(index, phrase.start, phrase.end, std::move(values.error())));
        }
        if (values->size() != count) {
            return std::unexpected(output::phrase_error(
                index, phrase.start, phrase.end,
                Error{Error::OutputShape{"timing", fmt::format("{} corrections", count),
                                         fmt::format("{} corrections", values->size())}}));
        }
        if (!std::all_of(values->begin(), values->end(), [](float v) { return std::isfinite(v); })) {
            return std::unexpected(output::phrase_error(index, phrase.start, phrase.end,
                                                        Error{Error::NonFiniteOutput{"timing"}}));
        }
        std::copy(values->begin(), values->end(),
                  corrections.begin() + static_cast<std::ptrdiff_t>(phrase.start));
        logging::emit(logging::Level::Info, kTarget, "timing phrase inference completed",
                      {{"corrections", count}});
    }
    auto timed = score.apply_timing_corrections(corrections);
    if (!timed) {
        return std::unexpected(std::move(timed.error()));
    }
    logging::emit(logging::Level::Info, kTarget, "timing corrections applied",
                  {{"labels", timed->labels().size()}});
    return timed;
}

std::expected<std::vector<float>, Error> Zephyron::generate_f0(const score::Score& score,
                                                               const score::Score& timed,
                                                               const score::FrameGeometry& geometry) const {
    const std::span<const score::Label> untimed = score.acoustic_labels();
    const std::span<const score::Label> timed_labels = timed.acoustic_labels();
    if (untimed.size() != timed_labels.size()) {
        return std::unexpected(invalid_timing("score and timed acoustic labels have different lengths"));
    }
    if (!score::covers_labels(geometry, timed_labels)) {
        return std::unexpected(invalid_timing("F0 inputs do not cover the complete timed track"));
    }
    if (auto within = score::check_render_frames(geometry.frames, "F0 inputs"); !within) {
        return std::unexpected(std::move(within.error()));
    }
    std::vector<float> track(geometry.frames, 0.0f);
    auto notes = timed.authored_frame_notes();
    if (!notes) {
        return std::unexpected(std::move(notes.error()));
    }
    const auto& structured = timed.structured();
    const auto& phrases = timed.acoustic_phrases();
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        const score::Phrase& phrase = phrases[index];
        if (!phrase.voiced) {
            continue;
        }
        const score::PhraseFrames frames = score::phrase_frames(geometry, phrase);
        if (frames.empty()) {
            continue;
        }
        const std::size_t count = phrase.end - phrase.start;
        auto inputs =
            acoustic_inputs(untimed.subspan(phrase.start, count), timed_labels.subspan(phrase.start, count),
                            frames.count(), models.bottom_key, models.top_key);
        if (!inputs) {
            return std::unexpected(std::move(inputs.error()));
        }
        std::optional<std::span<const score::AcousticRow>> rows;
        if (structured) {
            rows =
                std::span<const score::AcousticRow>(structured->acoustic_rows).subspan(phrase.start, count);
        }
        debug_pre_pitch_acoustic_input(index, frames.count(), untimed.subspan(phrase.start, count),
                                       timed_labels.subspan(phrase.start, count), rows);
        if (auto valid = inputs->validate(); !valid) {
            return std::unexpected(std::move(valid.error()));
        }
        auto f0 = ModelSet::run_pitch(models.pitch.get(), *inputs, count, frames.count());
        if (!f0) {
            return std::unexpected(std::move(f0.error()));
        }
        std::optional<hooks::PitchExpressionPlan> plan;
        if (models.pitch_expression) {
            plan = models.pitch_expression->for_label_range(phrase.start, phrase.end);
        }
        const PitchHookSettings settings = hook_settings(models.post_pitch, plan ? &*plan : nullptr);
        PitchHookContext context{.labels = timed_labels.subspan(phrase.start, count),
                                 .score_f0 = inputs->score_f0,
                                 .alignment = inputs->alignment,
                                 .rows = rows};
        if (*notes) {
            context.notes =
                std::span<const std::optional<std::string>>(**notes).subspan(frames.lo, frames.count());
        }
        const std::span<float> phrase_f0 = std::span<float>(*f0).first(std::min(f0->size(), frames.count()));
        if (auto ran = run_post_pitch_plugins_and_log(context, phrase_f0, settings); !ran) {
            return std::unexpected(std::move(ran.error()));
        }
        std::copy(phrase_f0.begin(), phrase_f0.end(), track.begin() + static_cast<std::ptrdiff_t>(frames.lo));
    }
    return track;
}

std::expected<output::MelTrack, Error> Zephyron::generate_mel(std::span<const score::Label> untimed_labels,
                                                              const score::Score& timed,
                                                              const score::FrameGeometry& geometry,
                                                              std::span<const float> f0) const {
    output::NoopObserver observer;
    return generate_mel_track(models.melspec.get(), SingerRange{models.bottom_key, models.top_key},
                              untimed_labels, timed, geometry, f0, observer, output::CancellationToken{});
}

std::expected<output::WaveformTrack, Error> Zephyron::generate_waveform(const score::Score& timed,
                                                                        const score::FrameGeometry& geometry,
                                                                        std::span<const float> f0,
                                                                        const output::MelTrack& mel) const {
    output::NoopObserver observer;
    return generate_waveform_track(models.vocoder.get(), timed, geometry, f0, mel, observer,
                                   output::CancellationToken{});
}

std::expected<output::Render, Error> Zephyron::render(const score::Score& score, bool skip_timing) const {
    if (!skip_timing && !models.timing) {
        return std::unexpected(Error{Error::TimingModelUnavailable{}});
    }
    std::expected<score::Score, Error> timed = score;
    if (skip_timing) {
        logging::emit(logging::Level::Info, kTarget, "using score timing; t.bin skipped", {});
    } else {
        timed = apply_timing(score);
        if (!timed) {
            return std::unexpected(std::move(timed.error()));
        }
    }
    // Each geometry of the timed score is computed once, here, and handed to
    // the stages that walk its labels. Label files bound the durations of
    // their labels, not the span of their times: the timing model sets each
    // boundary from the next label's start, so labels far apart come out of
    // it as long as the distance between them, refused here.
    auto geometry = score::render_geometry(timed->labels(), "timed labels");
    if (!geometry) {
        return std::unexpected(std::move(geometry.error()));
    }
    auto acoustic_geometry = score::render_geometry(timed->acoustic_labels(), "timed labels");
    if (!acoustic_geometry) {
        return std::unexpected(std::move(acoustic_geometry.error()));
    }
    auto f0 = generate_f0(score, *timed, *acoustic_geometry);
    if (!f0) {
        return std::unexpected(std::move(f0.error()));
    }
    auto mel = generate_mel(score.acoustic_labels(), *timed, *acoustic_geometry, *f0);
    if (!mel) {
        return std::unexpected(std::move(mel.error()));
    }
    auto waveform = generate_waveform(*timed, *geometry, *f0, *mel);
    if (!waveform) {
        return std::unexpected(std::move(waveform.error()));
    }
    return output::Render::from_stages(std::move(*timed), std::move(*f0), std::move(*mel),
                                       std::move(*waveform));
}

} // namespace engine::onnx
