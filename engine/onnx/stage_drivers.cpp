/*
 * Drives the timing, mel and vocoder models over a score phrase by phrase and joins the results
 * into whole-track data. Timing gathers one correction per label and applies them together at the
 * end, which gives the retimed score the other two stages work on. Those two share one walk over
 * the phrases, which handles skipping, cancellation and progress, while a lambda per stage slices
 * the inputs, runs the model and places the output. Frame geometry ties them together: a phrase's
 * frame range selects its F0 and mel slices and, multiplied by bins or samples per frame, its
 * place in the track. Sizes are checked before a track is allocated, and a failure in a phrase
 * ends the whole stage.
 */
#include "engine/onnx/stage_drivers.h"
#include "engine/onnx/log_target.h"

#include "logging/process_logging.h"

#include "base/monotonic_clock.h"
#include "base/numeric.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>

namespace engine::onnx {

namespace {

using studio_protocol::InferenceProcess;

// Half of a 480-sample frame, so a phrase of one frame is silenced completely by its two edges.
constexpr std::size_t kEdgeSamples = 240;

// Stores the product and returns true, or returns false and leaves `out` untouched when it would
// not fit. Testing for a zero `a` first avoids dividing by zero; a zero factor gives 0 and counts
// as success.
bool multiply(std::size_t a, std::size_t b, std::size_t& out) {
    if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) {
        return false;
    }
    out = a * b;
    return true;
}

void report(output::RenderObserver& observer, std::size_t index, std::size_t count, std::size_t start,
            std::size_t end, std::size_t total, InferenceProcess process) {
    observer.progress(output::PhraseProgressUpdate{.phrase_index = index,
                                                   .phrase_count = count,
                                                   .frame_start = start,
                                                   .frame_end = end,
                                                   .total_frames = total,
                                                   .process = process});
}

// Walks the sung phrases of a track that have frames, in order: the
// cancellation flag read before each, progress reported as the phrase starts
// (frame_end lo) and once `run` has placed it (frame_end hi). The phrase
// index is its position among `phrases`.
template <class Run>
std::expected<void, Error> walk_phrases(const std::vector<score::Phrase>& phrases,
                                        const score::FrameGeometry& geometry, std::size_t total,
                                        InferenceProcess process, output::RenderObserver& observer,
                                        const output::CancellationToken& token, Run run) {
    for (std::size_t index = 0; index < phrases.size(); ++index) {
        const score::Phrase& phrase = phrases[index];
        const score::PhraseFrames frames = score::phrase_frames(geometry, phrase);
        // Skipped phrases report nothing and do not read the cancellation flag, yet they still
        // count in the index. With three phrases of which the first is unvoiced, the first report
        // carries index 1 of 3.
        if (!phrase.voiced || frames.empty()) {
            continue;
        }
        if (token.is_set()) {
            return std::unexpected(Error{Error::Cancelled{}});
        }
        report(observer, index, phrases.size(), frames.lo, frames.lo, total, process);
        // A failed run returns before the second report, so an observer never sees a phrase
        // finished whose output was not placed.
        if (auto ran = run(phrase, frames); !ran) {
            return std::unexpected(std::move(ran.error()));
        }
        report(observer, index, phrases.size(), frames.lo, frames.hi, total, process);
    }
    return {};
}

// Writes `part` at sample `first` of a track that is filled front to back:
// silence up to `first` is appended, a part that starts inside what is
// already there overwrites it as far as it reaches, and the rest is appended.
void place_samples(std::vector<float>& track, std::size_t first, std::span<const float> part) {
    // Growing to `first` comes before the subtraction below, which would otherwise wrap, and
    // before an iterator is formed at that offset.
    if (first > track.size()) {
        track.resize(first);
    }
    // With 960 samples in the track, a part of 960 starting at 480 overwrites 480 samples and
    // appends the other 480, ending at 1440. A part that starts at the end has an overlap of 0 and
    // is appended whole.
    const std::size_t overlap = std::min(part.size(), track.size() - first);
    std::copy_n(part.begin(), overlap, track.begin() + static_cast<std::ptrdiff_t>(first));
    track.insert(track.end(), part.begin() + static_cast<std::ptrdiff_t>(overlap), part.end());
}

} // namespace

std::expected<score::Score, Error> retime_score(OrtSession* timing, SingerRange range,
                                                const score::Score& score, output::RenderObserver& observer,
                                                TimingErrors errors) {
    // The mode changes logging and the form of errors; the corrections and the way they are
    // applied are the same in both.
    const bool per_phrase = errors == TimingErrors::PerPhrase;
    const std::vector<score::Label>& labels = score.labels();
    // Zero means no correction, so labels of unvoiced phrases keep this value and the array always
    // has one entry per label of the score.
    std::vector<float> corrections(labels.size(), 0.0f);
    // Labels of no duration or no frames end here; the boundaries count the
    // frames of each metric.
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
        // Every failure inside a phrase leaves through here, so the choice between a bare error
        // and one naming the phrase and its label range is made in one place.
        const auto failed = [&](Error error) {
            return std::unexpected(
                per_phrase ? output::phrase_error(index, phrase.start, phrase.end, std::move(error))
                           : std::move(error));
        };
        // Held as an optional so that it opens in one mode only, yet lives until the iteration
        // ends, covering the run and its early returns.
        std::optional<logging::SpanGuard> span;
        if (per_phrase) {
            span.emplace(logging::Level::Info, kSynthesisTarget, "timing.phrase",
                         std::initializer_list<logging::Field>{{"phrase_index", index},
                                                               {"label_start", phrase.start},
                                                               {"label_end", phrase.end},
                                                               {"phonemes", count}});
            logging::emit(logging::Level::Info, kSynthesisTarget, "timing phrase inference started", {});
        }
        // The model sees this phrase's labels alone, so its output is indexed from the start of
        // the phrase and not of the score.
        const std::span<const score::Label> phrase_labels(labels.data() + phrase.start, count);
        auto inputs = timing_inputs(phrase_labels, range.bottom_key, range.top_key);
        if (!inputs) {
            return failed(std::move(inputs.error()));
        }
        const auto started = base::MonotonicClock::now();
        auto values = ModelSet::run_timing(timing, *inputs, observer.stop_token());
        if (!values) {
            return failed(std::move(values.error()));
        }
        const std::uint64_t notes = score.note_count(phrase.start, phrase.end);
        const auto elapsed = base::MonotonicClock::now() - started;
        // The metric is sent once the model has run and before its output is checked, so a run
        // with a wrong count or a non-finite value is still measured. The elapsed time is held at
        // zero or above.
        observer.inference_metric(
            {.elapsed = std::max(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed),
                                 std::chrono::nanoseconds{0}),
             .notes = notes,
             .frames = score::phrase_frames(*geometry, phrase).count(),
             .phones = count,
             .process = InferenceProcess::Timing});
        // The count must match before the copy below, which writes as many values as the model
        // gave and could otherwise run into the next phrase's labels or past the array.
        if (values->size() != count) {
            const std::string actual = per_phrase ? fmt::format("{} corrections", values->size())
                                                  : fmt::format("{}", values->size());
            return failed(Error{Error::OutputShape{"timing", fmt::format("{} corrections", count), actual}});
        }
        if (!base::all_finite(*values)) {
            return failed(Error{Error::NonFiniteOutput{"timing"}});
        }
        // Moves from phrase to score positions: a phrase with start 5 and end 8 fills entries 5, 6
        // and 7.
        std::copy(values->begin(), values->end(),
                  corrections.begin() + static_cast<std::ptrdiff_t>(phrase.start));
        if (per_phrase) {
            logging::emit(logging::Level::Info, kSynthesisTarget, "timing phrase inference completed",
                          {{"corrections", count}});
        }
    }
    // Applied once, after all phrases have succeeded, so a failure part way returns no partly
    // retimed score. The input score is const and the result is a separate one.
    auto retimed = score.apply_timing_corrections(corrections);
    if (!retimed) {
        if (per_phrase) {
            return std::unexpected(std::move(retimed.error()));
        }
        return std::unexpected(Error{Error::TimingApplication{boxed(std::move(retimed.error()))}});
    }
    if (per_phrase) {
        logging::emit(logging::Level::Info, kSynthesisTarget, "timing corrections applied",
                      {{"labels", retimed->labels().size()}});
    }
    return std::move(*retimed);
}

// Works in place and accepts any length, including an empty span. The fills are capped at the
// length, so for fewer than 480 samples they overlap and clear everything.
void shape_phrase_edges(std::span<float> samples) {
    const std::size_t n = samples.size();
    std::fill_n(samples.begin(), std::min(n, kEdgeSamples), 0.0f);
    std::fill_n(samples.end() - static_cast<std::ptrdiff_t>(std::min(n, kEdgeSamples)),
                std::min(n, kEdgeSamples), 0.0f);
    // Nothing is left to fade here, and returning also keeps the subtraction below from wrapping.
    if (n / 2 <= kEdgeSamples) {
        return;
    }
    // Each side gets at most half of what remains, so the two fades never meet on one sample. For
    // 960 samples the fade is 240 long; for 600 it is 300 - 240 = 60.
    const std::size_t fade = std::min(n / 2 - kEdgeSamples, kEdgeSamples);
    for (std::size_t j = 0; j < fade; ++j) {
        const float ratio = static_cast<float>(j) / static_cast<float>(fade);
        // The first faded sample gets gain 0, continuing the silence. With a fade of 240, step 120
        // gives 0.5 squared, or 0.25, and the last step stays just below 1.
        const float gain = ratio * ratio;
        samples[kEdgeSamples + j] *= gain;
        // Mirrors the front index so the gain falls towards the end: in 960 samples, step 0 pairs
        // sample 240 with sample 719.
        samples[n - kEdgeSamples - 1 - j] *= gain;
    }
}

std::expected<output::MelTrack, Error>
generate_mel_track(OrtSession* melspec, SingerRange range, std::span<const score::Label> untimed_labels,
                   const score::Score& timed, const score::FrameGeometry& geometry, std::span<const float> f0,
                   output::RenderObserver& observer, const output::CancellationToken& token) {
    const std::span<const score::Label> timed_labels = timed.acoustic_labels();
    // The untimed and timed labels are sliced with the same indices further down, so their counts
    // must agree as well as the F0 length. The last also makes f0.size() a valid frame total for
    // the progress reports.
    if (!score::covers_labels(geometry, timed_labels) || f0.size() != geometry.frames ||
        untimed_labels.size() != timed_labels.size()) {
        return std::unexpected(
            Error{Error::InvalidTiming{"mel inputs do not cover the complete timed track"}});
    }
    if (auto within = score::check_render_frames(geometry.frames, "mel inputs"); !within) {
        return std::unexpected(std::move(within.error()));
    }
    std::size_t values = 0;
    if (!multiply(geometry.frames, output::kMelBins, values)) {
        return std::unexpected(arithmetic_overflow("allocating complete mel track"));
    }
    base::FloatArray track(values, -7.0f);
    auto walked = walk_phrases(
        timed.acoustic_phrases(), geometry, f0.size(), InferenceProcess::Mel, observer, token,
        [&](const score::Phrase& phrase, const score::PhraseFrames& frames) -> std::expected<void, Error> {
            // The label range selects both label slices, while the frame range selects the F0
            // slice and the place in the track.
            const std::size_t count = phrase.end - phrase.start;
            auto inputs = acoustic_inputs(untimed_labels.subspan(phrase.start, count),
                                          timed_labels.subspan(phrase.start, count), frames.count(),
                                          range.bottom_key, range.top_key);
            if (!inputs) {
                return std::unexpected(std::move(inputs.error()));
            }
            // Yields the phone count and the frame count that the run and the metric both use, so
            // inconsistent inputs stop before the model is called.
            auto sizes = inputs->validate();
            if (!sizes) {
                return std::unexpected(std::move(sizes.error()));
            }
            const auto started = base::MonotonicClock::now();
            auto mel =
                ModelSet::run_melspec_session(melspec, *inputs, sizes->first, sizes->second,
                                              f0.subspan(frames.lo, frames.count()), token.stop_token());
            if (!mel) {
                return std::unexpected(std::move(mel.error()));
            }
            observer.inference_metric(
                output::PhraseMetric{.elapsed = base::MonotonicClock::now() - started,
                                     .notes = timed.acoustic_note_count(phrase.start, phrase.end),
                                     .frames = sizes->second,
                                     .phones = sizes->first,
                                     .process = InferenceProcess::Mel});
            std::size_t first = 0;
            std::size_t length = 0;
            if (!multiply(frames.lo, output::kMelBins, first) ||
                !multiply(frames.count(), output::kMelBins, length)) {
                return std::unexpected(arithmetic_overflow("placing mel phrase"));
            }
            // Bounded by both the phrase's slot and the values returned, so a longer result cannot
            // spill into later frames. Where a result is shorter, the rest of the slot keeps the
            // fill value.
            std::copy_n(mel->begin(), std::min(length, mel->size()),
                        track.begin() + static_cast<std::ptrdiff_t>(first));
            return {};
        });
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    return output::MelTrack{std::move(track), geometry.frames};
}

std::expected<output::WaveformTrack, Error>
generate_waveform_track(OrtSession* vocoder, const score::Score& timed, const score::FrameGeometry& geometry,
                        std::span<const float> f0, const output::MelTrack& mel,
                        output::RenderObserver& observer, const output::CancellationToken& token) {
    // The mel track is matched by its frame count, so it has to be made on the same frame grid as
    // this geometry.
    if (!score::covers_labels(geometry, timed.labels()) || f0.size() != geometry.frames ||
        mel.frames != geometry.frames) {
        return std::unexpected(
            Error{Error::InvalidTiming{"waveform inputs do not cover the complete timed track"}});
    }
    if (auto within = score::check_render_frames(geometry.frames, "waveform inputs"); !within) {
        return std::unexpected(std::move(within.error()));
    }
    std::size_t samples = 0;
    if (!multiply(geometry.frames, output::kSamplesPerFrame, samples)) {
        return std::unexpected(arithmetic_overflow("allocating complete waveform"));
    }
    // Filled as the phrases come, in one pass: silence between them is
    // appended as it is reached, never written ahead of the phrases.
    std::vector<float> waveform;
    // Reserving the full length lets the track grow phrase by phrase without moving the samples
    // already placed, as long as it stays within that size.
    waveform.reserve(samples);
    auto walked = walk_phrases(
        timed.phrases(), geometry, f0.size(), InferenceProcess::Vocoder, observer, token,
        [&](const score::Phrase& phrase, const score::PhraseFrames& frames) -> std::expected<void, Error> {
            std::size_t mel_first = 0;
            std::size_t mel_length = 0;
            // The slice is checked against the stored values as well as for overflow, because
            // subspan requires its offset and length to lie inside the span.
            if (!multiply(frames.lo, output::kMelBins, mel_first) ||
                !multiply(frames.count(), output::kMelBins, mel_length) ||
                mel_first + mel_length > mel.values.size()) {
                return std::unexpected(arithmetic_overflow("reading mel phrase"));
            }
            const auto started = base::MonotonicClock::now();
            // The samples are shaped where the runtime wrote them and copied
            // once, into the track.
            auto vocoded = ModelSet::run_vocoder_in_place(
                vocoder, frames.count(), std::span<const float>(mel.values).subspan(mel_first, mel_length),
                f0.subspan(frames.lo, frames.count()), token.stop_token());
            if (!vocoded) {
                return std::unexpected(std::move(vocoded.error()));
            }
            // A view of the samples that `vocoded` gives access to, so `vocoded` has to stay alive
            // until they are placed.
            const std::span<float> phrase_samples = vocoded->samples;
            observer.inference_metric(
                output::PhraseMetric{.elapsed = base::MonotonicClock::now() - started,
                                     .notes = timed.note_count(phrase.start, phrase.end),
                                     .frames = frames.count(),
                                     .phones = phrase.end - phrase.start,
                                     .process = InferenceProcess::Vocoder});
            // Shaping comes before placement because it needs the phrase's own ends; once joined
            // to the track, they could no longer be told from neighbouring samples.
            shape_phrase_edges(phrase_samples);
            std::size_t first = 0;
            std::size_t length = 0;
            if (!multiply(frames.lo, output::kSamplesPerFrame, first) ||
                !multiply(frames.count(), output::kSamplesPerFrame, length)) {
                return std::unexpected(arithmetic_overflow("placing waveform phrase"));
            }
            // Cuts the phrase to the smallest of its slot, what the model returned and the room
            // left in the track. Taking the minimum of `first` and `samples` makes that room 0
            // instead of wrapping when the start lies beyond the end.
            place_samples(
                waveform, first,
                std::span<const float>(phrase_samples)
                    .first(std::min({length, phrase_samples.size(), samples - std::min(first, samples)})));
            return {};
        });
    if (!walked) {
        return std::unexpected(std::move(walked.error()));
    }
    // Brings the track to its exact length by adding silence after the last phrase; with no phrase
    // run, the whole track is zeros.
    waveform.resize(samples);
    return output::WaveformTrack{std::move(waveform), geometry.frames};
}

} // namespace engine::onnx
