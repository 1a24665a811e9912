// Whole renders on the tiny voice: timing run or skipped, the four tracks of
// one frame count, silence outside the sung phrases, and timing failures
// wrapped with their phrase.
#include "engine/onnx/tests/ort_run.h"
#include "engine/onnx/tests/retiming_oracle.h"

#include "engine/onnx/zephyron.h"
#include "engine/output/artifact_files.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>

namespace {

using namespace engine::onnx;
namespace fs = std::filesystem;

using engine::onnx::kit::label_score;

// Loads a bundle against the test runtime library and moves the model set into a Zephyron, passing
// a load error on. With `with_timing` false the timing model is left out, and render() then works
// only with skip_timing true, as TimingFailures checks.
std::expected<Zephyron, engine::Error> load(const fs::path& dir, bool with_timing = true) {
    LoadOptions options;
    options.ort_lib = engine::onnx::kit::ort_library();
    options.load_timing_model = with_timing;
    auto set = ModelSet::load(dir, options);
    if (!set) {
        return std::unexpected(std::move(set.error()));
    }
    return Zephyron{std::move(*set)};
}

class ZephyronRender : public ::testing::Test {
protected:
    void SetUp() override { engine::onnx::kit::init_runtime(); }
};

// The sung samples of a phrase over frames lo..hi start and end with 240
// zeros; everything outside is zero.
void expect_only_phrases_sound(const std::vector<float>& samples,
                               std::vector<std::pair<std::size_t, std::size_t>> phrases) {
    // A frame is 480 samples, so frames 10..120 may sound from sample 5040 up to, but not
    // including, 57360. The mask is written without a bounds check: each phrase must lie inside
    // the track, and `hi` must be at least 1 or the unsigned subtraction wraps.
    std::vector<bool> may_sound(samples.size(), false);
    for (auto [lo, hi] : phrases) {
        for (std::size_t i = lo * 480 + 240; i < hi * 480 - 240; ++i) {
            may_sound[i] = true;
        }
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!may_sound[i]) {
            // ASSERT leaves this helper at the first stray sample, but the calling test goes on.
            // Silence inside a phrase passes here, so the tests check for sound separately.
            ASSERT_EQ(samples[i], 0.0f) << "sample " << i;
        }
    }
}

TEST_F(ZephyronRender, OneNoteWithAndWithoutTiming) {
    auto zephyron = load(engine::onnx::kit::voice_dir());
    ASSERT_TRUE(zephyron) << zephyron.error().message();
    const engine::score::Score score = label_score("a4.lab");
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "score timing" : "t.bin");
        const auto render = zephyron->render(score, skip);
        ASSERT_TRUE(render) << engine::format_error_chain(engine::ErrorChain(render.error()));
        // 140 frames of 10 ms are 1.4 s: at 100 mel bins a frame that is 14000 values, at 480
        // samples a frame 67200. The F0 size is asserted because the loop below indexes it up to
        // frame 119.
        ASSERT_EQ(render->f0.size(), 140u);
        EXPECT_EQ(render->mel.size(), 14000u);
        ASSERT_EQ(render->waveform.size(), 67200u);
        // t.bin moves the sung label's start from 0.2 s to 0.1 s; it ends
        // at 1.2 s either way.
        const std::size_t lo = skip ? 20 : 10;
        const auto labels = render->score.labels();
        ASSERT_EQ(labels.size(), 3u);
        // Label times count units of 100 ns, so a frame is 100'000 of them: frame 10 starts at
        // 1'000'000, which is 0.1 s, and the end at 12'000'000 is frame 120.
        EXPECT_EQ(labels[1].start, static_cast<std::int64_t>(lo) * 100'000);
        EXPECT_EQ(labels[1].end, 12'000'000);
        for (std::size_t frame = lo; frame < 120; ++frame) {
            EXPECT_NEAR(render->f0[frame], 440.0f, 3.0f) << frame;
        }
        expect_only_phrases_sound(render->waveform, {{lo, 120}});
        // An all-zero waveform would pass the check above, so this asks for sound as well.
        EXPECT_GT(*std::max_element(render->waveform.begin(), render->waveform.end()), 0.01f);
    }
}

// The render's WAV read by Python's wave and numpy: for each "lo:hi" sample
// range, the peak of its zero-padded, Hann-windowed spectrum in Hz; then
// whether the range before the first (plus 240) and after the last (from
// 240 before its end) is all zero, with sound right inside both.
constexpr const char* kWavScript = R"(
import sys, wave
import numpy as np
w = wave.open(sys.argv[1])
x = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64)
ranges = [tuple(map(int, r.split(":"))) for r in sys.argv[2:]]
n = 1 << 21
for lo, hi in ranges:
    seg = x[lo:hi]
    spectrum = np.abs(np.fft.rfft(seg * np.hanning(len(seg)), n))
    print(f"{np.fft.rfftfreq(n, 1 / 48000)[np.argmax(spectrum)]:.2f}")
first, last = ranges[0][0], ranges[-1][1]
print(bool(np.all(x[:first + 240] == 0)), bool(np.any(x[first + 240:first + 720] != 0)),
      bool(np.all(x[last - 240:] == 0)), bool(np.any(x[last - 720:last - 240] != 0)))
)";

// What kWavScript prints: one peak in Hz for each range, in the order given, then its line of four
// True or False words, unparsed.
struct WavReading {
    std::vector<double> peaks;
    std::string edges;
};

// Needs at least one range, since the script reads the first and the last. The exit status is
// checked with EXPECT because ASSERT cannot be used in a function that returns a value; if the
// script prints nothing, the peaks stay 0 and `edges` empty, which fails the callers' comparisons.
WavReading read_wav(const fs::path& wav, const std::vector<std::string>& ranges) {
    std::vector<std::string> args = {wav.string()};
    args.insert(args.end(), ranges.begin(), ranges.end());
    const test_support::RunResult result = test_support::run_python(kWavScript, args);
    EXPECT_EQ(result.status, 0) << result.err;
    WavReading reading;
    std::istringstream in(result.out);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        double peak = 0;
        in >> peak;
        reading.peaks.push_back(peak);
    }
    in >> std::ws;
    // The whitespace skip above eats the newline after the last number; without it getline would
    // return an empty line.
    std::getline(in, reading.edges);
    return reading;
}

// The one-note render written as the command line writes it, read back by
// soxi, sox, Python and the retiming oracle. t.bin moves the sung A4 to
// 0.1 s .. 1.2 s, samples 4800..57600.
TEST_F(ZephyronRender, OneNoteFilesCheckedByTools) {
    auto zephyron = load(engine::onnx::kit::voice_dir());
    ASSERT_TRUE(zephyron) << zephyron.error().message();
    const fs::path lab = engine::onnx::kit::data_dir() / "labels" / "a4.lab";
    const auto render = zephyron->render(label_score("a4.lab"), false);
    ASSERT_TRUE(render) << engine::format_error_chain(engine::ErrorChain(render.error()));
    const test_support::TempDir scratch("velmora-zephyron-files");
    const auto written = engine::output::write_render(scratch.path(), "a4", *render);
    ASSERT_TRUE(written) << engine::format_error_chain(engine::ErrorChain(written.error()));
    const fs::path wav = scratch / "a4.wav";

    ASSERT_TRUE(test_support::require_tool("soxi"));
    ASSERT_TRUE(test_support::require_tool("sox"));
    EXPECT_EQ(test_support::run({"soxi", "-r", wav.string()}).out, "48000\n");
    EXPECT_EQ(test_support::run({"soxi", "-c", wav.string()}).out, "1\n");
    EXPECT_EQ(test_support::run({"soxi", "-D", wav.string()}).out, "1.400000\n");
    // The second from 0.15 s to 1.15 s lies wholly inside the sung note, so no silence disturbs
    // the estimate. sox prints the stat report to stderr, which is why `err` is searched.
    const auto stat = test_support::run({"sox", wav.string(), "-n", "trim", "0.15", "1", "stat"});
    ASSERT_EQ(stat.status, 0) << stat.err;
    std::smatch rough;
    ASSERT_TRUE(std::regex_search(stat.err, rough, std::regex(R"(Rough\s+frequency:\s+(\d+))"))) << stat.err;
    EXPECT_NEAR(std::stod(rough[1]), 440.0, 440.0 * 0.02) << stat.err;

    const WavReading reading = read_wav(wav, {"4800:57600"});
    ASSERT_EQ(reading.peaks.size(), 1u);
    // The script's spectrum has a bin about every 0.023 Hz (48000 / 2097152), so this bound can be
    // far tighter than the 8.8 Hz allowed to sox's rough estimate.
    EXPECT_NEAR(reading.peaks[0], 440.0, 1.0);
    EXPECT_EQ(reading.edges, "True True True True");

    // The timed labels, as written beside the audio, are the oracle's.
    const test_support::RunResult oracle =
        test_support::run_python(engine::onnx::kit::kRetimingOracle, {lab.string()});
    ASSERT_EQ(oracle.status, 0) << oracle.err;
    std::istringstream written_lab(test_support::read_file(scratch / "a4.lab"));
    std::string bounds;
    // Only the two times of each line are kept, to match what the oracle prints. Reading three
    // words a line relies on contexts without spaces.
    for (std::string start, end, context; written_lab >> start >> end >> context;) {
        bounds += start + " " + end + "\n";
    }
    EXPECT_EQ(bounds, oracle.out);
    // The literal times also pin the oracle, since both sides could otherwise agree on a wrong
    // answer.
    EXPECT_EQ(bounds, "0 1000000\n1000000 12000000\n12000000 14000000\n");
}

TEST_F(ZephyronRender, PausesOnlyRendersSilence) {
    auto zephyron = load(engine::onnx::kit::voice_dir());
    ASSERT_TRUE(zephyron) << zephyron.error().message();
    const auto render = zephyron->render(label_score("pauses.lab"), false);
    ASSERT_TRUE(render) << engine::format_error_chain(engine::ErrorChain(render.error()));
    // The score is 50 frames long, giving 50 * 100 mel values and 50 * 480 samples. The
    // comparisons are exact, and a silent mel frame is filled with -7.0, not with zero.
    EXPECT_EQ(render->f0, std::vector<float>(50, 0.0f));
    EXPECT_EQ(render->mel, std::vector<float>(5000, -7.0f));
    EXPECT_EQ(render->waveform, std::vector<float>(24000, 0.0f));
}

TEST_F(ZephyronRender, TwoPhrasesTwoTones) {
    auto zephyron = load(engine::onnx::kit::voice_dir());
    ASSERT_TRUE(zephyron) << zephyron.error().message();
    // Timing is skipped, so the phrases keep the label file's own bounds: frames 20..70 at A4,
    // then 100..150 at E5, seven semitones higher (440 * 2^(7/12) = 659.255).
    const auto render = zephyron->render(label_score("two_phrases.lab"), true);
    ASSERT_TRUE(render) << engine::format_error_chain(engine::ErrorChain(render.error()));
    for (std::size_t frame = 20; frame < 70; ++frame) {
        EXPECT_NEAR(render->f0[frame], 440.0f, 3.0f) << frame;
    }
    for (std::size_t frame = 100; frame < 150; ++frame) {
        EXPECT_NEAR(render->f0[frame], 659.255f, 3.0f) << frame;
    }
    // This also covers the gap between the phrases, frames 70..100; the edge words read from the
    // WAV below tell only about the start of the first phrase and the end of the last.
    expect_only_phrases_sound(render->waveform, {{20, 70}, {100, 150}});

    const test_support::TempDir scratch("velmora-zephyron-two");
    const auto written = engine::output::write_render(scratch.path(), "two", *render);
    ASSERT_TRUE(written) << engine::format_error_chain(engine::ErrorChain(written.error()));
    // The same frame bounds in samples: 20 * 480 = 9600, 70 * 480 = 33600, 100 * 480 = 48000 and
    // 150 * 480 = 72000.
    const WavReading reading = read_wav(scratch / "two.wav", {"9600:33600", "48000:72000"});
    ASSERT_EQ(reading.peaks.size(), 2u);
    EXPECT_NEAR(reading.peaks[0], 440.0, 1.0);
    EXPECT_NEAR(reading.peaks[1], 659.26, 1.0);
    EXPECT_EQ(reading.edges, "True True True True");
}

TEST_F(ZephyronRender, TimingFailures) {
    auto without = load(engine::onnx::kit::voice_dir(), false);
    ASSERT_TRUE(without) << without.error().message();
    const engine::score::Score score = label_score("a4.lab");
    EXPECT_TRUE(std::holds_alternative<engine::Error::TimingModelUnavailable>(
        without->render(score, false).error().value));
    // The missing model matters only when timing is asked for; the same set still renders with the
    // score's own times.
    EXPECT_TRUE(without->render(score, true));

    // A bundle whose t.bin returns one value too few.
    const test_support::TempDir scratch("velmora-zephyron");
    const fs::path bundle = scratch.path() / "voice";
    fs::copy(engine::onnx::kit::voice_dir(), bundle);
    // The copied bundle already has a t.bin, so without overwrite_existing this copy would throw.
    fs::copy_file(engine::onnx::kit::variant("t_n_minus_1.bin"), bundle / "t.bin",
                  fs::copy_options::overwrite_existing);
    // Loading succeeds with this model; the wrong output length shows only once a phrase is run.
    auto short_timing = load(bundle);
    ASSERT_TRUE(short_timing) << short_timing.error().message();
    const auto failed = short_timing->render(score, false);
    ASSERT_FALSE(failed);
    // The outer message names just the phrase, here the sung label at index 1; the cause is found
    // further down the error chain.
    EXPECT_EQ(failed.error().message(), "failed to render phrase 1 (1..2)");
    const std::string chain = engine::format_error_chain(engine::ErrorChain(failed.error()));
    // The phrase has one label, so one value too few leaves an output of shape [1, 0].
    EXPECT_NE(chain.find("timing output shape mismatch"), std::string::npos) << chain;
    EXPECT_NE(chain.find("got [1, 0]"), std::string::npos) << chain;
}

} // namespace
