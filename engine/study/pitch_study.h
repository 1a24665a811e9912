// The pitch study: p.bin alone, run over one song under the four
// combinations of two factors (the timing it is given: a timed label or the
// score label's own; its random nodes: as the model has them or fixed to a
// seed), each the same number of times, then written out as label files, one
// F0 file per trial, a table of every frame and a comparison plot.
//
//   auto study = PitchStudy::run(model_dir, options, std::move(score), std::move(timed),
//                                {.trials = 4, .jobs = 2, .seed_base = 7});
//   if (study) study->write("pitch-study", std::nullopt, std::nullopt);
#pragma once

#include "engine/error.h"
#include "engine/onnx/load_options.h"
#include "engine/score/score.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine::study {

enum class StudyTiming { Timed, Untimed };
enum class StudyRandomness { Default, Seeded };

// "timed", "untimed"; "default", "seeded".
std::string_view study_name(StudyTiming timing);
std::string_view study_name(StudyRandomness randomness);

struct PitchStudySettings {
    std::optional<std::uint64_t> sample_start{}; // first 48 kHz sample of the plot window
    std::uint64_t trials = 1;                    // replicates per condition
    std::uint64_t jobs = 1;                      // worker threads
    std::uint32_t seed_base = 0;                 // seed of seeded trial 0
};

// One trial's F0: one value per 10 ms frame of its timing score, 0 where
// nothing was sung or inferred. `seed` is set exactly for seeded trials.
struct PitchObservation {
    StudyTiming timing = StudyTiming::Timed;
    StudyRandomness randomness = StudyRandomness::Default;
    std::uint64_t trial = 0;
    std::optional<std::uint32_t> seed{};
    std::vector<float> f0{};
};

// The plot box of one panel and the values at its bottom and top edges.
struct PlotBox {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    double f_min = 0;
    double f_max = 1;
};

struct PitchStudy {
    score::Score score; // the score label
    score::Score timed; // the timed label
    // Conditions in order: timed default, untimed default, timed seeded,
    // untimed seeded; trials 0..T-1 within each.
    std::vector<PitchObservation> observations;

    // Runs every trial on a pool of `settings.jobs` threads, each trial with
    // its own pitch model. The first failure is the study's; trials not yet
    // started then do not start.
    static std::expected<PitchStudy, Error> run(const std::filesystem::path& model_dir,
                                                onnx::LoadOptions options, score::Score score,
                                                score::Score timed, const PitchStudySettings& settings);

    // Writes "score.lab", "timed.lab", "p-{randomness}-{timing}-{trial:02}.f0"
    // per observation, "pitch-study.tsv" and "pitch-study.svg" into
    // `directory` (made with its parents), stopping at the first failure.
    std::expected<void, Error> write(const std::filesystem::path& directory,
                                     std::optional<std::uint64_t> sample_start,
                                     std::optional<std::uint64_t> sample_end) const;

    // The comparison plot over the window (48 kHz samples; frames taken from
    // the first observation's length). An observation shorter than the window
    // is drawn as far as it reaches, and each mean counts only the
    // observations that have the frame.
    static std::expected<std::string, Error> to_svg(std::span<const PitchObservation> observations,
                                                    std::optional<std::uint64_t> sample_start,
                                                    std::optional<std::uint64_t> sample_end);
};

// Writes the table to `path`: a header line, then one line per frame of every
// observation, written out as it is made (under a temporary name, renamed
// into place when whole). A failure is `Error::OutputWrite` "pitch-study TSV".
std::expected<void, Error> write_pitch_study_tsv(const std::filesystem::path& path,
                                                 std::span<const PitchObservation> observations);

// Writes PitchStudy::to_svg's plot to `path` as it is made, as the table is;
// a failure to write is `Error::OutputWrite` "pitch-study SVG".
std::expected<void, Error> write_pitch_study_svg(const std::filesystem::path& path,
                                                 std::span<const PitchObservation> observations,
                                                 std::optional<std::uint64_t> sample_start,
                                                 std::optional<std::uint64_t> sample_end);

// SVG path data of frames start..end of `values` in `box`: "M" or "L" and
// "x,y" with two decimals per voiced frame; a frame that is not above 0 (or
// lies past the end of `values`) draws nothing and breaks the line.
std::string svg_path(std::span<const float> values, std::size_t start, std::size_t end, const PlotBox& box);

} // namespace engine::study
