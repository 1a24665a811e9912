// The render files checked with tools of their own: soxi for the WAV header,
// numpy for the raw float files.
#include "engine/output/artifact_files.h"
#include "engine/output/raw_f32.h"

#include "test_support/file_writes.h"
#include "test_support/oracles.h"
#include "test_support/stalled_writes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>

#include <sys/stat.h>

namespace fs = std::filesystem;
using engine::output::Render;
using engine::score::Score;

namespace {

using test_support::read_file;
using test_support::run;
using test_support::TempDir;

// A tool's standard output, or nothing when it does not exit with 0.
std::optional<std::string> output_of(const std::vector<std::string>& argv) {
    const auto result = run(argv);
    if (result.status != 0) {
        ADD_FAILURE() << argv[0] << " failed: " << result.err;
        return std::nullopt;
    }
    return result.out;
}

// A render of 500 frames: a five-second label, a rising F0, mel values that
// name their frame and bin, and a 440 Hz sine.
Render render_of_500_frames() {
    auto score = engine::score::Score::parse_lab_from(
        "0 20000000 x-pau+y/E:xx]\n20000000 50000000 x-a+y/E:A4]\n", "input");
    std::vector<float> f0(500);
    for (std::size_t i = 0; i < f0.size(); ++i) {
        f0[i] = i < 200 ? 0.0f : 200.0f + static_cast<float>(i) * 0.25f;
    }
    base::FloatArray mel(500 * 100);
    for (std::size_t i = 0; i < mel.size(); ++i) {
        mel[i] = static_cast<float>(i / 100) + static_cast<float>(i % 100) / 128.0f;
    }
    std::vector<float> wave(240'000);
    for (std::size_t i = 0; i < wave.size(); ++i) {
        wave[i] = 0.5f * std::sin(2.0f * 3.14159265f * 440.0f * static_cast<float>(i) / 48'000.0f);
    }
    return Render::from_stages(std::move(*score), std::move(f0),
                               *engine::output::MelTrack::create(std::move(mel), 500),
                               engine::output::WaveformTrack{std::move(wave), 500})
        .value();
}

} // namespace

TEST(WriteRender, WritesTheFourFilesReadableByOtherTools) {
    TempDir dir;
    const Render render = render_of_500_frames();
    const fs::path out = dir / "nested" / "out";
    ASSERT_TRUE(engine::output::write_render(out, "take1", render));

    EXPECT_EQ(read_file(out / "take1.lab"), "0 20000000 x-pau+y/E:xx]\n20000000 50000000 x-a+y/E:A4]\n");
    EXPECT_EQ(fs::file_size(out / "take1.f0"), 2'000u);
    EXPECT_EQ(fs::file_size(out / "take1.melspec"), 200'000u);
    EXPECT_EQ(fs::file_size(out / "take1.wav"), 44u + 480'000u);

    if (test_support::require_tool("soxi")) {
        const std::string wav = (out / "take1.wav").string();
        EXPECT_EQ(output_of({"soxi", "-c", wav}), "1\n");
        EXPECT_EQ(output_of({"soxi", "-r", wav}), "48000\n");
        EXPECT_EQ(output_of({"soxi", "-b", wav}), "16\n");
        EXPECT_EQ(output_of({"soxi", "-s", wav}), "240000\n");
        EXPECT_EQ(output_of({"soxi", "-e", wav}), "Signed Integer PCM\n");
    }

    // numpy reads the raw files as little-endian float32 and finds every value;
    // the WAV's samples are the 0.5 sine at -0.1 dB, 16196 at the peak, each
    // as numpy converts the float samples (written apart here) in single
    // precision, across the blocks the WAV data is converted in.
    test_support::write_file(dir / "wave.f32", engine::output::encode_f32_le(render.waveform));
    const char* script = R"(
import sys, wave, numpy as np
f0 = np.fromfile(sys.argv[1], dtype='<f4')
mel = np.fromfile(sys.argv[2], dtype='<f4').reshape(-1, 100)
i = np.arange(500, dtype=np.float32)
want_f0 = np.where(i < 200, np.float32(0), np.float32(200) + i * np.float32(0.25)).astype(np.float32)
want_mel = (np.arange(500, dtype=np.float32)[:, None] + np.arange(100, dtype=np.float32)[None, :] / np.float32(128)).astype(np.float32)
with wave.open(sys.argv[3]) as w:
    pcm = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2')
gain = np.frombuffer(bytes.fromhex('d1117d3f'), dtype='<f4')[0]
ceiling = np.frombuffer(bytes.fromhex('98b47f3f'), dtype='<f4')[0]
samples = np.fromfile(sys.argv[4], dtype='<f4')
want_pcm = np.rint(np.clip(samples * gain, -ceiling, ceiling) * np.float32(32767)).astype('<i2')
print(len(f0), mel.shape[0], int(np.array_equal(f0, want_f0)), int(np.array_equal(mel, want_mel)), len(pcm), int(np.abs(pcm).max()), int(np.array_equal(pcm, want_pcm)))
)";
    const auto numpy =
        test_support::run_python(script, {(out / "take1.f0").string(), (out / "take1.melspec").string(),
                                          (out / "take1.wav").string(), (dir / "wave.f32").string()});
    ASSERT_EQ(numpy.status, 0) << numpy.err;
    EXPECT_EQ(numpy.out, "500 500 1 1 240000 16196 1\n");
}

TEST(WriteRender, AFailedRenderLeavesTheFolderAsItWas) {
    TempDir dir;
    const Render render = render_of_500_frames();
    fs::create_directories(dir / "take1.f0"); // a directory where the F0 file goes
    auto result = engine::output::write_render(dir.path(), "take1", render);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(),
              fmt::format("failed to write F0 output {}", (dir / "take1.f0").string()));
    EXPECT_EQ(test_support::tree_listing(dir.path()),
              (std::map<std::string, std::string>{{"take1.f0", "d"}}));

    test_support::write_file(dir / "file", "x");
    auto no_dir = engine::output::write_render(dir / "file" / "sub", "take1", render);
    ASSERT_FALSE(no_dir);
    EXPECT_EQ(no_dir.error().message(),
              fmt::format("failed to write output directory output {}", (dir / "file" / "sub").string()));

    // Good outputs of an earlier render, then a disk that fills while the
    // WAV file is written: the earlier files stay whole and alone.
    const fs::path out = dir / "out";
    fs::create_directories(out);
    for (const char* extension : {"lab", "f0", "melspec", "wav"}) {
        test_support::write_file(out / fmt::format("take1.{}", extension),
                                 fmt::format("earlier {}", extension));
    }
    const auto before = test_support::tree_listing(out);
    std::expected<void, engine::Error> full;
    {
        const test_support::FileSizeLimit limit(300'000); // the mel file fits, the WAV file does not
        full = engine::output::write_render(out, "take1", render);
    }
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(),
              fmt::format("failed to write WAV output {}", (out / "take1.wav").string()));
    ASSERT_TRUE(std::holds_alternative<const base::IoError*>(full.error().source()));
    EXPECT_EQ(std::get<const base::IoError*>(full.error().source())->code, EFBIG);
    EXPECT_EQ(test_support::tree_listing(out), before);

    // A render that succeeds replaces all four.
    ASSERT_TRUE(engine::output::write_render(out, "take1", render));
    EXPECT_EQ(fs::file_size(out / "take1.wav"), 44u + 480'000u);
    EXPECT_EQ(test_support::tree_listing(out).size(), 4u);
}

TEST(WriteFiles, SingleArtifacts) {
    TempDir dir;
    ASSERT_TRUE(engine::output::write_f0(dir / "a.f0", std::vector<float>{1.0f}));
    EXPECT_EQ(read_file(dir / "a.f0"), std::string("\x00\x00\x80\x3F", 4));
    // Writing again truncates.
    ASSERT_TRUE(engine::output::write_f0(dir / "a.f0", std::vector<float>{}));
    EXPECT_EQ(fs::file_size(dir / "a.f0"), 0u);

    // A bad sample fails before the file is touched.
    auto bad = engine::output::write_wav(dir / "a.wav", std::vector<float>{INFINITY});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "non-finite output from pcm16 conversion");
    EXPECT_FALSE(fs::exists(dir / "a.wav"));

    const engine::score::Score score =
        engine::score::Score::parse_lab_from("0 100000 x-a+y/E:C4]", "input").value();
    ASSERT_TRUE(engine::output::write_score_lab(dir / "a.lab", score));
    EXPECT_EQ(read_file(dir / "a.lab"), "0 100000 x-a+y/E:C4]\n");

    auto missing = engine::output::write_score_lab(dir / "none" / "a.lab", score);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              fmt::format("failed to write timing label output {}", (dir / "none" / "a.lab").string()));
    ASSERT_TRUE(std::holds_alternative<const base::IoError*>(missing.error().source()));
    EXPECT_EQ(std::get<const base::IoError*>(missing.error().source())->message,
              "No such file or directory (os error 2)");
}

TEST(WriteFiles, WriteErrorsNameTheArtifactAndKeepTheOsError) {
    // A device is no output: refused before anything is written to it.
    auto device = engine::output::write_f0("/dev/full", std::vector<float>(100000, 1.0f));
    ASSERT_FALSE(device);
    EXPECT_EQ(device.error().message(), "failed to write F0 output /dev/full");
    ASSERT_TRUE(std::holds_alternative<const base::IoError*>(device.error().source()));
    EXPECT_EQ(std::get<const base::IoError*>(device.error().source())->message,
              "`/dev/full` is not a regular file");

    // A disk that fills, and (in a child) a file whose writes make no
    // progress: both end in an error that keeps the system's, never in a
    // write retried forever, and leave the earlier file alone.
    test_support::TempDir scratch;
    test_support::write_file(scratch / "a.f0", "earlier");
    std::expected<void, engine::Error> full;
    {
        const test_support::FileSizeLimit limit(1000);
        full = engine::output::write_f0(scratch / "a.f0", std::vector<float>(1000, 1.0f));
    }
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().message(),
              fmt::format("failed to write F0 output {}", (scratch / "a.f0").string()));
    ASSERT_TRUE(std::holds_alternative<const base::IoError*>(full.error().source()));
    EXPECT_EQ(*std::get<const base::IoError*>(full.error().source()), base::io_error_from_errno(EFBIG));
    EXPECT_EQ(test_support::tree_listing(scratch.path()),
              (std::map<std::string, std::string>{{"a.f0", "f:earlier"}}));

    const fs::path path = scratch / "a.wav";
    const auto run = test_support::run_with_stalled_writes([&] {
        auto stalled = engine::output::write_wav(path, std::vector<float>{0.5f});
        if (stalled ||
            stalled.error().message() != fmt::format("failed to write WAV output {}", path.string())) {
            return 11;
        }
        const auto source = stalled.error().source();
        const auto* io = std::get_if<const base::IoError*>(&source);
        return io != nullptr && (*io)->message == "failed to write whole buffer" ? 0 : 12;
    });
    EXPECT_FALSE(run.timed_out) << "a write that made no progress was retried forever";
    EXPECT_EQ(run.status, 0);
}
