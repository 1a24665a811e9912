/*
 * Checks the linear resampler in two ways: bit for bit against a numpy script run as a separate
 * process, and against lengths and values worked out by hand. In the first test, samples travel
 * through raw float files in a temporary folder, and both results are compared as bytes.
 */
#include "editor/playback/resample.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace editor::playback {
namespace {

// Comparing bytes is stricter than comparing floats: 0.0 and -0.0 are equal as numbers but differ
// here.
std::string float_bytes(const std::vector<float>& samples) {
    std::string bytes(samples.size() * sizeof(float), '\0');
    std::memcpy(bytes.data(), samples.data(), bytes.size());
    return bytes;
}

// numpy's reading of the interpolation: positions in float64, fractions and
// arithmetic in float32, the last sample held.
const char* kNumpyResample = R"(
import sys, numpy as np
data = np.fromfile(sys.argv[1], dtype='<f4')
src, dst, pairs = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4] == '1'
frames = data[: len(data) // 2 * 2].reshape(-1, 2) if pairs else data.reshape(-1, 1)
m = frames.shape[0]
n_out = m * dst // src
i = np.arange(n_out, dtype=np.float64)
p = i * float(src) / float(dst)
k = np.floor(p)
t = (p - k).astype(np.float32)
k0 = np.minimum(k.astype(np.uint64), m - 1)
k1 = np.minimum(k.astype(np.uint64) + 1, m - 1)
a, b = frames[k0], frames[k1]
out = (a + (b - a) * t[:, None]).astype('<f4')
out.tofile(sys.argv[5])
)";

TEST(Resample, MatchesNumpyBitForBit) {
    test_support::TempDir dir;
    struct Case {
        std::uint32_t src, dst;
        bool pairs;
        std::size_t samples;
    };
    // The 4001 samples in pairs leave one over, which both sides must drop. 7 -> 3 makes the
    // length round down: 100 * 3 / 7 gives 42.
    for (const Case& c :
         {Case{44100, 48000, false, 44100}, Case{48000, 44100, false, 9999}, Case{22050, 48000, true, 20000},
          Case{96000, 48000, true, 4001}, Case{7, 3, false, 100}}) {
        std::vector<float> input(c.samples);
        for (std::size_t i = 0; i < input.size(); ++i) {
            // Odd samples are halved so that the two channels of a pair differ in level and a
            // mix-up between them would show.
            input[i] = std::sin(0.37f * static_cast<float>(i)) * (i % 2 ? 0.5f : 1.0f);
        }
        test_support::write_file(dir / "in.f32", float_bytes(input));
        auto ours = c.pairs ? resample_stereo(input, c.src, c.dst) : resample_mono(input, c.src, c.dst);
        auto result = test_support::run_python(
            kNumpyResample, {(dir / "in.f32").string(), std::to_string(c.src), std::to_string(c.dst),
                             c.pairs ? "1" : "0", (dir / "out.f32").string()});
        // Stops here if the script failed, since its output file could not be relied on.
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(float_bytes(*ours), test_support::read_file(dir / "out.f32"))
            << c.src << " -> " << c.dst << (c.pairs ? " pairs" : " mono");
    }
}

TEST(Resample, LengthsAndEdges) {
    std::vector<float> second(44100);
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] = static_cast<float>(i);
    }
    auto up = resample_mono(second, 44100, 48000);
    ASSERT_EQ(up->size(), 48000u);
    // The last output, 47999, falls at 47999 * 44100 / 48000 = 44099.08, beyond the last input
    // index 44099.
    EXPECT_EQ(up->back(), second.back()); // past the end the last sample repeats

    const std::vector<float> five{1, 2, 3, 4, 5};
    EXPECT_EQ(*resample_stereo(five, 44100, 44100), five); // equal rates copy everything
    auto pairs = resample_stereo(five, 1, 2);
    // Two whole frames, (1,2) and (3,4), become four at positions 0, 0.5, 1 and 1.5. The second is
    // halfway, (2,3); the fourth has no next frame and holds (3,4).
    EXPECT_EQ(*pairs, (std::vector<float>{1, 2, 2, 3, 3, 4, 3, 4})); // the fifth sample is dropped

    for (auto* resample : {&resample_mono, &resample_stereo}) {
        EXPECT_TRUE(resample({}, 44100, 48000)->empty());
        EXPECT_TRUE(resample(five, 0, 48000)->empty());
        EXPECT_TRUE(resample(five, 44100, 0)->empty());
    }
    // One sample is less than a stereo frame, so nothing is left to resample.
    EXPECT_TRUE(resample_stereo(std::vector<float>{1.0f}, 1, 2)->empty());
    // n * dst overflows 32 bits but not the length: 5 * 4e9 / 4e9.
    EXPECT_EQ(resample_mono(five, 4'000'000'000u, 4'000'000'000u)->size(), 5u);
    // The rates differ by one, so this cannot pass as an equal-rate copy; 2e10 / 3,999,999,999 is
    // just over 5 and rounds down.
    EXPECT_EQ(resample_mono(five, 3'999'999'999u, 4'000'000'000u)->size(), 5u);
}

} // namespace
} // namespace editor::playback
