/*
 * Runs the pitch model over one score many times, with two label timings and with or without fixed
 * seeds, and writes the curves as raw files, a table and an SVG plot. PitchStudy::run checks the
 * settings, then lets a pool of threads take numbered conditions; each trial loads its own model
 * and fills the slot of its number, so results come out in condition order. PitchStudy::write
 * saves labels and curves, then passes the observations to the table and plot writers, which share
 * one streaming writer. Both plot panels use one frame window and one pitch range, fixed before
 * drawing starts.
 */
#include "engine/study/pitch_study.h"

#include "engine/hooks/hook.h"
#include "engine/onnx/pitch_model.h"
#include "engine/onnx/pitch_track.h"
#include "engine/output/artifact_files.h"
#include "engine/output/raw_f32.h"
#include "engine/output/render_observer.h"

#include "base/file_operations.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace engine::study {

namespace {

// Turns sample positions into frames. The table counts 100 frames to the second, so this stands
// for 48000 samples per second; the two must change together.
constexpr std::uint64_t kSamplesPerFrame = 480;
// How much of the table or the plot is formatted before it is written out.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// Handed the text made so far, whenever it may be written out; it empties
// what it writes.
using PieceSink = std::function<std::expected<void, Error>(std::string& text)>;
using Producer = std::function<std::expected<void, Error>(std::string& text, const PieceSink& flush)>;

// What `produce` makes, written to `path` as it is made (in pieces of about
// kPieceBytes, under a temporary name renamed into place when whole), so
// that the table or the plot of a long song is never held whole. A failure
// to write is `OutputWrite` of `kind`.
std::expected<void, Error> write_streamed(std::string_view kind, const std::filesystem::path& path,
                                          const Producer& produce) {
    // Any return before commit leaves `path` without the new contents, so a producer may fail
    // halfway.
    auto file = output::OutputFile::create(kind, path);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    const auto write = [&](std::string& text) -> std::expected<void, Error> {
        if (auto written = file->write(text); !written) {
            return written;
        }
        // Emptied only after a successful write. Without this the next flush would write the same
        // text again, and the buffer would grow with the whole output.
        text.clear();
        return {};
    };
    std::string text;
    // Does nothing until a full piece has gathered, so producers can call it after every row or
    // path. The text may run past the limit by whatever was added since the last call.
    const PieceSink flush = [&](std::string& made) -> std::expected<void, Error> {
        return made.size() < kPieceBytes ? std::expected<void, Error>{} : write(made);
    };
    if (auto produced = produce(text, flush); !produced) {
        return produced;
    }
    // Writes the rest, which is usually shorter than a piece; going through `flush` would drop it.
    if (auto written = write(text); !written) {
        return written;
    }
    return file->commit();
}

// Condition `position` of the study's order: four blocks of `trials`.
PitchObservation condition(std::uint64_t position, std::uint64_t trials, std::uint32_t seed_base) {
    // The order of this table is the order of the results, and so of the table rows and the files
    // written.
    static constexpr struct {
        StudyTiming timing;
        StudyRandomness randomness;
    } kBlocks[] = {
        {StudyTiming::Timed, StudyRandomness::Default},
        {StudyTiming::Untimed, StudyRandomness::Default},
        {StudyTiming::Timed, StudyRandomness::Seeded},
        {StudyTiming::Untimed, StudyRandomness::Seeded},
    };
    // `position` must be below 4 * trials. With 3 trials, position 7 is block 2, timed and seeded,
    // and trial 1; a seed base of 10 then gives seed 11.
    const auto& block = kBlocks[position / trials];
    PitchObservation observation{
        .timing = block.timing, .randomness = block.randomness, .trial = position % trials};
    // Seeds depend on the trial alone, so trial n of the timed and of the untimed block share a
    // seed and differ only in timing.
    if (block.randomness == StudyRandomness::Seeded) {
        // Checked by `run`: seed_base + trials - 1 fits in 32 bits.
        observation.seed = static_cast<std::uint32_t>(seed_base + observation.trial);
    }
    return observation;
}

std::expected<PitchObservation, Error> run_trial(PitchObservation observation,
                                                 const std::filesystem::path& model_dir,
                                                 const onnx::LoadOptions& shared_options,
                                                 const score::Score& score, const score::Score& timed,
                                                 std::optional<std::size_t> focus_frame) {
    // Worker threads share the caller's options, so the seed is set on a copy. Default trials keep
    // whatever pitch_seed the caller passed.
    onnx::LoadOptions options = shared_options;
    if (observation.seed) {
        options.pitch_seed = observation.seed;
    }
    // The seed is a load option, which is why every trial loads the model anew instead of sharing
    // a session.
    auto model = onnx::PitchModel::load_with(model_dir, std::move(options));
    if (!model) {
        return std::unexpected(std::move(model.error()));
    }
    // `score` is passed to the model in both cases; the condition changes only which score
    // supplies the timing.
    const score::Score& timing_score = observation.timing == StudyTiming::Timed ? timed : score;
    auto f0 = onnx::infer_pitch_track(model->session.get(), model->range, score, timing_score, focus_frame);
    if (!f0) {
        return std::unexpected(std::move(f0.error()));
    }
    observation.f0 = std::move(*f0);
    return observation;
}

// The first failure of any worker, and whether one happened.
class FirstError {
public:
    // Keeps the first error and drops later ones, which often follow from the same cause. The flag
    // is raised after the error is in place.
    void record(Error error) {
        std::lock_guard lock(mutex_);
        if (!error_) {
            error_ = std::move(error);
        }
        failed_.store(true, std::memory_order_relaxed);
    }
    // Read by workers without the lock. Relaxed order is enough because the flag only tells them
    // to stop; the error itself is read under the mutex.
    bool failed() const { return failed_.load(std::memory_order_relaxed); }
    // Meant to be called once: moving from an optional leaves it engaged, so a second call would
    // return an emptied error.
    std::optional<Error> take() {
        std::lock_guard lock(mutex_);
        return std::move(error_);
    }

private:
    std::mutex mutex_;
    std::optional<Error> error_;
    std::atomic<bool> failed_{false};
};

// Plot geometry.
constexpr double kPlotLeft = 90;
// The right edge of the plot; with the left edge at 90 it makes the width 1160.
constexpr double kPlotRight = 1250;
constexpr double kPlotWidth = kPlotRight - kPlotLeft;
constexpr double kPlotHeight = 260;
// Panel height 260 plus 64 for the title and the gap. Panel tops fall at 48 and 372 and the lower
// panel ends at 632, inside the drawing's height of 674; a third panel would need a taller
// drawing.
constexpr double kPanelStep = 324;

// Frames S..E of the plot window over `frames` frames of the first
// observation.
struct FrameWindow {
    // Half-open: `start` is the first frame shown and `end` is one past the last.
    std::size_t start = 0;
    std::size_t end = 0;
};

// Rounds the start down and the end up, so a frame touched by the range is shown whole. Samples
// 1000 to 1500 give start 2 and end 4, which is frames 2 and 3. Without bounds the window is all
// frames.
FrameWindow frame_window(std::size_t frames, std::optional<std::uint64_t> sample_start,
                         std::optional<std::uint64_t> sample_end) {
    const std::uint64_t q = frames;
    // Held to the frame count, so a start past the end gives an empty window, which plot_svg
    // refuses.
    const std::uint64_t s = sample_start ? std::min(*sample_start / kSamplesPerFrame, q) : 0;
    std::uint64_t e = q;
    if (sample_end) {
        e = *sample_end / kSamplesPerFrame + (*sample_end % kSamplesPerFrame != 0 ? 1 : 0);
    }
    // An end at or before the start is widened to one frame: start 5 with an end of 1 becomes 5 to
    // 6. When the start already equals the frame count, the clamp below takes this back and the
    // window stays empty.
    if (e < std::min(q, s + 1)) {
        e = s + 1;
    }
    e = std::min(e, q);
    return {static_cast<std::size_t>(s), static_cast<std::size_t>(e)};
}

// The mean of `timing`'s observations of `randomness` at frames S..E, each
// frame over the observations that reach it; 0 where none does.
std::vector<float> mean_values(std::span<const PitchObservation> observations, StudyRandomness randomness,
                               StudyTiming timing, FrameWindow window) {
    // Indexed from the window's start, not from frame 0. The initial 0 is read by svg_path as a
    // gap in the line.
    std::vector<float> means(window.end - window.start, 0.0f);
    for (std::size_t frame = window.start; frame < window.end; ++frame) {
        double sum = 0;
        std::size_t count = 0;
        for (const PitchObservation& observation : observations) {
            // Trials may differ in length, so a frame is averaged over those long enough to have
            // it. An unvoiced 0 counts as a value: 220 and 0 average to 110.
            if (observation.randomness == randomness && observation.timing == timing &&
                frame < observation.f0.size()) {
                sum += static_cast<double>(observation.f0[frame]);
                ++count;
            }
        }
        if (count > 0) {
            means[frame - window.start] = static_cast<float>(sum / static_cast<double>(count));
        }
    }
    return means;
}

// Adds one panel: title, axes, grid, the single trials and then the two means. The pitch range is
// passed in, so both panels have the same scale and can be compared by eye.
std::expected<void, Error> append_panel(std::string& svg, const PieceSink& flush,
                                        std::span<const PitchObservation> observations,
                                        StudyRandomness randomness, std::size_t panel, FrameWindow window,
                                        double f_min, double f_max) {
    const double top = 48 + kPanelStep * static_cast<double>(panel);
    const double bottom = top + kPlotHeight;
    const PlotBox box{.left = kPlotLeft,
                      .top = top,
                      .width = kPlotWidth,
                      .height = kPlotHeight,
                      .f_min = f_min,
                      .f_max = f_max};
    fmt::format_to(std::back_inserter(svg),
                   "<text x=\"{}\" y=\"{}\" font-size=\"15\">{} random node</text>\n", kPlotLeft,
                   36 + kPanelStep * static_cast<double>(panel), study_name(randomness));
    fmt::format_to(std::back_inserter(svg),
                   "<line class=\"axis\" x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>\n", kPlotLeft, bottom,
                   kPlotRight, bottom);
    fmt::format_to(std::back_inserter(svg),
                   "<line class=\"axis\" x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>\n", kPlotLeft, top,
                   kPlotLeft, bottom);
    // Five lines from f_max at the top to f_min at the bottom. For 200 to 300 Hz the labels read
    // 300, 275, 250, 225 and 200; they are rounded to whole hertz while the lines stay at their
    // exact places.
    for (int g = 0; g < 5; ++g) {
        const double y = top + g * 0.25 * kPlotHeight;
        const double value = std::round(f_max - (f_max - f_min) * g * 0.25);
        fmt::format_to(std::back_inserter(svg),
                       "<line class=\"grid\" x1=\"{}\" y1=\"{}\" x2=\"{}\" y2=\"{}\"/>\n"
                       "<text x=\"8\" y=\"{}\" font-size=\"12\">{} Hz</text>\n",
                       kPlotLeft, y, kPlotRight, y, y + 4, value);
    }
    for (const PitchObservation& observation : observations) {
        if (observation.randomness != randomness) {
            continue;
        }
        // Trials are thin and faint, so that where many of them agree the strokes add up to a
        // darker band.
        fmt::format_to(std::back_inserter(svg),
                       "<path class=\"{}\" stroke-opacity=\"0.22\" stroke-width=\"1\" d=\"{}\"/>\n",
                       study_name(observation.timing),
                       svg_path(observation.f0, window.start, window.end, box));
        // A path can hold a point for every frame of the window, so the text is offered for
        // writing after each one.
        if (auto flushed = flush(svg); !flushed) {
            return flushed;
        }
    }
    // SVG paints in document order, so the means come last to lie on top of the trials.
    for (const StudyTiming timing : {StudyTiming::Timed, StudyTiming::Untimed}) {
        const std::vector<float> means = mean_values(observations, randomness, timing, window);
        // `means` already starts at the window, hence the range from 0 to its size. It has the
        // window's length, so its points share the x positions of the trials.
        fmt::format_to(std::back_inserter(svg), "<path class=\"{}\" stroke-width=\"2.6\" d=\"{}\"/>\n",
                       study_name(timing), svg_path(means, 0, means.size(), box));
        if (auto flushed = flush(svg); !flushed) {
            return flushed;
        }
    }
    return {};
}

} // namespace

// These words are also the CSS classes in the style block of plot_svg, as well as table cells and
// parts of file names. Changing one without the style block would leave its lines without their
// colour.
std::string_view study_name(StudyTiming timing) {
    return timing == StudyTiming::Timed ? "timed" : "untimed";
}

// Used in panel titles, table cells and the names of the .f0 files.
std::string_view study_name(StudyRandomness randomness) {
    return randomness == StudyRandomness::Default ? "default" : "seeded";
}

// Runs 4 * trials conditions on up to `jobs` threads and returns them in condition order, or the
// first error recorded. Takes both scores by value, since they end up in the study.
std::expected<PitchStudy, Error> PitchStudy::run(const std::filesystem::path& model_dir,
                                                 onnx::LoadOptions options, score::Score score,
                                                 score::Score timed, const PitchStudySettings& settings) {
    // Must come first: trials - 1 below would wrap around for zero.
    if (settings.trials == 0) {
        return std::unexpected(invalid_timing("pitch study requires at least one trial"));
    }
    // With no workers the result slots would stay empty, and they are dereferenced at the end.
    if (settings.jobs == 0) {
        return std::unexpected(invalid_timing("pitch study requires at least one worker"));
    }
    if (score.labels().size() != timed.labels().size()) {
        return std::unexpected(
            invalid_timing("pitch study score and timed labels have different label counts"));
    }
    constexpr std::uint64_t kMaxSeed = std::numeric_limits<std::uint32_t>::max();
    // Besides guarding the seeds, this bounds trials to 2^32, so 4 * trials below can't overflow
    // 64 bits.
    if (settings.trials - 1 > kMaxSeed) {
        return std::unexpected(arithmetic_overflow("converting pitch-study trial count to seed"));
    }
    // Written as a subtraction so that the check itself can't overflow. A seed base of 4294967290
    // leaves room for 5 more, so 6 trials pass and 7 are refused.
    if (settings.trials - 1 > kMaxSeed - settings.seed_base) {
        return std::unexpected(arithmetic_overflow("assigning pitch-study seeds"));
    }

    const std::uint64_t count = 4 * settings.trials;
    std::vector<std::optional<PitchObservation>> results;
    // The size comes from the settings, so a count too large for memory is returned as an error
    // instead of escaping as an exception.
    try {
        results.resize(static_cast<std::size_t>(count));
    } catch (const std::exception&) {
        return std::unexpected(invalid_timing(
            fmt::format("cannot allocate {} values for {}", count, "pitch-study observations")));
    }
    // Rounded down like the start of the plot window, but not held to the number of frames, which
    // is not known before a model has run.
    const std::optional<std::size_t> focus_frame =
        settings.sample_start ? std::optional<std::size_t>(*settings.sample_start / kSamplesPerFrame)
                              : std::nullopt;

    // Workers take conditions by one shared index; each result goes to its
    // own slot, so the order of completion never shows.
    std::atomic<std::uint64_t> next{0};
    FirstError first_error;
    // Every worker runs this until the positions run out or some trial fails. The failure flag is
    // looked at between trials, so a trial already under way is finished first.
    auto work = [&] {
        while (!first_error.failed()) {
            // fetch_add gives each position to one thread only. The counter ends above `count`,
            // because a worker learns that it is done by drawing a number too high.
            const std::uint64_t position = next.fetch_add(1, std::memory_order_relaxed);
            if (position >= count) {
                return;
            }
            // An exception that leaves a thread's function ends the process, so it is turned into
            // a recorded error here.
            try {
                auto observation = run_trial(condition(position, settings.trials, settings.seed_base),
                                             model_dir, options, score, timed, focus_frame);
                if (!observation) {
                    first_error.record(std::move(observation.error()));
                    return;
                }
                // Needs no lock: each thread writes a different element, the vector is not resized
                // meanwhile, and the results are read after the join.
                results[static_cast<std::size_t>(position)] = std::move(*observation);
            } catch (const std::exception& e) {
                first_error.record(invalid_timing(fmt::format("pitch-study trial failed: {}", e.what())));
                return;
            }
        }
    };

    // More threads than conditions would only wait for nothing.
    const std::uint64_t threads = std::min(settings.jobs, count);
    std::vector<std::thread> pool;
    std::optional<std::string> pool_error;
    // Starting a thread can throw when some already run. They must still be joined, since
    // destroying a joinable std::thread ends the process.
    try {
        pool.reserve(static_cast<std::size_t>(threads));
        for (std::uint64_t i = 0; i < threads; ++i) {
            pool.emplace_back(work);
        }
    } catch (const std::exception& e) {
        pool_error = e.what();
        // Raises the flag the running workers watch, so they stop after their current trial and
        // the join below doesn't wait for the whole study.
        first_error.record(invalid_timing(fmt::format("create pitch-study worker pool: {}", e.what())));
    }
    // Has to come before any return, because the workers hold references to locals of this
    // function.
    for (std::thread& thread : pool) {
        thread.join();
    }
    // Takes precedence over a trial's error, which may have been recorded before the pool failed.
    if (pool_error) {
        return std::unexpected(
            invalid_timing(fmt::format("create pitch-study worker pool: {}", *pool_error)));
    }
    if (auto error = first_error.take()) {
        return std::unexpected(std::move(*error));
    }

    // The scores can be moved only now that no worker reads them.
    PitchStudy study{.score = std::move(score), .timed = std::move(timed), .observations = {}};
    study.observations.reserve(results.size());
    // With no error recorded, every position below `count` was taken and its slot filled, so each
    // optional holds a value.
    for (auto& result : results) {
        study.observations.push_back(std::move(*result));
    }
    return study;
}

std::expected<void, Error> write_pitch_study_tsv(const std::filesystem::path& path,
                                                 std::span<const PitchObservation> observations) {
    return write_streamed("pitch-study TSV", path, [&](std::string& text, const PieceSink& flush) {
        text += "randomness\ttiming\ttrial\tseed\tframe\ttime_seconds\tf0_hz\n";
        for (const PitchObservation& observation : observations) {
            // Default trials have no seed and get an empty cell, which keeps the columns in place.
            const std::string seed = observation.seed ? fmt::format("{}", *observation.seed) : std::string();
            for (std::size_t frame = 0; frame < observation.f0.size(); ++frame) {
                // One row per frame at 100 frames per second: frame 37 has time 0.370.
                fmt::format_to(std::back_inserter(text), "{}\t{}\t{}\t{}\t{}\t{:.3f}\t{:.6f}\n",
                               study_name(observation.randomness), study_name(observation.timing),
                               observation.trial, seed, frame, static_cast<double>(frame) / 100.0,
                               observation.f0[frame]);
                if (auto flushed = flush(text); !flushed) {
                    return flushed;
                }
            }
        }
        return std::expected<void, Error>{};
    });
}

// Writes one file after another and stops at the first failure, leaving the files already written.
// The sample bounds affect only the plot; the labels, curves and table cover everything.
std::expected<void, Error> PitchStudy::write(const std::filesystem::path& directory,
                                             std::optional<std::uint64_t> sample_start,
                                             std::optional<std::uint64_t> sample_end) const {
    if (auto made = base::make_folders(directory); !made) {
        return std::unexpected(
            Error{Error::OutputWrite{"pitch-study directory", directory, std::move(made.error())}});
    }
    if (auto written = output::write_score_lab(directory / "score.lab", score); !written) {
        return written;
    }
    if (auto written = output::write_score_lab(directory / "timed.lab", timed); !written) {
        return written;
    }
    for (const PitchObservation& observation : observations) {
        // The trial is padded to at least two digits, as in p-seeded-timed-03.f0, so names sort by
        // trial up to 99.
        const std::string name = fmt::format("p-{}-{}-{:02}.f0", study_name(observation.randomness),
                                             study_name(observation.timing), observation.trial);
        if (auto written = output::write_bytes("F0", directory / name, output::encode_f32_le(observation.f0));
            !written) {
            return written;
        }
    }
    if (auto written = write_pitch_study_tsv(directory / "pitch-study.tsv", observations); !written) {
        return written;
    }
    return write_pitch_study_svg(directory / "pitch-study.svg", observations, sample_start, sample_end);
}

namespace {

// The plot, made into `svg` and handed to `flush` as it grows.
std::expected<void, Error> plot_svg(std::span<const PitchObservation> observations,
                                    std::optional<std::uint64_t> sample_start,
                                    std::optional<std::uint64_t> sample_end, std::string& svg,
                                    const PieceSink& flush) {
    // The first observation sets the length of the plot; longer ones are cut to it and shorter
    // ones leave a gap at the end.
    const std::size_t frames = observations.empty() ? 0 : observations.front().f0.size();
    const FrameWindow window = frame_window(frames, sample_start, sample_end);
    if (window.end <= window.start) {
        return std::unexpected(invalid_timing("pitch-study plot window contains no acoustic frames"));
    }
    // Each of the four conditions needs at least one observation, otherwise a panel would show a
    // mean line with nothing behind it.
    for (const StudyRandomness randomness : {StudyRandomness::Default, StudyRandomness::Seeded}) {
        for (const StudyTiming timing : {StudyTiming::Timed, StudyTiming::Untimed}) {
            if (std::none_of(observations.begin(), observations.end(), [&](const PitchObservation& o) {
                    return o.randomness == randomness && o.timing == timing;
                })) {
                return std::unexpected(invalid_timing("pitch study is missing an expected condition"));
            }
        }
    }

    // Value range over the voiced values each observation has in the window.
    float hi = -std::numeric_limits<float>::infinity();
    float lo = std::numeric_limits<float>::infinity();
    for (const PitchObservation& observation : observations) {
        const std::size_t end = std::min(window.end, observation.f0.size());
        for (std::size_t frame = window.start; frame < end; ++frame) {
            const float value = observation.f0[frame];
            // Unvoiced zeros would pull the range down to 0. The comparison is false for NaN too,
            // so such values don't count either.
            if (value > 0.0f) {
                hi = std::max(hi, value);
                lo = std::min(lo, value);
            }
        }
    }
    // With no voiced value in the window both bounds are still infinite. A made-up range keeps the
    // arithmetic finite, and the panels are drawn without curves.
    if (!std::isfinite(hi) || !std::isfinite(lo)) {
        lo = 0.0f;
        hi = 1.0f;
    }
    // At least 5 Hz on each side, so f_max is above f_min even for a flat curve; svg_path divides
    // by their difference. 200 to 300 gives 192 to 308, and a constant 220 gives 215 to 225. The
    // lower bound stops at 0.
    const double padding = std::max((static_cast<double>(hi) - lo) * 0.08, 5.0);
    const double f_min = std::max(static_cast<double>(lo) - padding, 0.0);
    const double f_max = static_cast<double>(hi) + padding;

    // Nothing is added to `svg` until the window and the conditions have been checked, so a
    // refused plot leaves it as it was.
    svg +=
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1280\" height=\"674\" viewBox=\"0 0 1280 674\">\n"
        "<style>text{font-family:system-ui,sans-serif;fill:#202124}.grid{stroke:#d8dde3;stroke-width:1}"
        ".axis{stroke:#59636e;stroke-width:1.2}.timed{stroke:#e66a00;fill:none}"
        ".untimed{stroke:#1769aa;fill:none;stroke-dasharray:7 5}</style>\n"
        "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        "<text x=\"90\" y=\"25\" font-size=\"18\">Pitch-only study: t.bin timing (solid orange) vs score "
        "timing "
        "(dashed blue)</text>\n";
    for (const auto& [randomness, panel] : {std::pair{StudyRandomness::Default, std::size_t{0}},
                                            std::pair{StudyRandomness::Seeded, std::size_t{1}}}) {
        if (auto drawn = append_panel(svg, flush, observations, randomness, panel, window, f_min, f_max);
            !drawn) {
            return drawn;
        }
    }
    svg += "</svg>\n";
    return {};
}

} // namespace

// An error from plot_svg passes through write_streamed before the commit, so a refused plot
// doesn't replace the file at `path`.
std::expected<void, Error> write_pitch_study_svg(const std::filesystem::path& path,
                                                 std::span<const PitchObservation> observations,
                                                 std::optional<std::uint64_t> sample_start,
                                                 std::optional<std::uint64_t> sample_end) {
    return write_streamed("pitch-study SVG", path, [&](std::string& svg, const PieceSink& flush) {
        return plot_svg(observations, sample_start, sample_end, svg, flush);
    });
}

std::expected<std::string, Error> PitchStudy::to_svg(std::span<const PitchObservation> observations,
                                                     std::optional<std::uint64_t> sample_start,
                                                     std::optional<std::uint64_t> sample_end) {
    std::string svg;
    // A sink that never empties the text, so the whole plot gathers in `svg` and can be returned
    // as one string.
    const PieceSink keep = [](std::string&) { return std::expected<void, Error>{}; };
    if (auto plotted = plot_svg(observations, sample_start, sample_end, svg, keep); !plotted) {
        return std::unexpected(std::move(plotted.error()));
    }
    return svg;
}

// Draws frames start to end of `values` as path data fitted to `box`, broken wherever the pitch is
// missing. An empty range gives an empty path.
std::string svg_path(std::span<const float> values, std::size_t start, std::size_t end, const PlotBox& box) {
    std::string path;
    if (end <= start) {
        return path;
    }
    // Dividing by one less than the frame count puts the last frame on the right edge: three
    // frames over left 90 and width 1160 fall at 90, 670 and 1250. A single frame would divide by
    // zero, so it uses 1 and sits on the left edge.
    const double divisor = end - start > 1 ? static_cast<double>(end - start - 1) : 1.0;
    bool drawing = false;
    for (std::size_t frame = start; frame < end; ++frame) {
        // Frames past the end of a short curve read as unvoiced.
        const float value = frame < values.size() ? values[frame] : 0.0f;
        // The negated comparison also catches NaN. Lifting the pen here makes the next voiced
        // frame start with M, so no line is drawn across the gap.
        if (!(value > 0.0f) || !std::isfinite(value)) {
            drawing = false;
            continue;
        }
        const double x = box.left + static_cast<double>(frame - start) * box.width / divisor;
        // SVG's y axis points down, so f_max lands on the top of the box and f_min on the bottom.
        const double y = box.top + (box.f_max - value) * box.height / (box.f_max - box.f_min);
        fmt::format_to(std::back_inserter(path), "{}{:.2f},{:.2f}", drawing ? 'L' : 'M', x, y);
        drawing = true;
    }
    return path;
}

} // namespace engine::study
