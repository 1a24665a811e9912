// The tiny voice's models run on the real runtime and compute what their
// generator says: timing -0.1 tau, pitch the note of each frame's phone (plus
// seeded noise in the bundle's own p.bin), mel by its formula, and a vocoder
// whose tone sits at the F0 it is given.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/contract.h"
#include "engine/onnx/session.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace {

using namespace engine::onnx;

// Opens a model on the CPU provider. A failed load is recorded with EXPECT, because ASSERT cannot
// be used in a function that returns a value; the caller then gets an empty Session and carries
// on.
Session load(const char* stage, const std::filesystem::path& path) {
    auto session =
        load_session_with_options(stage, path, 1, studio_protocol::InferenceProvider::Cpu, std::nullopt);
    EXPECT_TRUE(session) << (session ? "" : session.error().message());
    return session ? std::move(*session) : Session();
}

// Equal temperament around A4: key 69 gives 440 Hz, 76 gives 440 * 2^(7/12) = 659.255 Hz and 57
// gives 220 Hz. The float divisor matters, since an integer division would drop the semitones
// within an octave.
float midi_hz(int key) {
    return 440.0f * std::exp2((key - 69) / 12.0f);
}

class KitModels : public ::testing::Test {
protected:
    // Runs before each test body, so the runtime is set up before any session is loaded.
    void SetUp() override { engine::onnx::kit::init_runtime(); }
};

TEST_F(KitModels, EveryBundleModelMeetsItsContract) {
    struct Stage {
        const char* label;
        const char* file;
        const StageContract& contract;
    };
    for (const Stage& stage :
         {Stage{"timing", "t.bin", timing_contract()}, Stage{"pitch", "p.bin", pitch_contract()},
          Stage{"melspec", "s.bin", melspec_contract()}, Stage{"vocoder", "v.bin", vocoder_contract()}}) {
        SCOPED_TRACE(stage.file);
        Session session = load(stage.label, engine::onnx::kit::voice_dir() / stage.file);
        // A stage that did not load ends the test, as there is no session to check. A broken
        // contract below is only recorded, so the remaining stages are still checked.
        ASSERT_TRUE(session);
        const auto checked = validate_contract(stage.label, session.get(), stage.contract);
        EXPECT_TRUE(checked) << (checked ? "" : checked.error().message());
    }
}

TEST_F(KitModels, TimingIsMinusATenthOfTheScoreDurations) {
    Session session = load("timing", engine::onnx::kit::voice_dir() / "t.bin");
    // The other three inputs are constant, so differences between the outputs can only come from
    // tau. The list includes a zero duration, whose product is -0.0 and still compares equal to
    // 0.0.
    const std::vector<float> tau{0.2f, 1.0f, 0.35f, 0.0f, 2.5f};
    const auto p = static_cast<std::int64_t>(tau.size());
    const engine::onnx::kit::Output gluon =
        engine::onnx::kit::run(session.get(),
                               {{"electron", {1, p}, std::vector<std::int64_t>(tau.size(), 3)},
                                {"muon", {1, p}, std::vector<float>(tau.size(), 440.0f)},
                                {"tau", {1, p}, tau},
                                {"selectron", {1, p}, std::vector<std::int64_t>(tau.size(), 0)}},
                               "gluon");
    ASSERT_EQ(gluon.shape, (std::vector<std::int64_t>{1, p}));
    for (std::size_t i = 0; i < tau.size(); ++i) {
        // The comparison is exact, so the factor has to stay a float; a double -0.1 could give a
        // slightly different product.
        EXPECT_EQ(gluon.values[i], -0.1f * tau[i]) << i;
    }
}

// pau, a on A4, pau, a on E5, pau; frames aligned to them 1-based.
const std::vector<float> kNotes{0.0f, midi_hz(69), 0.0f, midi_hz(76), 0.0f};
// Builds 170 frames, each holding its phone's 1-based number: frames 0-19 are phone 1, 20-69 phone
// 2, 70-99 phone 3, 100-149 phone 4 and 150-169 phone 5.
std::vector<std::int64_t> alignment() {
    std::vector<std::int64_t> stau;
    for (const auto& [phone, frames] :
         std::vector<std::pair<int, int>>{{1, 20}, {2, 50}, {3, 30}, {4, 50}, {5, 20}}) {
        // The count comes before the value. Both are ints, so swapping them would still compile.
        stau.insert(stau.end(), frames, phone);
    }
    return stau;
}

TEST_F(KitModels, PitchWithoutNoiseIsTheNoteOfEachFramesPhone) {
    Session session = load("pitch", engine::onnx::kit::variant("p_no_random.bin"));
    const std::vector<std::int64_t> stau = alignment();
    const engine::onnx::kit::Output photon =
        engine::onnx::kit::run(session.get(), engine::onnx::kit::acoustic_inputs(kNotes, stau), "photon");
    ASSERT_EQ(photon.shape, (std::vector<std::int64_t>{static_cast<std::int64_t>(stau.size())}));
    for (std::size_t f = 0; f < stau.size(); ++f) {
        // Phone numbers start at 1 and kNotes at 0, hence the subtraction. ASSERT stops at the
        // first wrong frame instead of reporting up to 170 of them.
        ASSERT_EQ(photon.values[f], kNotes[static_cast<std::size_t>(stau[f] - 1)]) << f;
    }
    // Frame 20 is the first of phone 2 (A4) and frame 100 the first of phone 4 (E5), so an
    // alignment shifted by one frame would show here.
    EXPECT_EQ(photon.values[20], 440.0f);
    EXPECT_NEAR(photon.values[100], 659.255f, 1e-3);
}

TEST_F(KitModels, BundlePitchAddsNoiseOfHalfAHertz) {
    Session session = load("pitch", engine::onnx::kit::voice_dir() / "p.bin");
    // Every frame belongs to phone 2, the A4. With 4000 independent draws of deviation 0.5 the
    // mean strays by about 0.5 / sqrt(4000) = 0.008 Hz, well inside the 0.05 allowed below.
    std::vector<std::int64_t> stau(4000, 2);
    const engine::onnx::kit::Output photon =
        engine::onnx::kit::run(session.get(), engine::onnx::kit::acoustic_inputs(kNotes, stau), "photon");
    ASSERT_EQ(photon.values.size(), stau.size());
    double sum = 0.0;
    double squares = 0.0;
    for (const float f0 : photon.values) {
        sum += f0 - 440.0;
        squares += (f0 - 440.0) * (f0 - 440.0);
    }
    const double mean = sum / static_cast<double>(stau.size());
    // Variance as the mean square minus the squared mean, both taken of the distance from 440 Hz.
    const double deviation = std::sqrt(squares / static_cast<double>(stau.size()) - mean * mean);
    EXPECT_NEAR(mean, 0.0, 0.05);
    EXPECT_NEAR(deviation, 0.5, 0.05);
}

TEST_F(KitModels, MelFollowsItsFormula) {
    Session session = load("melspec", engine::onnx::kit::voice_dir() / "s.bin");
    const std::vector<std::int64_t> stau = alignment();
    std::vector<float> photon(stau.size());
    for (std::size_t f = 0; f < stau.size(); ++f) {
        // Adds 0 to 1.5 Hz in a cycle of seven frames, so photon differs from the phone's note. A
        // model that used the note instead would be off by up to 1.5 * 99 / 100000 = 0.0015, far
        // over the tolerance.
        photon[f] = kNotes[static_cast<std::size_t>(stau[f] - 1)] + static_cast<float>(f % 7) * 0.25f;
    }
    std::vector<engine::onnx::kit::Input> inputs = engine::onnx::kit::acoustic_inputs(kNotes, stau);
    // The mel model takes photon with a leading batch axis, unlike the rank 1 output of the pitch
    // model.
    inputs.push_back({"photon", {1, static_cast<std::int64_t>(photon.size())}, photon});
    const engine::onnx::kit::Output higgs = engine::onnx::kit::run(session.get(), inputs, "higgs");
    ASSERT_EQ(higgs.shape, (std::vector<std::int64_t>{1, static_cast<std::int64_t>(photon.size()), 100}));
    for (std::size_t f = 0; f < photon.size(); ++f) {
        for (std::size_t k = 0; k < 100; ++k) {
            // Frame 20 has 440 + 6 * 0.25 = 441.5 Hz, so its bin 99 is 0.437085 - 5 + 0.99 =
            // -3.572915.
            const double expected =
                photon[f] * static_cast<double>(k) / 100000.0 - 5.0 + 0.01 * static_cast<double>(k);
            ASSERT_NEAR(higgs.values[f * 100 + k], expected, 1e-5) << f << ", " << k;
        }
    }
}

// numpy's FFT of the Hann-windowed samples: the peak's frequency and the share
// of the energy within 5 Hz of `note`, and the largest sample.
constexpr const char* kSpectrumScript = R"(
import sys
import numpy as np
x = np.fromfile(sys.argv[1], dtype="<f4")
spectrum = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2
freqs = np.fft.rfftfreq(len(x), 1 / 48000)
note = float(sys.argv[2])
near = spectrum[np.abs(freqs - note) <= 5].sum() / spectrum.sum()
print(f"{freqs[np.argmax(spectrum)]:.3f} {near:.6f} {np.abs(x).max():.6f}")
)";

// The fields follow the order in which the script prints its numbers. They start at zero, so
// output that cannot be parsed fails the callers' checks.
struct Spectrum {
    double peak_hz = 0;
    double share_near_note = 0;
    double amplitude = 0;
};

Spectrum spectrum_of(const std::vector<float>& samples, double note) {
    // The folder has to outlive the Python run that reads the samples from it.
    test_support::TempDir scratch("vocoder-spectrum");
    std::string bytes(samples.size() * sizeof(float), '\0');
    // The samples are written as raw floats in the host's byte order, while the script reads them
    // as little-endian.
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    test_support::write_file(scratch / "x.f32", bytes);
    const test_support::RunResult result =
        test_support::run_python(kSpectrumScript, {(scratch / "x.f32").string(), std::to_string(note)});
    EXPECT_EQ(result.status, 0) << result.err;
    Spectrum s;
    std::sscanf(result.out.c_str(), "%lf %lf %lf", &s.peak_hz, &s.share_near_note, &s.amplitude);
    return s;
}

// One second of frames at `f0` per frame, with mel values that the tone must
// not depend on.
std::vector<engine::onnx::kit::Input> vocoder_input(const std::vector<float>& f0) {
    // Each frame is a row of 101 values: 100 mel bins, then the F0 in the last column.
    std::vector<float> input(f0.size() * 101);
    for (std::size_t f = 0; f < f0.size(); ++f) {
        for (std::size_t k = 0; k < 100; ++k) {
            input[f * 101 + k] = -5.0f + 0.01f * static_cast<float>(k);
        }
        input[f * 101 + 100] = f0[f];
    }
    return {{"input", {1, static_cast<std::int64_t>(f0.size()), 101}, input}};
}

TEST_F(KitModels, VocoderRendersTheNoteAsAPureTone) {
    Session session = load("vocoder", engine::onnx::kit::voice_dir() / "v.bin");
    for (const int key : {69, 76, 57}) {
        SCOPED_TRACE(key);
        const engine::onnx::kit::Output wave = engine::onnx::kit::run(
            session.get(), vocoder_input(std::vector<float>(100, midi_hz(key))), "output");
        // 100 frames become 48000 samples, or 480 per frame, which is one second at the rate the
        // script assumes.
        ASSERT_EQ(wave.shape, (std::vector<std::int64_t>{48000}));
        const Spectrum s = spectrum_of(wave.values, midi_hz(key));
        // One second of samples puts the FFT bins 1 Hz apart, so the peak can only land on a whole
        // frequency: 659.255 Hz is found at 659.
        EXPECT_NEAR(s.peak_hz, midi_hz(key), 1.0);
        // The main lobe of a Hann window reaches two bins to either side, so a steady tone fits
        // well within the 5 Hz band.
        EXPECT_GE(s.share_near_note, 0.99);
        EXPECT_NEAR(s.amplitude, 0.3, 1e-3);
    }
}

// The phase accumulator keeps a wobbling F0 a tone: the bundle's own pitch
// output (noise of half a hertz each frame) still puts the energy at the note.
TEST_F(KitModels, PitchNoiseThroughTheVocoderStaysAtTheNote) {
    Session pitch = load("pitch", engine::onnx::kit::voice_dir() / "p.bin");
    const engine::onnx::kit::Output photon = engine::onnx::kit::run(
        pitch.get(), engine::onnx::kit::acoustic_inputs(kNotes, std::vector<std::int64_t>(100, 2)), "photon");
    Session vocoder = load("vocoder", engine::onnx::kit::voice_dir() / "v.bin");
    // The pitch output holds one F0 per frame, so its 100 values pass straight into the vocoder's
    // last column.
    const engine::onnx::kit::Output wave =
        engine::onnx::kit::run(vocoder.get(), vocoder_input(photon.values), "output");
    const Spectrum s = spectrum_of(wave.values, 440.0);
    EXPECT_NEAR(s.peak_hz, 440.0, 1.0);
    EXPECT_GE(s.share_near_note, 0.99);
}

} // namespace
