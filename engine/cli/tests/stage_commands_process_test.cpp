// The single-stage commands of the built program (`timing`, `pitch`,
// `vocode`), each with a model folder that holds only its own model file, and
// the checks of the raw float inputs, on files written by Python.
#include "engine/cli/tests/command_child.h"

#include "test_support/file_writes.h"
#include "test_support/oracles.h"

#include "base/child_process.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using engine::cli::command_child::CommandChild;
using engine::cli::command_child::find_event;
using engine::cli::command_child::joined;
using engine::cli::command_child::json_lines;
namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// Writes raw float files: argv holds pairs of a path and a Python list text.
constexpr const char* kWriteRaw = R"(
import sys
import numpy as np
args = sys.argv[1:]
for path, values in zip(args[::2], args[1::2]):
    np.asarray(eval(values), dtype='<f4').tofile(path)
)";

class StageCommands : public CommandChild {
protected:
    // Files named by `pairs` (path relative to the scratch folder, Python
    // expression of the values) written by numpy.
    void write_raw(const std::vector<std::pair<std::string, std::string>>& pairs) const {
        Argv args;
        for (const auto& [path, values] : pairs) {
            args.push_back((scratch() / path).string());
            args.push_back(values);
        }
        const auto r = test_support::run_python(kWriteRaw, args);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // `vocode` on `inputs` fails with `error` before any model is loaded:
    // the model folder does not exist and no runtime is named, so an input
    // that reached the model would fail differently.
    void expect_vocode_refused(const Argv& inputs, const std::string& error) {
        Argv words = {"vocode", "--output", "o.wav", "--model-dir", "no-voice"};
        words.insert(words.end(), inputs.begin(), inputs.end());
        const auto r = quillstone(words);
        EXPECT_EQ(r.status, 1) << error;
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.ends_with("Error: " + error + "\n")) << r.err;
        EXPECT_EQ(r.err.find("vocoder artifacts loaded"), std::string::npos) << r.err;
    }
};

TEST_F(StageCommands, TimingWritesWhatTheRenderRetimes) {
    const fs::path voice = voice_with("voice-t", {"info.toml", "t.bin"});
    label_at("two_phrases.lab", "song.lab");
    const auto r = quillstone(
        joined({"--log-format", "json", "timing", "song.lab", "--output", "timed.lab"}, model(voice)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 5 timed labels to timed.lab\n");
    const auto lines = json_lines(r.err);
    const auto* parsed = find_event(lines, "timing score parsed");
    ASSERT_NE(parsed, nullptr) << r.err;
    EXPECT_EQ((*parsed)["fields"].dump(),
              R"({"message":"timing score parsed","label":"song.lab","labels":5})");
    const auto* written = find_event(lines, "timing label written");
    ASSERT_NE(written, nullptr) << r.err;
    EXPECT_EQ((*written)["fields"].dump(),
              R"({"message":"timing label written","output":"timed.lab","labels":5})");

    // The whole render retimes the same score with the same t.bin.
    const auto render =
        quillstone(joined({"song.lab", "--output-dir", "render"}, model(engine::onnx::kit::voice_dir())));
    ASSERT_EQ(render.status, 0) << render.err;
    const std::string timed = test_support::read_file(scratch() / "timed.lab");
    EXPECT_EQ(timed, test_support::read_file(scratch() / "render" / "song.lab"));
    EXPECT_NE(timed, test_support::read_file(scratch() / "song.lab"));
}

TEST_F(StageCommands, TimingOfAMissingLabelPrintsBothCauses) {
    const auto r = quillstone({"timing", "missing.lab", "--output", "o.lab"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.ends_with("Error: parse score label missing.lab\n\nCaused by:\n"
                                "    0: failed to read label file missing.lab\n"
                                "    1: No such file or directory (os error 2)\n"))
        << r.err;
    EXPECT_FALSE(fs::exists(scratch() / "o.lab"));
}

// numpy's reading of a raw F0 file: value count and median voiced value.
constexpr const char* kF0Stats = R"(
import json, sys
import numpy as np
f0 = np.fromfile(sys.argv[1], dtype='<f4')
voiced = f0[f0 > 0]
print(json.dumps({'count': int(f0.size), 'median': float(np.median(voiced)) if voiced.size else 0.0}))
)";

TEST_F(StageCommands, PitchSeedsReproduceAndDiffer) {
    const fs::path voice = voice_with("voice-p", {"info.toml", "p.bin"});
    label_at("a4.lab", "score.lab");
    label_at("a4.lab", "timed.lab");
    const auto pitch = [&](const std::string& output, const Argv& seed) {
        Argv words = {"pitch", "--score-lab", "score.lab", "--timed-lab", "timed.lab", "--output", output};
        words.insert(words.end(), seed.begin(), seed.end());
        return quillstone(joined(words, model(voice)));
    };
    const auto first = pitch("seven.f0", {"--seed", "7"});
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("INFO pitch inputs parsed score_labels=3 timed_labels=3 seed=Some(7)\n"),
              std::string::npos)
        << first.err;
    const auto again = pitch("seven-again.f0", {"--seed", "7"});
    ASSERT_EQ(again.status, 0) << again.err;
    const auto eight = pitch("eight.f0", {"--seed", "8"});
    ASSERT_EQ(eight.status, 0) << eight.err;
    const auto unseeded = pitch("none.f0", {});
    ASSERT_EQ(unseeded.status, 0) << unseeded.err;
    EXPECT_NE(unseeded.err.find(" seed=None\n"), std::string::npos) << unseeded.err;

    const std::string seven = test_support::read_file(scratch() / "seven.f0");
    EXPECT_EQ(seven, test_support::read_file(scratch() / "seven-again.f0"));
    EXPECT_NE(seven, test_support::read_file(scratch() / "eight.f0"));

    const auto stats = test_support::run_python(kF0Stats, {(scratch() / "seven.f0").string()});
    ASSERT_EQ(stats.status, 0) << stats.err;
    const auto numbers = nlohmann::json::parse(stats.out);
    EXPECT_EQ(numbers["count"].get<std::uint64_t>() * 4, seven.size());
    EXPECT_EQ(first.out,
              fmt::format("wrote {} F0 frames to seven.f0\n", numbers["count"].get<std::uint64_t>()));
    EXPECT_NEAR(numbers["median"].get<double>(), 440.0, 3.0);
}

// A voice folder whose p.bin is no model file: a link to an endless device,
// 2 GiB of sparse zeros, a named pipe fed without end. A seeded pitch run
// fails with an error naming the file and the reason before it reads any of
// it, in the memory a 4 GiB machine has, and without waiting on the pipe.
TEST_F(StageCommands, SeededPitchOfAModelThatIsNoModelFileIsACleanError) {
    const fs::path voice = voice_with("voice-p", {"info.toml"});
    label_at("a4.lab", "score.lab");
    label_at("a4.lab", "timed.lab");
    const fs::path pitch = voice / "p.bin";
    for (const auto& c : engine::onnx::kit::no_model_files(true)) {
        SCOPED_TRACE(c.name);
        std::optional<test_support::PipeFeeder> feeder;
        engine::onnx::kit::put_no_model_file(c, pitch, feeder);
        Argv argv = {quillstone_binary(), "pitch",    "--score-lab", "score.lab", "--timed-lab",
                     "timed.lab",         "--output", "f0.bin",      "--seed",    "1"};
        argv = joined(argv, model(voice));
        const auto r = run_in_scratch(
            argv, {}, {.time_limit = std::chrono::seconds(120), .memory_limit = std::uint64_t{4} << 30});
        EXPECT_EQ(r.status, 1) << r.err.substr(0, 4000);
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(
                      fmt::format("failed to load pitch model {}: read model: {}", pitch.string(), c.reason)),
                  std::string::npos)
            << r.err.substr(0, 4000);
        EXPECT_FALSE(fs::exists(scratch() / "f0.bin"));
    }
}

// The runtime opens a model it loads from a path itself, and would wait on
// a named pipe there for ever: the file is held to what a model file is
// before the runtime sees it.
TEST_F(StageCommands, TimingOfAModelThatIsANamedPipeIsACleanError) {
    const fs::path voice = voice_with("voice-t", {"info.toml"});
    label_at("a4.lab", "song.lab");
    ASSERT_EQ(::mkfifo((voice / "t.bin").c_str(), 0600), 0);
    const auto r = run_in_scratch(
        joined({quillstone_binary(), "timing", "song.lab", "--output", "timed.lab"}, model(voice)), {},
        {.time_limit = std::chrono::seconds(120)});
    EXPECT_EQ(r.status, 1) << r.err.substr(0, 4000);
    EXPECT_NE(r.err.find(fmt::format("failed to load timing model {}: read model: file is not a regular "
                                     "file but a named pipe",
                                     (voice / "t.bin").string())),
              std::string::npos)
        << r.err.substr(0, 4000);
    EXPECT_FALSE(fs::exists(scratch() / "timed.lab"));
}

TEST_F(StageCommands, VocodeRendersTheRequestedFrames) {
    ASSERT_TRUE(test_support::require_tool("soxi"));
    const fs::path voice = voice_with("voice-v", {"v.bin"});
    write_raw({{"mel.bin", "[-5.0] * 30000"}, {"f0.bin", "[220.0] * 300"}});
    const auto r = quillstone(joined({"--log-format", "json", "vocode", "--melspec", "mel.bin", "--f0",
                                      "f0.bin", "--output", "out.wav", "--start-frame", "100"},
                                     model(voice)));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "wrote 200 frames and 96000 samples to out.wav\n");
    const auto lines = json_lines(r.err);
    const auto* loaded = find_event(lines, "vocoder artifacts loaded");
    ASSERT_NE(loaded, nullptr) << r.err;
    EXPECT_EQ((*loaded)["fields"].dump(),
              R"({"message":"vocoder artifacts loaded","melspec":"mel.bin","f0":"f0.bin","start_frame":100,)"
              R"("end_frame":300,"frames":200,"provider":"Cpu"})");
    const auto* written = find_event(lines, "vocoder WAV written");
    ASSERT_NE(written, nullptr) << r.err;
    EXPECT_EQ((*written)["fields"].dump(),
              R"({"message":"vocoder WAV written","output":"out.wav","frames":200,"samples":96000})");

    const fs::path wav = scratch() / "out.wav";
    EXPECT_EQ(test_support::run({"soxi", "-s", wav.string()}).out, "96000\n");
    EXPECT_EQ(test_support::run({"soxi", "-r", wav.string()}).out, "48000\n");
    const auto stat = test_support::run({"sox", wav.string(), "-n", "stat"});
    const std::size_t at = stat.err.find("Rough   frequency:");
    ASSERT_NE(at, std::string::npos) << stat.err;
    EXPECT_NEAR(std::stod(stat.err.substr(at + 18)), 220.0, 4.0);
}

TEST_F(StageCommands, VocodeRefusesBadInputsBeforeLoadingAModel) {
    write_raw({{"mel3.bin", "[-5.0] * 300"},
               {"f03.bin", "[220.0] * 3"},
               {"f02.bin", "[220.0] * 2"},
               {"f0nan.bin", "[220.0, float('nan'), 220.0]"},
               {"melinf.bin", "[-5.0] * 150 + [float('inf')] + [-5.0] * 149"},
               {"empty-mel.bin", "[]"},
               {"empty-f0.bin", "[]"}});
    test_support::write_file(scratch() / "mel401.bin", std::string(401, '\0'));

    const struct {
        Argv words;
        std::string error;
    } cases[] = {
        {{"--melspec", "mel401.bin", "--f0", "f03.bin"},
         "mel-spectrogram mel401.bin has 401 bytes, not a whole number of little-endian f32 values"},
        {{"--melspec", "mel3.bin", "--f0", "f0nan.bin"}, "F0 f0nan.bin contains a non-finite value"},
        {{"--melspec", "melinf.bin", "--f0", "f03.bin"},
         "mel-spectrogram melinf.bin contains a non-finite value"},
        {{"--melspec", "mel3.bin", "--f0", "nothing.bin"},
         "read F0 nothing.bin\n\nCaused by:\n    No such file or directory (os error 2)"},
        {{"--melspec", "mel3.bin", "--f0", "f02.bin"},
         "mel file has 300 values; expected 2 F0 frames x 100 bins = 200"},
        {{"--melspec", "empty-mel.bin", "--f0", "empty-f0.bin"}, "vocoder frame range 0..0 is outside 0..0"},
        {{"--melspec", "mel3.bin", "--f0", "f03.bin", "--start-frame", "3"},
         "vocoder frame range 3..3 is outside 0..3"},
        {{"--melspec", "mel3.bin", "--f0", "f03.bin", "--frames", "0"},
         "vocoder frame range 0..0 is outside 0..3"},
        {{"--melspec", "mel3.bin", "--f0", "f03.bin", "--start-frame", "1", "--frames", "3"},
         "vocoder frame range 1..4 is outside 0..3"},
        {{"--melspec", "mel3.bin", "--f0", "f03.bin", "--start-frame", "2", "--frames",
          "18446744073709551615"},
         "vocoder frame range overflows"},
    };
    for (const auto& c : cases) {
        expect_vocode_refused(c.words, c.error);
    }
    EXPECT_FALSE(fs::exists(scratch() / "o.wav"));
}

// Inputs longer than an hour (360,000 frames) are refused before they are
// held: a file by its size, a stream (a device, a pipe) as soon as it has
// given more. An input of exactly an hour is read, and vocodes.
TEST_F(StageCommands, VocodeInputsLongerThanAnHourAreRefusedBeforeTheyAreHeld) {
    write_raw({{"mel3.bin", "[-5.0] * 300"}, {"f03.bin", "[220.0] * 3"}});
    // Sparse files hold zeros, valid values both: an hour of mel and F0, and
    // 20 GB of mel.
    test_support::make_sparse_file(scratch() / "hour.mel", std::uint64_t{36'000'000} * 4);
    test_support::make_sparse_file(scratch() / "hour.f0", std::uint64_t{360'000} * 4);
    test_support::make_sparse_file(scratch() / "huge.mel", std::uint64_t{20} << 30);
    // F0 values without end through a pipe, from a writer that the closed
    // pipe stops (and that goes with the test if it is never read).
    ASSERT_EQ(::mkfifo((scratch() / "f0.pipe").c_str(), 0600), 0);
    auto writer = base::ChildProcess::spawn(
        {"dd", "if=/dev/zero", "of=" + (scratch() / "f0.pipe").string(), "bs=65536"},
        base::current_environment(), {.stdout_mode = base::Stdio::Null, .stderr_mode = base::Stdio::Null});
    ASSERT_TRUE(writer) << writer.error().message;

    const struct {
        Argv words;
        std::string error;
    } cases[] = {
        {{"--melspec", "/dev/zero", "--f0", "f03.bin"},
         "mel-spectrogram /dev/zero has more than 36000000 values, longer than one hour"},
        {{"--melspec", "huge.mel", "--f0", "f03.bin"},
         "mel-spectrogram huge.mel has more than 36000000 values, longer than one hour"},
        {{"--melspec", "mel3.bin", "--f0", "f0.pipe"},
         "F0 f0.pipe has more than 360000 values, longer than one hour"},
    };
    for (const auto& c : cases) {
        expect_vocode_refused(c.words, c.error);
    }
    EXPECT_FALSE(fs::exists(scratch() / "o.wav"));

    const fs::path voice = voice_with("voice-v", {"v.bin"});
    const auto hour = quillstone(joined({"vocode", "--melspec", "hour.mel", "--f0", "hour.f0", "--output",
                                         "hour.wav", "--start-frame", "359900"},
                                        model(voice)));
    ASSERT_EQ(hour.status, 0) << hour.err;
    EXPECT_EQ(hour.out, "wrote 100 frames and 48000 samples to hour.wav\n");
}

TEST_F(StageCommands, RuntimeThatCannotBeResolvedNamesTheModelFolder) {
    const fs::path voice = voice_with("voice-v", {"v.bin"});
    write_raw({{"mel.bin", "[-5.0] * 300"}, {"f0.bin", "[220.0] * 3"}});
    const auto r = quillstone({"vocode", "--melspec", "mel.bin", "--f0", "f0.bin", "--output", "o.wav",
                               "--model-dir", voice.string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.ends_with(
        fmt::format("Error: load v.bin from {0}\n\nCaused by:\n    failed to load ONNX "
                    "Runtime from {0}: QUILLSTONE_ORT_LIB is set but contains an empty path\n",
                    voice.string())))
        << r.err;
    // The events before the model: the inputs were read and checked.
    EXPECT_NE(r.err.find("INFO vocoder artifacts loaded melspec=mel.bin f0=f0.bin start_frame=0 end_frame=3 "
                         "frames=3 provider=Cpu\n"),
              std::string::npos)
        << r.err;
}

TEST_F(StageCommands, RuntimeBuildFollowsTheFirstOpenVinoStage) {
    // A program folder of its own, holding the runtime only in the folder of
    // the OpenVINO build; the library is found beside the executable once
    // QUILLSTONE_ORT_LIB is gone from the environment.
    const fs::path bin = scratch() / "bin";
    fs::create_directories(bin / "openvino");
    std::error_code linked;
    fs::create_hard_link(engine::cli::command_child::quillstone_binary(), bin / "quillstone", linked);
    if (linked) {
        fs::copy_file(engine::cli::command_child::quillstone_binary(), bin / "quillstone");
    }
    fs::create_symlink(engine::onnx::kit::ort_library(), bin / "openvino" / "libonnxruntime.so");
    const fs::path voice = voice_with("voice-t", {"info.toml", "t.bin"});
    label_at("two_phrases.lab", "song.lab");
    const auto timing = [&](const Argv& providers) {
        Argv argv = {"env",         "-u",          "QUILLSTONE_ORT_LIB", (bin / "quillstone").string(),
                     "timing",      "song.lab",    "--output",           "timed.lab",
                     "--model-dir", voice.string()};
        argv.insert(argv.end(), providers.begin(), providers.end());
        return run_in_scratch(argv);
    };

    // The pitch stage's OpenVINO provider picks the runtime build; the
    // timing session itself stays on the CPU.
    const auto openvino = timing({"--pitch-provider", "openvino-cpu"});
    ASSERT_EQ(openvino.status, 0) << openvino.err;
    EXPECT_EQ(openvino.out, "wrote 5 timed labels to timed.lab\n");
    EXPECT_NE(openvino.err.find("INFO ONNX Runtime resolved runtime_source=Bundled"), std::string::npos)
        << openvino.err;
    EXPECT_NE(openvino.err.find("ONNX session load started stage=\"timing\" model_path=" +
                                (voice / "t.bin").string() + " intra_threads=1 provider=Cpu\n"),
              std::string::npos)
        << openvino.err;

    // On the CPU alone the executable's own folder is searched, and holds
    // no runtime; without `--ort-lib` the error names the model folder.
    const auto cpu = timing({});
    EXPECT_EQ(cpu.status, 1);
    EXPECT_EQ(cpu.out, "");
    EXPECT_NE(cpu.err.find("Error: load t.bin from " + voice.string() +
                           "\n\nCaused by:\n    failed to load ONNX Runtime from " + voice.string() + ": "),
              std::string::npos)
        << cpu.err;
}

} // namespace

namespace {

using engine::cli::command_child::quillstone_binary;

// How each single-stage command writes its output into the folder "out",
// with a model folder of its own model file only.
struct StageOutput {
    const char* command;
    const char* kind;   // the artifact, as its error names it
    const char* step;   // "write {step} {output}"
    const char* output; // the file it writes
};
constexpr StageOutput kStageOutputs[] = {
    {"timing", "timing label", "timed label", "out/timed.lab"},
    {"pitch", "F0", "F0", "out/take.f0"},
    {"vocode", "WAV", "WAV", "out/take.wav"},
};

class StageOutputs : public StageCommands {
protected:
    void SetUp() override {
        label_at("two_phrases.lab", "score.lab");
        label_at("two_phrases.lab", "timed-in.lab");
        write_raw({{"mel.bin", "[-5.0] * 30000"}, {"f0.bin", "[220.0] * 300"}});
        fs::create_directories(scratch() / "out");
        timing_voice_ = voice_with("voice-t", {"info.toml", "t.bin"});
        pitch_voice_ = voice_with("voice-p", {"info.toml", "p.bin"});
        vocoder_voice_ = voice_with("voice-v", {"v.bin"});
    }

    // The program and its words.
    Argv argv_of(const StageOutput& stage) const {
        const std::string command = stage.command;
        Argv words;
        if (command == "timing") {
            words = joined({"timing", "score.lab", "--output", stage.output}, model(timing_voice_));
        } else if (command == "pitch") {
            words = joined({"pitch", "--score-lab", "score.lab", "--timed-lab", "timed-in.lab", "--output",
                            stage.output, "--seed", "3"},
                           model(pitch_voice_));
        } else {
            words = joined({"vocode", "--melspec", "mel.bin", "--f0", "f0.bin", "--output", stage.output},
                           model(vocoder_voice_));
        }
        return joined({quillstone_binary()}, words);
    }

    // The error a command prints when its output cannot be written.
    static std::string write_error(const StageOutput& stage, const std::string& cause) {
        return fmt::format(
            "Error: write {} {}\n\nCaused by:\n    0: failed to write {} output {}\n    1: {}\n", stage.step,
            stage.output, stage.kind, stage.output, cause);
    }

    std::map<std::string, std::string> out_listing() const {
        return test_support::tree_listing(scratch() / "out");
    }

private:
    fs::path timing_voice_;
    fs::path pitch_voice_;
    fs::path vocoder_voice_;
};

// Each command's output, written again under a file-size limit that the new
// one passes (a program started after "ulimit -f"): the command fails, and
// the earlier output is there byte for byte with nothing beside it. Without
// the limit the command replaces an earlier file.
TEST_F(StageOutputs, AWriteThatFailsLeavesTheEarlierOutputWhole) {
    ASSERT_TRUE(test_support::require_tool("prlimit"));
    for (const StageOutput& stage : kStageOutputs) {
        const auto first = run_in_scratch(argv_of(stage));
        ASSERT_EQ(first.status, 0) << stage.command << first.err;
        const std::string written = test_support::read_file(scratch() / stage.output);
        ASSERT_GT(written.size(), 8u) << stage.command;
        const auto before = out_listing();

        const auto failed =
            run_in_scratch(joined({"env", "--default-signal=XFSZ", "prlimit", "--fsize=8"}, argv_of(stage)));
        EXPECT_EQ(failed.status, 1) << stage.command << failed.err;
        EXPECT_TRUE(failed.err.ends_with(write_error(stage, "File too large (os error 27)")))
            << stage.command << failed.err;
        EXPECT_EQ(out_listing(), before) << stage.command;

        test_support::write_file(scratch() / stage.output, "earlier");
        const auto again = run_in_scratch(argv_of(stage));
        ASSERT_EQ(again.status, 0) << stage.command << again.err;
        EXPECT_EQ(test_support::read_file(scratch() / stage.output), written) << stage.command;
    }
}

// An output that names a FIFO, a device, a socket or a link to a FIFO is
// refused before anything is written: the command fails at once (a FIFO
// never blocks it), and the node is left as it was.
TEST_F(StageOutputs, AnOutputThatIsNoRegularFileIsRefusedAndLeftAlone) {
    for (const StageOutput& stage : kStageOutputs) {
        for (const test_support::SpecialNode kind : test_support::kSpecialNodes) {
            const std::string what =
                fmt::format("{} {}", stage.command, test_support::special_node_name(kind));
            test_support::make_special_node(scratch() / stage.output, kind);
            const std::string identity = test_support::node_identity(scratch() / stage.output);
            const auto before = out_listing();
            const auto r = run_in_scratch(argv_of(stage), {}, {.time_limit = std::chrono::seconds(60)});
            EXPECT_EQ(r.status, 1) << what << r.err;
            EXPECT_EQ(r.out, "") << what;
            EXPECT_TRUE(
                r.err.ends_with(write_error(stage, fmt::format("`{}` is not a regular file", stage.output))))
                << what << r.err;
            EXPECT_EQ(test_support::node_identity(scratch() / stage.output), identity) << what;
            EXPECT_EQ(out_listing(), before) << what;
            fs::remove(scratch() / stage.output);
            fs::remove(scratch() / (std::string(stage.output) + ".fifo"));
        }
    }
}

// An output that is a link to a regular file in another folder stays that
// link: the file it leads to gets the bytes the command writes to a plain
// name, keeps its permissions (0600 stays 0600), and no temporary file is
// left beside the link or the file.
TEST_F(StageOutputs, AnOutputThatIsALinkWritesTheFileItLeadsToAndKeepsItsPermissions) {
    fs::create_directories(scratch() / "kept");
    for (const StageOutput& stage : kStageOutputs) {
        const auto plain = run_in_scratch(argv_of(stage));
        ASSERT_EQ(plain.status, 0) << stage.command << plain.err;
        const std::string expected = test_support::read_file(scratch() / stage.output);
        fs::remove(scratch() / stage.output);

        const fs::path name = fs::path(stage.output).filename();
        const fs::path file = scratch() / "kept" / name;
        test_support::write_file(file, "earlier");
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        fs::create_symlink(fs::path("../kept") / name, scratch() / stage.output);

        const auto through = run_in_scratch(argv_of(stage));
        ASSERT_EQ(through.status, 0) << stage.command << through.err;
        ASSERT_TRUE(fs::is_symlink(scratch() / stage.output)) << stage.command;
        EXPECT_EQ(fs::read_symlink(scratch() / stage.output), fs::path("../kept") / name) << stage.command;
        EXPECT_TRUE(test_support::read_file(file) == expected) << stage.command;
        EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write)
            << stage.command;
        EXPECT_EQ(out_listing().size(), 1u) << stage.command;
        EXPECT_EQ(test_support::tree_listing(scratch() / "kept").size(), 1u) << stage.command;
        fs::remove(scratch() / stage.output);
        fs::remove(file);
    }
}

} // namespace
