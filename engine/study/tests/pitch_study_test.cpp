// The pitch study on the tiny voice: four conditions per trial run on a
// worker pool, seeded trials that repeat, the files it writes read back by
// Python and xmllint, its refusals, and the plot over observations of
// different lengths.
#include "engine/onnx/tests/ort_run.h"

#include "engine/output/raw_f32.h"
#include "engine/study/pitch_study.h"

#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <set>

namespace {

using namespace engine::study;
namespace fs = std::filesystem;

engine::score::Score lab_score(const fs::path& path) {
    auto score = engine::score::Score::from_lab_file(path);
    EXPECT_TRUE(score) << score.error().message();
    return std::move(*score);
}

engine::score::Score kit_score(const char* name) {
    return lab_score(engine::onnx::kit::data_dir() / "labels" / name);
}

engine::onnx::LoadOptions kit_options() {
    engine::onnx::LoadOptions options;
    options.ort_lib = engine::onnx::kit::ort_library();
    return options;
}

bool bit_identical(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

template <typename T> std::string error_text(const std::expected<T, engine::Error>& result) {
    return result ? "ok" : result.error().message();
}

std::string file_bytes(const fs::path& path) {
    return test_support::read_file(path);
}

// A child of this program writes the table and the plot of four long
// observations into the folder VELMORA_PITCH_OUTPUT_CHILD names, and exits
// before any test runs.
constexpr const char* kOutputChildVariable = "VELMORA_PITCH_OUTPUT_CHILD";
constexpr std::size_t kOutputChildFrames = 75'000; // per observation: 72-byte rows, 15-byte plot points
constexpr std::uint64_t kOutputChildTrial = 18446744073709551615u;

// The four conditions, every frame voiced.
std::vector<PitchObservation> long_observations() {
    std::vector<PitchObservation> observations;
    for (const StudyRandomness randomness : {StudyRandomness::Default, StudyRandomness::Seeded}) {
        for (const StudyTiming timing : {StudyTiming::Timed, StudyTiming::Untimed}) {
            PitchObservation o{.timing = timing, .randomness = randomness, .trial = kOutputChildTrial};
            if (randomness == StudyRandomness::Seeded) {
                o.seed = 4294967295u;
            }
            o.f0.resize(kOutputChildFrames);
            for (std::size_t frame = 0; frame < o.f0.size(); ++frame) {
                o.f0[frame] = 440.0f + static_cast<float>(frame % 7);
            }
            observations.push_back(std::move(o));
        }
    }
    return observations;
}

const int kOutputChild = [] {
    const char* folder = std::getenv(kOutputChildVariable);
    if (folder == nullptr || *folder == '\0') {
        return 0;
    }
    const std::vector<PitchObservation> observations = long_observations();
    auto written = write_pitch_study_tsv(fs::path(folder) / "pitch-study.tsv", observations);
    if (written) {
        written = write_pitch_study_svg(fs::path(folder) / "pitch-study.svg", observations, std::nullopt,
                                        std::nullopt);
    }
    if (!written) {
        std::fprintf(stderr, "%s\n", written.error().message().c_str());
    }
    std::fflush(nullptr);
    std::_Exit(written ? 0 : 1);
}();

class PitchStudyRun : public ::testing::Test {
protected:
    void SetUp() override { engine::onnx::kit::init_runtime(); }
};

// The one-note label as its own timed label: the timed and untimed seeded
// trials of one trial number get the same seed and the same inputs.
TEST_F(PitchStudyRun, FourConditionsSeededRepeatAndFilesReadBack) {
    const std::uint32_t seed_base = 4294967295u; // the largest seed, one trial
    auto study = PitchStudy::run(engine::onnx::kit::voice_dir(), kit_options(), kit_score("a4.lab"),
                                 kit_score("a4.lab"), {.trials = 1, .jobs = 2, .seed_base = seed_base});
    ASSERT_TRUE(study) << engine::format_error_chain(engine::ErrorChain(study.error()));
    ASSERT_EQ(study->observations.size(), 4u);
    const struct {
        StudyTiming timing;
        StudyRandomness randomness;
        std::optional<std::uint32_t> seed;
    } expected[] = {
        {StudyTiming::Timed, StudyRandomness::Default, {}},
        {StudyTiming::Untimed, StudyRandomness::Default, {}},
        {StudyTiming::Timed, StudyRandomness::Seeded, seed_base},
        {StudyTiming::Untimed, StudyRandomness::Seeded, seed_base},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        const PitchObservation& o = study->observations[i];
        EXPECT_EQ(o.timing, expected[i].timing) << i;
        EXPECT_EQ(o.randomness, expected[i].randomness) << i;
        EXPECT_EQ(o.trial, 0u) << i;
        EXPECT_EQ(o.seed, expected[i].seed) << i;
        ASSERT_EQ(o.f0.size(), 140u) << i;
        // A4 is sung over frames 20..120; the rest stays unvoiced.
        EXPECT_EQ(o.f0[19], 0.0f) << i;
        EXPECT_NEAR(o.f0[70], 440.0f, 3.0f) << i;
        EXPECT_EQ(o.f0[120], 0.0f) << i;
    }
    const auto& obs = study->observations;
    EXPECT_TRUE(bit_identical(obs[2].f0, obs[3].f0));
    EXPECT_FALSE(bit_identical(obs[0].f0, obs[2].f0));
    EXPECT_FALSE(bit_identical(obs[1].f0, obs[2].f0));

    const test_support::TempDir scratch("velmora-pitch-study");
    const fs::path out = scratch.path() / "nested" / "study";
    const auto written = study->write(out, std::nullopt, std::nullopt);
    ASSERT_TRUE(written) << engine::format_error_chain(engine::ErrorChain(written.error()));
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"score.lab", "timed.lab", "p-default-timed-00.f0",
                                            "p-default-untimed-00.f0", "p-seeded-timed-00.f0",
                                            "p-seeded-untimed-00.f0", "pitch-study.tsv", "pitch-study.svg"}));
    EXPECT_EQ(file_bytes(out / "score.lab"), file_bytes(engine::onnx::kit::data_dir() / "labels/a4.lab"));
    EXPECT_EQ(file_bytes(out / "p-seeded-untimed-00.f0"), engine::output::encode_f32_le(obs[3].f0));
    EXPECT_EQ(file_bytes(out / "p-default-timed-00.f0"), engine::output::encode_f32_le(obs[0].f0));

    // Python's csv reads the table: every frame of every observation, empty
    // seeds for default trials, times with three decimals.
    constexpr const char* kTableReader = R"(
import csv, sys
with open(sys.argv[1], newline="") as f:
    rows = list(csv.reader(f, delimiter="\t"))
print(rows[0] == ["randomness", "timing", "trial", "seed", "frame", "time_seconds", "f0_hz"])
body = rows[1:]
print(len(body))
print(sorted(set((r[0], r[1], r[2], r[3]) for r in body)))
r = [r for r in body if r[0] == "default" and r[1] == "untimed" and r[4] == "123"][0]
print(r[5], r[6])
print(all(len(r[6].split(".")[1]) == 6 for r in body))
)";
    const auto table = test_support::run_python(kTableReader, {(out / "pitch-study.tsv").string()});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, "True\n560\n"
                         "[('default', 'timed', '0', ''), ('default', 'untimed', '0', ''), "
                         "('seeded', 'timed', '0', '4294967295'), ('seeded', 'untimed', '0', '4294967295')]\n"
                         "1.230 0.000000\n"
                         "True\n");

    ASSERT_TRUE(test_support::require_tool("xmllint"));
    const auto lint = test_support::run({"xmllint", "--noout", (out / "pitch-study.svg").string()});
    EXPECT_EQ(lint.status, 0) << lint.err;
    EXPECT_EQ(lint.err, "");
}

// A score label shorter than its timed label, with a window over the timed
// label's whole length: the untimed trials end 60 frames before the window
// does, and the plot reads each only as far as it goes.
TEST_F(PitchStudyRun, ShortUntimedObservationsInALongWindow) {
    const test_support::TempDir scratch("velmora-pitch-study-window");
    test_support::write_file(scratch / "long.lab", "0 2000000 xx^xx-pau+a=pau/A:xx/E:xx]\n"
                                                   "2000000 12000000 xx^pau-a+pau=xx/A:xx/E:A4]\n"
                                                   "12000000 20000000 pau^a-pau+xx=xx/A:xx/E:xx]\n");
    auto study = PitchStudy::run(engine::onnx::kit::voice_dir(), kit_options(), kit_score("a4.lab"),
                                 lab_score(scratch / "long.lab"),
                                 {.sample_start = 30 * 480, .trials = 2, .jobs = 3, .seed_base = 11});
    ASSERT_TRUE(study) << engine::format_error_chain(engine::ErrorChain(study.error()));
    ASSERT_EQ(study->observations.size(), 8u);
    for (const PitchObservation& o : study->observations) {
        EXPECT_EQ(o.f0.size(), o.timing == StudyTiming::Timed ? 200u : 140u);
    }
    EXPECT_EQ(study->observations[5].seed, 12u);
    EXPECT_EQ(study->observations[7].seed, 12u);

    const auto written = study->write(scratch / "out", 0, 200 * 480);
    ASSERT_TRUE(written) << engine::format_error_chain(engine::ErrorChain(written.error()));
    const std::string svg = file_bytes(scratch / "out" / "pitch-study.svg");
    ASSERT_TRUE(test_support::require_tool("xmllint"));
    EXPECT_EQ(
        test_support::run({"xmllint", "--noout", (scratch / "out" / "pitch-study.svg").string()}).status, 0);
    // Every path ends at the last sung frame 119, x = 90 + 119 * 1160 / 199.
    const std::regex last_point(R"(L783\.67,[0-9.]+"/>)");
    const auto paths =
        std::distance(std::sregex_iterator(svg.begin(), svg.end(), last_point), std::sregex_iterator());
    EXPECT_EQ(paths, 12); // 8 trials, 4 means
}

TEST_F(PitchStudyRun, Refusals) {
    const test_support::TempDir scratch("velmora-pitch-study-refusals");
    test_support::write_file(scratch / "two.lab", "0 2000000 xx^xx-pau+a=pau/A:xx/E:xx]\n"
                                                  "2000000 12000000 xx^pau-a+pau=xx/A:xx/E:A4]\n");
    const struct {
        const char* what;
        PitchStudySettings settings;
        const char* timed;
        fs::path model_dir;
        std::string message;
    } cases[] = {
        {"no trial",
         {.trials = 0},
         "a4.lab",
         engine::onnx::kit::voice_dir(),
         "invalid timing: pitch study requires at least one trial"},
        {"no worker",
         {.jobs = 0},
         "a4.lab",
         engine::onnx::kit::voice_dir(),
         "invalid timing: pitch study requires at least one worker"},
        {"label counts",
         {},
         "two.lab",
         engine::onnx::kit::voice_dir(),
         "invalid timing: pitch study score and timed labels have different label counts"},
        {"trial count beyond seeds",
         {.trials = 4294967298u},
         "a4.lab",
         engine::onnx::kit::voice_dir(),
         "arithmetic overflow while converting pitch-study trial count to seed"},
        {"seeds beyond 32 bits",
         {.trials = 2, .seed_base = 4294967295u},
         "a4.lab",
         engine::onnx::kit::voice_dir(),
         "arithmetic overflow while assigning pitch-study seeds"},
        {"no phrase holds the window",
         {.sample_start = 130 * 480, .jobs = 4},
         "a4.lab",
         engine::onnx::kit::voice_dir(),
         "invalid timing: acoustic frame 130 lies outside the full track"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path timed = std::strcmp(c.timed, "a4.lab") == 0
                                   ? engine::onnx::kit::data_dir() / "labels/a4.lab"
                                   : scratch / c.timed;
        auto study =
            PitchStudy::run(c.model_dir, kit_options(), kit_score("a4.lab"), lab_score(timed), c.settings);
        EXPECT_EQ(error_text(study), c.message);
    }
    // A trial's own failure is the study's: here the model directory.
    auto missing = PitchStudy::run(scratch.path(), kit_options(), kit_score("a4.lab"), kit_score("a4.lab"),
                                   {.trials = 3, .jobs = 2});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(std::holds_alternative<engine::Error::SingerMetadata>(missing.error().value))
        << missing.error().message();
}

// --- The plot on observations made up here ---------------------------------

PitchObservation observation(StudyTiming timing, StudyRandomness randomness, std::vector<float> f0) {
    return {.timing = timing,
            .randomness = randomness,
            .trial = 0,
            .seed = randomness == StudyRandomness::Seeded ? std::optional<std::uint32_t>(1) : std::nullopt,
            .f0 = std::move(f0)};
}

std::vector<PitchObservation> four(std::vector<float> timed, std::vector<float> untimed) {
    return {observation(StudyTiming::Timed, StudyRandomness::Default, timed),
            observation(StudyTiming::Untimed, StudyRandomness::Default, untimed),
            observation(StudyTiming::Timed, StudyRandomness::Seeded, timed),
            observation(StudyTiming::Untimed, StudyRandomness::Seeded, untimed)};
}

// The `d` attributes of the paths in document order.
std::vector<std::string> path_data(const std::string& svg) {
    std::vector<std::string> data;
    const std::regex d(R"(<path [^>]*d="([^"]*)\"/>)");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), d); it != std::sregex_iterator(); ++it) {
        data.push_back((*it)[1]);
    }
    return data;
}

// The table and the plot of a long song run to gigabytes: they are written
// as they are made, never held whole. A child whose allocations may each be
// at most 4 MiB writes a 20 MB table and an 8 MB plot (held in one string
// each, they ended the program); the plot is the one to_svg makes.
TEST(PitchStudyOutputs, TableAndPlotAreWrittenAsTheyAreMade) {
#if !defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "only AddressSanitizer's allocator caps a single allocation";
#endif
    const test_support::TempDir scratch("velmora-pitch-outputs");
    const fs::path table = scratch.path() / "pitch-study.tsv";
    const fs::path plot = scratch.path() / "pitch-study.svg";
    std::string asan_options = std::getenv("ASAN_OPTIONS") != nullptr ? std::getenv("ASAN_OPTIONS") : "";
    asan_options += std::string(asan_options.empty() ? "" : ":") + "max_allocation_size_mb=4";
    test_support::RunOptions options;
    options.extra_env = {std::string(kOutputChildVariable) + "=" + scratch.path().string(),
                         "ASAN_OPTIONS=" + asan_options};
    options.time_limit = std::chrono::seconds(300);
    const auto child = test_support::run({test_support::this_program()}, options);
    ASSERT_EQ(child.status, 0) << child.err.substr(0, 4000);
    ASSERT_GT(fs::file_size(table), std::uintmax_t{16} << 20);
    ASSERT_GT(fs::file_size(plot), std::uintmax_t{6} << 20);

    constexpr const char* kTableCheck = R"(
import sys
lines = 0
with open(sys.argv[1], newline="") as f:
    header = f.readline()
    for line in f:
        lines += 1
        last = line
print(header.rstrip("\n"))
print(lines)
print(last.rstrip("\n"))
)";
    const auto checked = test_support::run_python(kTableCheck, {table.string()});
    ASSERT_EQ(checked.status, 0) << checked.err;
    EXPECT_EQ(checked.out,
              fmt::format("randomness\ttiming\ttrial\tseed\tframe\ttime_seconds\tf0_hz\n{}\n"
                          "seeded\tuntimed\t18446744073709551615\t4294967295\t74999\t749.990\t441.000000\n",
                          4 * kOutputChildFrames));
    const auto whole = PitchStudy::to_svg(long_observations(), std::nullopt, std::nullopt);
    ASSERT_TRUE(whole) << whole.error().message();
    EXPECT_TRUE(file_bytes(plot) == *whole) << "the plot written differs from to_svg's";
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"pitch-study.svg", "pitch-study.tsv"})) << "a temporary stayed";
}

TEST(PitchStudyPlot, SvgPathTable) {
    const PlotBox box{.left = 90, .top = 48, .width = 1160, .height = 260, .f_min = 100, .f_max = 360};
    const std::vector<float> values = {0, 360, 230, -1, 100, 100, 0};
    const struct {
        std::size_t start;
        std::size_t end;
        std::string path;
    } cases[] = {
        {0, 7, "M283.33,48.00L476.67,178.00M863.33,308.00L1056.67,308.00"},
        {1, 3, "M90.00,48.00L1250.00,178.00"},
        {2, 3, "M90.00,178.00"}, // one frame: divisor 1, at the left edge
        {3, 4, ""},
        {5, 9, "M90.00,308.00"}, // frames past the values draw nothing
        {4, 4, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(svg_path(values, c.start, c.end, box), c.path) << c.start << ".." << c.end;
    }
}

TEST(PitchStudyPlot, DocumentWindowAndRange) {
    // Values 200 and 300 in frames 1..3: range 200..300, padding 8 -> 192..308.
    const auto obs = four({0, 200, 300, 0}, {0, 250, 250, 0});
    auto svg = PitchStudy::to_svg(obs, std::nullopt, std::nullopt);
    ASSERT_TRUE(svg) << svg.error().message();
    EXPECT_TRUE(svg->starts_with(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1280\" height=\"674\" viewBox=\"0 0 1280 674\">"));
    EXPECT_TRUE(svg->ends_with("</svg>\n"));
    EXPECT_NE(
        svg->find("<style>text{font-family:system-ui,sans-serif;fill:#202124}.grid{stroke:#d8dde3;stroke-"
                  "width:1}.axis{stroke:#59636e;stroke-width:1.2}.timed{stroke:#e66a00;fill:none}.untimed{"
                  "stroke:#1769aa;fill:none;stroke-dasharray:7 5}</style>"),
        std::string::npos);
    for (const char* text : {">default random node<", ">seeded random node<", "y=\"36\"", "y=\"360\"",
                             ">308 Hz<", ">279 Hz<", ">250 Hz<", ">221 Hz<", ">192 Hz<", "y=\"376\""}) {
        EXPECT_NE(svg->find(text), std::string::npos) << text;
    }
    const auto data = path_data(*svg);
    ASSERT_EQ(data.size(), 8u); // per panel: two trials, two means
    EXPECT_EQ(data[0], "M476.67,290.07L863.33,65.93");
    EXPECT_EQ(data[2], data[0]); // the mean of one observation
    EXPECT_EQ(data[3], "M476.67,178.00L863.33,178.00");
    EXPECT_EQ(data[4], "M476.67,614.07L863.33,389.93"); // the seeded panel, 324 lower

    // Nothing voiced: range 0..6 and every path empty.
    auto silent = PitchStudy::to_svg(four({0, 0, 0}, {0, 0, 0}), std::nullopt, std::nullopt);
    ASSERT_TRUE(silent);
    EXPECT_NE(silent->find(">6 Hz<"), std::string::npos);
    EXPECT_NE(silent->find(">0 Hz<"), std::string::npos);
    EXPECT_EQ(path_data(*silent), std::vector<std::string>(8, ""));

    // One-frame windows: frame 2 alone (values 250 and 300, range 245..305),
    // also when the end lies before it.
    for (std::uint64_t end : {960u + 480u, 100u}) {
        auto one = PitchStudy::to_svg(obs, 960, end);
        ASSERT_TRUE(one) << one.error().message();
        EXPECT_EQ(path_data(*one)[0], "M90.00,69.67") << end;
    }

    EXPECT_EQ(error_text(PitchStudy::to_svg(obs, 4 * 480, std::nullopt)),
              "invalid timing: pitch-study plot window contains no acoustic frames");
    EXPECT_EQ(error_text(PitchStudy::to_svg({}, std::nullopt, std::nullopt)),
              "invalid timing: pitch-study plot window contains no acoustic frames");
    const auto three = std::vector<PitchObservation>(obs.begin(), obs.begin() + 3);
    EXPECT_EQ(error_text(PitchStudy::to_svg(three, std::nullopt, std::nullopt)),
              "invalid timing: pitch study is missing an expected condition");
}

// The first observation sets a window of 5 frames; the untimed ones hold 2.
// Their paths break where they end, and the means count only observations
// that have the frame.
TEST(PitchStudyPlot, ObservationsShorterThanTheWindow) {
    std::vector<PitchObservation> obs = four({300, 300, 300, 300, 300}, {200, 200});
    obs.push_back(observation(StudyTiming::Untimed, StudyRandomness::Default, {200, 200, 250}));
    auto svg = PitchStudy::to_svg(obs, std::nullopt, std::nullopt);
    ASSERT_TRUE(svg) << svg.error().message();
    const auto data = path_data(*svg);
    ASSERT_EQ(data.size(), 9u);
    // Range 200..300, padding 8: y = 48 + (308 - v) * 260 / 116.
    EXPECT_EQ(data[1], "M90.00,290.07L380.00,290.07");
    EXPECT_EQ(data[2], "M90.00,290.07L380.00,290.07L670.00,178.00");
    // Untimed mean: 200, 200, then 250 from the one observation that has it.
    EXPECT_EQ(data[4], "M90.00,290.07L380.00,290.07L670.00,178.00");
    EXPECT_EQ(data[8], "M90.00,614.07L380.00,614.07"); // seeded untimed mean
}

} // namespace
