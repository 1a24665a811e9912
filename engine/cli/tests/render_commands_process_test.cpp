// The root render, `pitch-study`, `npu-compile` and `studio` commands of the
// built program, on the project's tiny voice with the set-up's ONNX Runtime.
// The rendered files are read by sox, soxi and numpy.
#include "engine/cli/tests/command_child.h"

#include "test_support/file_writes.h"
#include "test_support/oracles.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

using engine::cli::command_child::CommandChild;
using engine::cli::command_child::find_event;
using engine::cli::command_child::joined;
using engine::cli::command_child::json_lines;
using engine::cli::command_child::quillstone_binary;
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// What numpy makes of a render's raw files: counts, finiteness and the
// median of the voiced F0.
constexpr const char* kRawRender = R"(
import json, sys
import numpy as np
f0 = np.fromfile(sys.argv[1], dtype='<f4')
mel = np.fromfile(sys.argv[2], dtype='<f4')
voiced = f0[f0 > 0]
print(json.dumps({'f0': int(f0.size), 'mel': int(mel.size),
                  'finite': bool(np.isfinite(f0).all() and np.isfinite(mel).all()),
                  'median': float(np.median(voiced)) if voiced.size else 0.0}))
)";

// sox's rough frequency (zero crossings) of `seconds` of the WAV from `start`.
double rough_frequency(const fs::path& wav, double start, double seconds) {
    // `-n` discards the audio and `trim` takes a start and a length, not an end. `stat` prints its
    // figures on standard error, so `r.err` is the text searched below.
    const auto r = test_support::run(
        {"sox", wav.string(), "-n", "trim", fmt::format("{}", start), fmt::format("{}", seconds), "stat"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.err.find("Rough   frequency:");
    EXPECT_NE(at, std::string::npos) << r.err;
    // The EXPECT above does not stop the function, and a fatal ASSERT cannot be used where a value
    // is returned. Without the test for `npos`, adding 18 would wrap round to 17 and read from the
    // wrong place. The 18 is the length of the searched text with its three spaces; `stod` skips
    // the blanks that follow and stops after the number.
    return at == std::string::npos ? 0.0 : std::stod(r.err.substr(at + 18));
}

// The result keeps the newline that `soxi` prints, so callers compare with texts such as
// `48000\n`.
std::string soxi(const char* flag, const fs::path& wav) {
    const auto r = test_support::run({"soxi", flag, wav.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Adds nothing to `CommandChild`; the separate name gives these tests a suite of their own.
class RenderCommands : public CommandChild {};

TEST_F(RenderCommands, RootRenderWritesFourFilesNamedAfterTheLabel) {
    ASSERT_TRUE(test_support::require_tool("sox"));
    ASSERT_TRUE(test_support::require_tool("soxi"));
    // The name has two dots to show that only the last extension is dropped: `take.final.lab`
    // gives the stem `take.final`, and the sound goes to `take.final.wav`.
    label_at("a4.lab", "songs/take.final.lab");
    const auto r = quillstone(joined({"--log-format", "json", "songs/take.final.lab", "--output-dir", "out"},
                                     model(engine::onnx::kit::voice_dir())));
    ASSERT_EQ(r.status, 0) << r.err;

    const auto lines = json_lines(r.err);
    const auto* parsed = find_event(lines, "score parsed");
    ASSERT_NE(parsed, nullptr) << r.err;
    EXPECT_EQ((*parsed)["target"], "quillstone");
    EXPECT_EQ((*parsed)["level"], "INFO");
    // Comparing the dumped text checks names, values and order together. The order is not
    // alphabetical, so this also relies on `json_lines` keeping fields as they were written.
    EXPECT_EQ((*parsed)["fields"].dump(),
              R"({"message":"score parsed","label":"songs/take.final.lab","labels":3,"skip_timing":false})");
    const auto* written = find_event(lines, "render artifacts written");
    ASSERT_NE(written, nullptr) << r.err;
    const auto& fields = (*written)["fields"];
    std::vector<std::string> names;
    // The frame count comes from the timing model and is not fixed in the test, so the names are
    // compared on their own and the numbers only against each other.
    for (const auto& [name, value] : fields.items()) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"message", "output_dir", "stem", "frames", "samples"}));
    EXPECT_EQ(fields["output_dir"], "out");
    EXPECT_EQ(fields["stem"], "take.final");
    const std::uint64_t frames = fields["frames"];
    const std::uint64_t samples = fields["samples"];
    EXPECT_GT(frames, 100u);
    // One frame is 480 samples, which at 48000 Hz is 10 ms. More than 100 frames therefore means
    // more than one second of sound.
    EXPECT_EQ(samples, frames * 480);
    // The summary line is all of standard output.
    EXPECT_EQ(r.out, fmt::format("wrote {} frames and {} samples to out\n", frames, samples));

    const fs::path out = scratch() / "out";
    for (const char* extension : {"lab", "f0", "melspec", "wav"}) {
        EXPECT_TRUE(fs::is_regular_file(out / fmt::format("take.final.{}", extension))) << extension;
    }
    const fs::path wav = out / "take.final.wav";
    EXPECT_EQ(soxi("-r", wav), "48000\n");
    EXPECT_EQ(soxi("-c", wav), "1\n");
    EXPECT_EQ(soxi("-b", wav), "16\n");
    // The sample count in the WAV header has to agree with the logged one, which ties the file to
    // the event and to the summary line.
    EXPECT_EQ(soxi("-s", wav), fmt::format("{}\n", samples));

    const auto raw = test_support::run_python(
        kRawRender, {(out / "take.final.f0").string(), (out / "take.final.melspec").string()});
    ASSERT_EQ(raw.status, 0) << raw.err;
    const auto numbers = nlohmann::json::parse(raw.out);
    EXPECT_EQ(numbers["f0"], frames);
    // The F0 file holds one float per frame and the mel file 100, so a count that is off by even
    // one value fails.
    EXPECT_EQ(numbers["mel"], frames * 100);
    EXPECT_TRUE(numbers["finite"].get<bool>());
    // The pitch is checked twice, in the F0 file and in the sound itself. The sound is measured
    // from 0.4 s for 0.6 s, thus up to 1.0 s, which stays clear of the note's start and end.
    EXPECT_NEAR(numbers["median"].get<double>(), 440.0, 3.0);
    // The note (A4) sounds from about 0.2 s to 1.2 s.
    EXPECT_NEAR(rough_frequency(wav, 0.4, 0.6), 440.0, 8.0);
}

TEST_F(RenderCommands, SkipTimingNeedsNoTimingModelAndKeepsTheLabelTimings) {
    // The folder has every model but `t.bin`, so the first run succeeds only if `--skip-timing`
    // keeps the program from loading the timing model.
    const fs::path voice = voice_with("voice-no-t", {"info.toml", "p.bin", "s.bin", "v.bin"});
    const fs::path label = label_at("two_phrases.lab", "two.lab");

    const auto skipped =
        quillstone(joined({"two.lab", "--skip-timing", "--output-dir", "out"}, model(voice)));
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    EXPECT_NE(skipped.err.find("INFO score parsed label=two.lab labels=5 skip_timing=true\n"),
              std::string::npos)
        << skipped.err;
    // With timing skipped, the label written next to the sound is the input byte for byte, not a
    // reformatted copy.
    EXPECT_EQ(test_support::read_file(scratch() / "out" / "two.lab"), test_support::read_file(label));

    // Without the flag the same folder lacks "t.bin".
    const auto timed = quillstone(joined({"two.lab", "--output-dir", "timed"}, model(voice)));
    EXPECT_EQ(timed.status, 1);
    EXPECT_EQ(timed.out, "");
    EXPECT_NE(timed.err.find("Error: load singer bundle " + voice.string() +
                             "\n\nCaused by:\n    failed to load "
                             "timing model " +
                             (voice / "t.bin").string()),
              std::string::npos)
        << timed.err;
    // The voice is loaded before the output folder is made, so a voice that cannot be loaded
    // leaves no empty folder behind.
    EXPECT_FALSE(fs::exists(scratch() / "timed"));
}

TEST_F(RenderCommands, AnInfoFileNestedTooDeeplyIsAnErrorOfTheVoice) {
    // A table header nested 100,000 deep used to exhaust the stack inside
    // toml++ and end the program with SIGSEGV.
    const fs::path voice = voice_with("voice-deep", {"t.bin", "p.bin", "s.bin", "v.bin"});
    // The loop appends 99,999 more names to the first, which gives 100,000 levels. The name at
    // level n stands in column 2n, so level 129, the first past the limit of 128, is at column
    // 258, the position named in the expected error.
    std::string deep = "[t";
    for (int i = 1; i < 100000; ++i) {
        deep += ".t";
    }
    test_support::write_file(voice / "info.toml", deep + "]\nx = 1\n");
    label_at("a4.lab", "a4.lab");
    const auto r = quillstone(joined({"a4.lab", "--output-dir", "out"}, model(voice)));
    // Failure messages are cut to 2000 characters because the header line alone is about 200 kB.
    // `substr` accepts a length beyond the end, so shorter texts are shown whole.
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 2000);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(
        r.err.find("Error: load singer bundle " + voice.string() +
                   "\n\nCaused by:\n    invalid singer metadata: parse `" + (voice / "info.toml").string() +
                   "`: TOML parse error at line 1, column 258: exceeded maximum nesting depth of 128\n"),
        std::string::npos)
        << r.err.substr(0, 2000);
    EXPECT_FALSE(fs::exists(scratch() / "out"));
}

TEST_F(RenderCommands, LabelNameThatIsNotUtf8GivesOutputFiles) {
    // The bytes FF and FE can never occur in UTF-8. The file name is usable only where the file
    // system takes arbitrary bytes, as Linux ones commonly do.
    label_at("a4.lab", "\xff\xfe.lab");
    const auto r = quillstone(joined({"\xff\xfe.lab", "--output-dir", "out", "--skip-timing"},
                                     model(engine::onnx::kit::voice_dir())));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("wrote ")) << r.out;
    for (const char* extension : {"lab", "f0", "melspec", "wav"}) {
        // A stem that is not valid UTF-8 is replaced by the fixed name `output`. The label is
        // still read under its real name.
        EXPECT_TRUE(fs::is_regular_file(scratch() / "out" / fmt::format("output.{}", extension)))
            << extension;
    }
    EXPECT_NE(r.err.find(" stem=\"output\" "), std::string::npos) << r.err;
}

// A render into a folder that holds good outputs, under a file-size limit
// that the new WAV file passes, started as a shell starts a program after
// "ulimit -f": with the limit and the default action of SIGXFSZ, which ends
// the process. The write fails as on a full disk instead: the command fails
// and the folder keeps the earlier four files, whole, and nothing else.
TEST_F(RenderCommands, ARenderPastTheFileSizeLimitFailsAndLeavesTheOutputFolderAsItWas) {
    ASSERT_TRUE(test_support::require_tool("prlimit"));
    // All three runs use these same words, so the only differences between them are the label's
    // content and the limit.
    const Args render =
        joined({"take.lab", "--skip-timing", "--output-dir", "out"}, model(engine::onnx::kit::voice_dir()));
    label_at("a4.lab", "take.lab");
    const auto first = quillstone(render);
    ASSERT_EQ(first.status, 0) << first.err;
    // The listing maps each name to the file's bytes. Comparing two listings therefore finds
    // changed content, lost files and leftover temporary files alike.
    const auto before = test_support::tree_listing(scratch() / "out");
    ASSERT_EQ(before.size(), 4u);

    // Another song: each of its four files differs from the earlier one. Its
    // WAV file (about 160 kB) does not fit under the limit, the others do.
    fs::remove(scratch() / "take.lab");
    // The new song takes the old label's name, so its outputs have the same four names and the run
    // would replace the earlier files.
    label_at("two_phrases.lab", "take.lab");
    // `env` resets the signal, `prlimit` sets the limit, and each then becomes the next program by
    // exec. The status is thus that of `quillstone` itself. The limit is 100,000 bytes for each
    // file, not for the folder as a whole.
    const test_support::RunResult failed = run_in_scratch(
        joined({"env", "--default-signal=XFSZ", "prlimit", "--fsize=100000", quillstone_binary()}, render));
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(failed.out, "");
    // Causes are numbered here because there are two of them; a report with a single cause prints
    // it without a number.
    EXPECT_TRUE(
        failed.err.ends_with("Error: write outputs under out\n\nCaused by:\n    0: failed to write WAV "
                             "output out/take.wav\n    1: File too large (os error 27)\n"))
        << failed.err;
    // The smaller files fit under the limit and could have been written, so equality here means
    // that none of them was put in place before the WAV file failed.
    EXPECT_EQ(test_support::tree_listing(scratch() / "out"), before);

    // The same command without the limit succeeds, which shows that the limit and not the new
    // label caused the failure.
    const auto again = quillstone(render);
    ASSERT_EQ(again.status, 0) << again.err;
    const auto after = test_support::tree_listing(scratch() / "out");
    ASSERT_EQ(after.size(), 4u);
    for (const auto& [name, bytes] : after) {
        // All four files differ from the first render. Without this, the unchanged listing after
        // the failed run would prove nothing, as a replaced file could have had the same bytes.
        EXPECT_NE(bytes, before.at(name)) << name;
    }
}

// A rest, an A4 and a rest at `start` (100 ns units), laid out by `times`:
// three start and end pairs relative to it.
std::string rest_note_rest(std::int64_t start, const std::array<std::array<std::int64_t, 2>, 3>& times) {
    // The phoneme of each label stands between `-` and `+`, with its neighbours around it. The
    // three texts have to agree: the first names `a` as next, the second has `pau` on both sides,
    // the third names `a` as previous. Only the middle one carries the note A4.
    const char* contexts[] = {"xx^xx-pau+a=pau/A:xx/E:xx]", "xx^pau-a+pau=xx/A:xx/E:A4]",
                              "pau^a-pau+xx=xx/A:xx/E:xx]"};
    std::string text;
    for (std::size_t i = 0; i < 3; ++i) {
        // Both ends are shifted by `start`. With a start of -500,000, the pair 0 and 1,100,000 is
        // written as `-500000 600000`.
        text += fmt::format("{} {} {}\n", start + times[i][0], start + times[i][1], contexts[i]);
    }
    return text;
}

// Label times are free: a file whose labels start below zero, overlap, go
// back or lie far past the first hour renders, with the timing model and
// without it; without it the frames follow from the labels' durations alone.
TEST_F(RenderCommands, LabelTimesBelowZeroOverlappingGoingBackOrPastTheHourRender) {
    // One hour is 3600 s times 10,000,000 units of 100 ns. The value does not fit in 32 bits,
    // hence the 64-bit type.
    constexpr std::int64_t hour = 36'000'000'000;
    const struct {
        const char* name;
        std::string text;
        // The sum of the three durations at 100,000 units a frame. `below-zero` has 1.1, 10 and 2
        // million units, which make 131 frames. `overlap` has 2, 10 and 2 million, which make 140,
        // although its labels span only 13 million from first to last.
        std::uint64_t frames; // without the timing model
    } cases[] = {
        {"below-zero",
         rest_note_rest(-500'000, {{{0, 1'100'000}, {1'100'000, 11'100'000}, {11'100'000, 13'100'000}}}),
         131},
        {"overlap", rest_note_rest(0, {{{0, 2'000'000}, {1'000'000, 11'000'000}, {11'000'000, 13'000'000}}}),
         140},
        {"going-back", rest_note_rest(0, {{{0, 2'000'000}, {2'000'000, 12'000'000}, {1'000'000, 3'000'000}}}),
         140},
        {"past-the-hour",
         rest_note_rest(hour + 70'000'000,
                        {{{0, 2'000'000}, {2'000'000, 12'000'000}, {12'000'000, 14'000'000}}}),
         140},
    };
    for (const auto& c : cases) {
        const std::string label = fmt::format("{}.lab", c.name);
        test_support::write_file(scratch() / label, c.text);
        const auto skipped = quillstone(joined({label, "--skip-timing", "--output-dir", "skipped"},
                                               model(engine::onnx::kit::voice_dir())));
        ASSERT_EQ(skipped.status, 0) << c.name << skipped.err;
        EXPECT_EQ(skipped.out,
                  fmt::format("wrote {} frames and {} samples to skipped\n", c.frames, c.frames * 480))
            << c.name;
        // The copied label keeps its times as given, negative or out of order, and is not shifted
        // to start at zero.
        EXPECT_EQ(test_support::read_file(scratch() / "skipped" / label), c.text) << c.name;

        const auto timed =
            quillstone(joined({label, "--output-dir", "timed"}, model(engine::onnx::kit::voice_dir())));
        ASSERT_EQ(timed.status, 0) << c.name << timed.err;
        // The frame count is left open here, since it depends on what the timing model predicts.
        EXPECT_TRUE(timed.out.starts_with("wrote ")) << c.name << timed.out;
        EXPECT_TRUE(fs::is_regular_file(scratch() / "timed" / fmt::format("{}.wav", c.name))) << c.name;
    }
}

// Label files that would exhaust memory are refused: before any model is
// loaded when the file passes a limit of its own, naming its first offending
// line; after the timing model, before any track is allocated, when labels
// far apart would come out of it longer than an hour.
TEST_F(RenderCommands, LabelFilesThatWouldExhaustMemoryAreRefused) {
    constexpr std::int64_t hour = 36'000'000'000;
    test_support::make_sparse_file(scratch() / "huge.lab",
                                   std::uint64_t{1} << 30); // a gigabyte, no line break
    test_support::write_file(
        scratch() / "long.lab",
        rest_note_rest(0, {{{0, 2'000'000}, {2'000'000, hour - 1'000'000}, {hour - 1'000'000, hour + 1}}}));
    // A rest, then a note two hours later.
    const std::string apart = rest_note_rest(0, {{{0, 10'000'000},
                                                  {2 * hour, 2 * hour + 10'000'000},
                                                  {2 * hour + 10'000'000, 2 * hour + 12'000'000}}});
    test_support::write_file(scratch() / "apart.lab", apart);
    // In `apart.lab` the last label ends two hours and 12,000,000 units after zero. Two hours are
    // 720,000 frames and the rest is 120, which gives the 720120 of the message. The limit of
    // 360000 is 3600 s at 100 frames a second.
    const struct {
        const char* label;
        const char* error;
    } cases[] = {
        {"huge.lab",
         "parse label huge.lab\n\nCaused by:\n    invalid label at huge.lab:1: line is longer than "
         "4096 bytes"},
        {"long.lab",
         "parse label long.lab\n\nCaused by:\n    invalid label at long.lab:3: labels last longer "
         "than one hour in total"},
        {"apart.lab",
         "render label through ZEPHYRON\n\nCaused by:\n    invalid timing: the timed labels last "
         "720120 frames; a render holds at most 360000 (one hour)"},
    };
    for (const auto& c : cases) {
        const auto r =
            quillstone(joined({c.label, "--output-dir", "out"}, model(engine::onnx::kit::voice_dir())));
        EXPECT_EQ(r.status, 1) << c.label;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.ends_with(fmt::format("Error: {}\n", c.error))) << r.err;
        // Not even an empty output folder may remain. The successful run below creates `out`, so
        // it has to stay after this loop.
        EXPECT_FALSE(fs::exists(scratch() / "out"));
    }
    // The same labels as they stand last 2.2 s.
    const auto skipped = quillstone(
        joined({"apart.lab", "--skip-timing", "--output-dir", "out"}, model(engine::onnx::kit::voice_dir())));
    ASSERT_EQ(skipped.status, 0) << skipped.err;
    // The durations 10, 10 and 2 million units give 220 frames, and 220 times 480 is 105600
    // samples. The two-hour gap between the labels counts for nothing when timing is skipped.
    EXPECT_EQ(skipped.out, "wrote 220 frames and 105600 samples to out\n");
}

TEST_F(RenderCommands, PitchStudyRunsAndWritesItsFiles) {
    // With only `info.toml` and `p.bin` in the folder, the study has to run without loading any of
    // the other models.
    const fs::path voice = voice_with("voice-p", {"info.toml", "p.bin"});
    label_at("a4.lab", "score.lab");
    label_at("a4.lab", "timed.lab");
    const auto r = quillstone(joined({"--log-format", "json", "pitch-study", "score.lab", "--timed-lab",
                                      "timed.lab", "--trials", "2", "--jobs", "2", "--output-dir", "study"},
                                     model(voice)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 8 pitch observations to study\n");
    const auto lines = json_lines(r.err);
    const auto* parsed = find_event(lines, "pitch study inputs parsed");
    ASSERT_NE(parsed, nullptr) << r.err;
    EXPECT_EQ(
        (*parsed)["fields"].dump(),
        R"({"message":"pitch study inputs parsed","score_labels":3,"timed_labels":3,"trials":2,"jobs":2})");
    const auto* written = find_event(lines, "pitch study artifacts written");
    ASSERT_NE(written, nullptr) << r.err;
    EXPECT_EQ((*written)["fields"].dump(),
              R"({"message":"pitch study artifacts written","output_dir":"study","observations":8})");
    for (const char* file :
         {"score.lab", "timed.lab", "pitch-study.tsv", "pitch-study.svg", "p-seeded-timed-01.f0"}) {
        // Only the presence of the files is checked here, not their content.
        EXPECT_TRUE(fs::is_regular_file(scratch() / "study" / file)) << file;
    }
}

TEST_F(RenderCommands, PitchStudyWindowNeedsBothEndsBeforeReadingLabels) {
    // Both label files are missing as well. The complaint about the window can be the only one
    // reported only if the options are compared before any label is opened.
    const auto r = quillstone({"pitch-study", "missing.lab", "--timed-lab", "gone.lab", "--sample-end", "5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("Error: --sample-start and --sample-end must be supplied together\n"))
        << r.err;
    EXPECT_EQ(r.err.find("parse"), std::string::npos) << r.err;
}

TEST_F(RenderCommands, NpuCompileChecksGeometryInOrder) {
    // The pairs fix the order of the checks: phonemes not zero, frames not zero, phonemes within
    // range, frames within range. With 9223372036854775808 and 0 the zero is reported although the
    // phonemes are too large. That number is 2^63, one more than a signed 64-bit integer holds;
    // 18446744073709551615 is 2^64 - 1, which still passes argument parsing, hence status 1 and
    // not 2.
    const struct {
        std::string phonemes;
        std::string frames;
        std::string cause;
    } cases[] = {
        {"0", "5", "NPU phonemes must be non-zero, got 0"},
        {"0", "0", "NPU phonemes must be non-zero, got 0"},
        {"5", "0", "NPU frames must be non-zero, got 0"},
        {"9223372036854775808", "0", "NPU frames must be non-zero, got 0"},
        {"9223372036854775808", "9223372036854775809",
         "NPU phonemes 9223372036854775808 exceeds OpenVINO shape limits"},
        {"4", "18446744073709551615", "NPU frames 18446744073709551615 exceeds OpenVINO shape limits"},
    };
    for (const auto& c : cases) {
        const auto r = quillstone({"npu-compile", "--model", "missing.onnx", "--stage", "pitch", "--phonemes",
                                   c.phonemes, "--frames", c.frames});
        EXPECT_EQ(r.status, 1) << c.phonemes << " " << c.frames;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(
            r.err.ends_with("Error: validate NPU phrase geometry\n\nCaused by:\n    " + c.cause + "\n"))
            << r.err;
        // The request is logged only after the geometry is accepted, so a rejected one leaves no
        // such event.
        EXPECT_EQ(r.err.find("NPU static compilation requested"), std::string::npos) << r.err;
    }
}

TEST_F(RenderCommands, NpuCompileLogsThePlanAndStopsWithoutOpeningTheGraph) {
    // Three phonemes and seven frames are different numbers, so the shapes show which one was
    // used: the vocoder input has the 7, the four timing inputs the 3.
    const struct {
        const char* stage;
        const char* inputs;
    } cases[] = {
        {"vocoder", R"([NpuInputShape { name: "input", dimensions: [1, 7, 101] }])"},
        {"timing",
         R"([NpuInputShape { name: "electron", dimensions: [1, 3] }, NpuInputShape { name: "muon", )"
         R"(dimensions: [1, 3] }, NpuInputShape { name: "tau", dimensions: [1, 3] }, NpuInputShape { )"
         R"(name: "selectron", dimensions: [1, 3] }])"},
    };
    for (const auto& c : cases) {
        // The model path does not exist, yet the expected error is about missing native support.
        // An attempt to open the graph first would give a different message.
        const auto r = quillstone({"--log-format", "json", "npu-compile", "--model", "no/such/graph.onnx",
                                   "--stage", c.stage, "--phonemes", "3", "--frames", "7"});
        EXPECT_EQ(r.status, 1) << c.stage;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.ends_with("Error: this binary was built without native NPU support; rebuild with "
                                    "`--features npu-native`\n"))
            << r.err;
        const auto lines = json_lines(r.err);
        const auto* requested = find_event(lines, "NPU static compilation requested");
        ASSERT_NE(requested, nullptr) << r.err;
        // Two `ordered_json` objects are equal only if their fields also come in the same order.
        // `inputs` is a single string holding the printed list, not a JSON array.
        nlohmann::ordered_json expected = {{"message", "NPU static compilation requested"},
                                           {"model", "no/such/graph.onnx"},
                                           {"stage", c.stage},
                                           {"phonemes", 3},
                                           {"frames", 7},
                                           {"inputs", c.inputs}};
        EXPECT_EQ((*requested)["fields"], expected);
        // No runtime was loaded: nothing was logged by the runtime binding.
        for (const auto& line : lines) {
            EXPECT_NE(line["target"], "quillstone::onnx") << line.dump();
        }
    }
}

TEST_F(RenderCommands, StudioServesUntilItsInputEndsAndNeedsStdio) {
    // The call returns only once the server has ended by itself, and status 0 makes that a normal
    // end and not a failure.
    const auto served = quillstone({"--log-format", "json", "studio", "--stdio", "--project", "p.velmora"});
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.out.find("wrote"), std::string::npos);
    std::size_t lines = 0;
    std::size_t start = 0;
    // The whole of standard error has to be JSON here, with a newline after the last line too, so
    // no plain `Error:` report may appear.
    while (start < served.err.size()) {
        const std::size_t end = served.err.find('\n', start);
        ASSERT_NE(end, std::string::npos) << served.err;
        const std::string line = served.err.substr(start, end - start);
        EXPECT_TRUE(nlohmann::json::accept(line)) << line;
        start = end + 1;
        ++lines;
    }
    // An empty standard error would skip the loop and pass every check inside it, so at least one
    // line is required.
    EXPECT_GT(lines, 0u);

    const fs::path project = scratch() / "q.velmora";
    // Without `--stdio` the words are refused as an argument error, with status 2. The project has
    // a different name from the first run's, so the check that it does not exist concerns this run
    // alone.
    const auto refused = quillstone({"studio", "--project", "q.velmora"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_FALSE(fs::exists(project));
}

} // namespace
