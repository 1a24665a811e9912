// The engine's command line read in-process: argument vectors to the records
// they give, or to the argument error (status 2) they end in; help and
// version texts; the conversion of parse results on its own.
#include "engine/cli/argument_table.h"
#include "engine/cli/command_line.h"
#include "engine/cli/conversion.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace engine::cli {
namespace {

using studio_protocol::InferenceProvider;

using Words = std::vector<std::string>;

// Puts the program name in front, since parse_command_line() is given the full argument vector;
// the tables below list only the words after it.
CommandLine parse(const Words& words) {
    Words argv = {"quillstone"};
    argv.insert(argv.end(), words.begin(), words.end());
    return parse_command_line(argv);
}

// Brackets make empty words and spaces inside a word visible in a failure message: {"--stem", ""}
// prints as " [--stem] []".
std::string joined(const Words& words) {
    std::string text;
    for (const std::string& word : words) {
        text += " [" + word + "]";
    }
    return text;
}

// What a command's model options hold when none are given. The stage providers, the runtime
// library and the cache folder are not named here, so they keep the member defaults of ModelArgs.
ModelArgs default_model() {
    return ModelArgs{.model_dir = "MODELS/MIRAL", .threads = 1, .provider = InferenceProvider::Cpu};
}

// The record an empty argument vector must give, and the starting point for every accepted case. A
// default changed in the parser has to be changed here as well, or the comparisons fail.
Args default_args() {
    Args args;
    args.log_format = LogFormat::Pretty;
    args.render =
        RenderArgs{.model = default_model(), .output_dir = "output", .vietnamese_tone_weight = 0.0f};
    return args;
}

TimingArgs timing(std::string label, std::string output) {
    return TimingArgs{.label = std::move(label), .output = std::move(output), .model = default_model()};
}

// One accepted argument vector. `expect` edits a fresh default_args(), so a case states only what
// its words change, and a field changed by mistake elsewhere still shows up in the whole-record
// comparison.
struct Accepted {
    Words words;
    std::function<void(Args&)> expect; // changes from the defaults
};

TEST(CommandLine, ArgumentVectorsGiveTheirRecords) {
    const Words timing_words = {"timing", "a.lab", "--output", "o.lab"};
    const auto with = [](Words head, const Words& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // A case that ends in `--log-format=pretty` names no log format in its expectation, because
    // Pretty is the default and the later word replaced the earlier json. The thread count
    // 18446744073709551615 is 2^64 - 1, the largest that fits; the refused table holds the next
    // number up.
    const std::vector<Accepted> cases = {
        {{}, [](Args&) {}},
        // The global option on either side of the name; the one after wins.
        {with({"--log-format", "json"}, timing_words),
         [](Args& a) { a.log_format = LogFormat::Json, a.command = timing("a.lab", "o.lab"); }},
        {with(timing_words, {"--log-format", "json"}),
         [](Args& a) { a.log_format = LogFormat::Json, a.command = timing("a.lab", "o.lab"); }},
        {with(with({"--log-format", "json"}, timing_words), {"--log-format=pretty"}),
         [](Args& a) { a.command = timing("a.lab", "o.lab"); }},
        {with(with({"--log-format", "pretty"}, timing_words), {"--log-format", "json"}),
         [](Args& a) { a.log_format = LogFormat::Json, a.command = timing("a.lab", "o.lab"); }},
        // Model options belong to the command whose name they follow.
        {with({"--model-dir", "m", "-n", "3"}, timing_words),
         [](Args& a) {
             // The words stood before `timing`, so they fill the root's model record; the timing
             // record keeps its own default folder and single thread, as nothing is inherited from
             // the root.
             a.render.model.model_dir = "m", a.render.model.threads = 3;
             a.command = timing("a.lab", "o.lab");
         }},
        {with(timing_words, {"--model-dir", "m", "--threads=2", "--ort-lib", "ort.so"}),
         [](Args& a) {
             // The same options after the name leave a.render at its defaults. The record is
             // edited as a local because a.command holds a variant, whose fields cannot be reached
             // directly by name.
             TimingArgs t = timing("a.lab", "o.lab");
             t.model.model_dir = "m", t.model.threads = 2, t.model.ort_lib = "ort.so";
             a.command = t;
         }},
        {{"--model-dir", "m", "studio", "--stdio", "--project", "p.velmora"},
         [](Args& a) {
             a.render.model.model_dir = "m";
             a.command = StudioArgs{.stdio = true, .project = "p.velmora"};
         }},
        // A subcommand name selects the subcommand, also after a label.
        {{"x.lab", "timing", "y.lab", "--output", "o"},
         [](Args& a) { a.render.label = "x.lab", a.command = timing("y.lab", "o"); }},
        {{"./timing"}, [](Args& a) { a.render.label = "./timing"; }},
        {{"timing", "pitch", "--output", "o"}, [](Args& a) { a.command = timing("pitch", "o"); }},
        // Thread counts in every written form.
        {{"-n", "4"}, [](Args& a) { a.render.model.threads = 4; }},
        {{"-n4"}, [](Args& a) { a.render.model.threads = 4; }},
        {{"--threads", "4"}, [](Args& a) { a.render.model.threads = 4; }},
        {{"--threads=4"}, [](Args& a) { a.render.model.threads = 4; }},
        {{"--threads=18446744073709551615"}, [](Args& a) { a.render.model.threads = SIZE_MAX; }},
        // Providers: exact written forms; a stage provider leaves the others.
        {{"--provider", "cuda"}, [](Args& a) { a.render.model.provider = InferenceProvider::Cuda; }},
        {{"--provider=migraph-x", "--vocoder-provider", "openvino-auto"},
         [](Args& a) {
             a.render.model.provider = InferenceProvider::MigraphX;
             a.render.model.vocoder_provider = InferenceProvider::OpenVinoAuto;
         }},
        {{"--timing-provider", "openvino-npu", "--pitch-provider", "rocm", "--melspec-provider",
          "openvino-gpu"},
         [](Args& a) {
             a.render.model.timing_provider = InferenceProvider::OpenVinoNpu;
             a.render.model.pitch_provider = InferenceProvider::Rocm;
             a.render.model.melspec_provider = InferenceProvider::OpenVinoGpu;
         }},
        {{"--openvino-cache-dir", "cache"}, [](Args& a) { a.render.model.openvino_cache_dir = "cache"; }},
        // Tone weight: not range-checked; negative only when joined.
        {{"--vietnamese-tone-weight", "150"}, [](Args& a) { a.render.vietnamese_tone_weight = 150.0f; }},
        {{"--vietnamese-tone-weight=-5"}, [](Args& a) { a.render.vietnamese_tone_weight = -5.0f; }},
        {{"--vietnamese-tone-weight", "2.5e1"}, [](Args& a) { a.render.vietnamese_tone_weight = 25.0f; }},
        // Stems may be empty; paths pass as bytes.
        {{"--stem="}, [](Args& a) { a.render.stem = ""; }},
        {{"--stem", ""}, [](Args& a) { a.render.stem = ""; }},
        {{"--stem=-x", "--skip-timing"}, [](Args& a) { a.render.stem = "-x", a.render.skip_timing = true; }},
        {{"--stem", "take.final"}, [](Args& a) { a.render.stem = "take.final"; }},
        {{"songs/\xff\xfe.lab", "--output-dir", "out\x80"},
         [](Args& a) { a.render.label = "songs/\xff\xfe.lab", a.render.output_dir = "out\x80"; }},
        {{"--", "-5"}, [](Args& a) { a.render.label = "-5"; }},
        // Subcommand records with their defaults and optional values.
        {{"pitch", "--score-lab", "s", "--timed-lab", "t", "--output", "f0"},
         [](Args& a) {
             a.command =
                 PitchArgs{.score_lab = "s", .timed_lab = "t", .output = "f0", .model = default_model()};
         }},
        {{"pitch", "--score-lab", "s", "--timed-lab", "t", "--output", "f0", "--seed", "4294967295"},
         [](Args& a) {
             // 4294967295 is 2^32 - 1, the largest seed a 32-bit field holds; 4294967296 is among
             // the refused vectors.
             a.command = PitchArgs{.score_lab = "s",
                                   .timed_lab = "t",
                                   .output = "f0",
                                   .seed = 4294967295u,
                                   .model = default_model()};
         }},
        {{"pitch-study", "l.lab", "--timed-lab", "t.lab"},
         [](Args& a) {
             // The output folder, 16 trials, seed base 1 and one job were not on the command line:
             // they are the parser's defaults, written out here so that a changed default fails
             // the case. The help expectations repeat the same values.
             a.command = PitchStudyArgs{.label = "l.lab",
                                        .timed_lab = "t.lab",
                                        .output_dir = "pitch-study",
                                        .trials = 16,
                                        .seed_base = 1,
                                        .jobs = 1,
                                        .model = default_model()};
         }},
        {{"pitch-study", "l.lab", "--timed-lab", "t.lab", "--trials", "0", "--jobs", "0", "--seed-base", "0",
          "--sample-end", "48000", "--output-dir", "study", "--provider", "rocm"},
         [](Args& a) {
             // Zero is accepted for trials, jobs and the seed base, unlike `-n 0`, which is
             // refused during parsing. Only the end of the sample window is given, so its start
             // keeps the record's default.
             PitchStudyArgs s{.label = "l.lab",
                              .timed_lab = "t.lab",
                              .output_dir = "study",
                              .trials = 0,
                              .seed_base = 0,
                              .jobs = 0,
                              .sample_end = 48000,
                              .model = default_model()};
             s.model.provider = InferenceProvider::Rocm;
             a.command = s;
         }},
        {{"vocode", "--melspec", "m", "--f0", "f", "--output", "w.wav"},
         [](Args& a) {
             a.command = VocodeArgs{.melspec = "m", .f0 = "f", .output = "w.wav", .model = default_model()};
         }},
        {{"vocode", "--melspec", "m", "--f0", "f", "--output", "w.wav", "--start-frame", "7", "--frames",
          "18446744073709551615"},
         [](Args& a) {
             // The largest 64-bit frame count passes next to a start frame of 7: parsing checks
             // that each number fits its type and does not compare the two with any artifact.
             a.command = VocodeArgs{.melspec = "m",
                                    .f0 = "f",
                                    .output = "w.wav",
                                    .start_frame = 7,
                                    .frames = UINT64_MAX,
                                    .model = default_model()};
         }},
        {{"npu-compile", "--model", "g.onnx", "--stage", "melspec", "--phonemes", "0", "--frames", "7"},
         [](Args& a) {
             // `.model` is the graph's path here and not a ModelArgs record, so the case sets no
             // model defaults. A phoneme count of 0 is accepted as written.
             a.command =
                 NpuCompileArgs{.model = "g.onnx", .stage = NpuStageArg::Melspec, .phonemes = 0, .frames = 7};
         }},
    };
    for (const Accepted& c : cases) {
        Args expected = default_args();
        c.expect(expected);
        const CommandLine got = parse(c.words);
        const Args* args = std::get_if<Args>(&got);
        // ADD_FAILURE() with `continue` reports a refused vector together with the parser's own
        // text and goes on with the table; a fatal assertion would end the test at the first bad
        // case.
        if (args == nullptr) {
            ADD_FAILURE() << "refused:" << joined(c.words) << "\n" << std::get<EarlyExit>(got).err;
            continue;
        }
        EXPECT_TRUE(*args == expected) << joined(c.words);
    }
}

// One refused argument vector. `message` is the piece of the error that must point at the cause,
// often the offending word or option; it is a substring, so the wording around it may change
// freely.
struct Refused {
    Words words;
    std::string message; // a part of the error text, or empty
};

TEST(CommandLine, ArgumentErrorsEndWithStatusTwoAndTheUsage) {
    // Some rows are near twins of accepted vectors and mark the limit of a rule. `--log-format`
    // may stand once before and once after the subcommand name, but twice on one side is a repeat.
    // `--vietnamese-tone-weight -5` fails where `--vietnamese-tone-weight=-5` passes, since a
    // separate word that starts with a dash is not taken as the value. `--stem` may be empty,
    // while an empty path is an error. The thread count 18446744073709551616 is 2^64, one past the
    // largest.
    const std::vector<Refused> cases = {
        {{"--bogus"}, "--bogus"},
        {{"a.lab", "b.lab"}, "b.lab"},
        {{"--stem"}, "--stem"},
        {{"--stem", "a", "--stem", "b"}, "--stem"},
        {{"--skip-timing", "--skip-timing"}, "--skip-timing"},
        {{"--skip-timing=true"}, "--skip-timing"},
        {{"--skip-timing=1"}, "--skip-timing"},
        {{"--skip-timing="}, "--skip-timing"},
        {{"studio", "--stdio=true", "--project", "p"}, "--stdio"},
        {{"--log-format", "json", "--log-format", "json", "timing", "a", "--output", "o"}, "--log-format"},
        {{"timing", "a", "--output", "o", "--log-format", "json", "--log-format=json"}, "--log-format"},
        {{"--log-format", "JSON"}, "[possible values: pretty, json]"},
        {{"--provider", "CUDA"},
         "[possible values: cpu, cuda, rocm, migraph-x, openvino-cpu, openvino-gpu, openvino-npu, "
         "openvino-auto]"},
        {{"--provider", "cu"}, "cu"},
        {{"--provider", "migraphx"}, "migraphx"},
        {{"-n", "0"}, "0"},
        {{"-n0"}, "0"},
        {{"-n", "-3"}, "-n"},
        {{"-n", "99999999999999999999999"}, "99999999999999999999999"},
        {{"--threads", "18446744073709551616"}, "18446744073709551616"},
        {{"--threads", "0x10"}, "0x10"},
        {{"--threads", "4.0"}, "4.0"},
        {{"--threads="}, "--threads"},
        {{"--vietnamese-tone-weight", "-5"}, "--vietnamese-tone-weight"},
        {{"--vietnamese-tone-weight", "five"}, "five"},
        {{"--stem", "--skip-timing"}, "--stem"},
        {{"--stem", "\xff"}, "UTF-8"},
        {{"--output-dir", ""}, "empty"},
        {{"--output-dir="}, "empty"},
        {{"--model-dir="}, "empty"},
        {{"--ort-lib", ""}, "empty"},
        {{""}, "empty"},
        {{"-5"}, "-5"},
        {{"-"}, "'-'"},
        {{"studio", "--project", "p"}, "--stdio"},
        {{"studio", "--stdio"}, "--project"},
        {{"studio", "--stdio", "--project", ""}, "empty"},
        {{"studio", "--stdio", "--project", "p", "--model-dir", "m"}, "--model-dir"},
        {{"--project", "p", "studio", "--stdio"}, "--project"},
        {{"npu-compile", "--model", "g", "--stage", "pitch", "--phonemes", "1", "--frames", "1", "--threads",
          "2"},
         "--threads"},
        {{"npu-compile", "--model", "g", "--stage", "Pitch", "--phonemes", "1", "--frames", "1"},
         "[possible values: timing, pitch, melspec, vocoder]"},
        {{"npu-compile", "g", "--stage", "pitch", "--phonemes", "1", "--frames", "1"}, ""},
        {{"npu-compile", "--model", "g", "--stage", "pitch", "--phonemes", "1"}, "--frames"},
        {{"timing", "--output", "o"}, "LABEL"},
        {{"timing", "a", "b", "--output", "o"}, "b"},
        {{"timing", "a", "--output", "o", "pitch"}, "pitch"},
        {{"timing", "a", "--output", "o", "++"}, "++"},
        {{"timing", "a", "--output", "o", "-V"}, "-V"},
        {{"timing", "a", "--output", "o", "--stem", "s"}, "--stem"},
        {{"pitch", "--score-lab", "s", "--timed-lab", "t", "--output", "o", "--seed", "4294967296"},
         "4294967296"},
        {{"pitch", "--score-lab", "s", "--timed-lab", "t", "--output", "o", "--seed", "-1"}, "--seed"},
        {{"pitch-study", "l", "--timed-lab", "t", "--trials", "18446744073709551616"},
         "18446744073709551616"},
        {{"pitch-study", "l", "--timed-lab", "t", "--jobs", "1", "--jobs", "1"}, "--jobs"},
        {{"vocode", "--melspec", "m", "--f0", "f", "--output", "o", "--start-frame", "1e3"}, "1e3"},
        {{"help", "bogus"}, "bogus"},
    };
    for (const Refused& c : cases) {
        const CommandLine got = parse(c.words);
        const EarlyExit* exit = std::get_if<EarlyExit>(&got);
        if (exit == nullptr) {
            ADD_FAILURE() << "accepted:" << joined(c.words);
            continue;
        }
        EXPECT_EQ(exit->status, 2) << joined(c.words);
        EXPECT_EQ(exit->out, "") << joined(c.words);
        EXPECT_TRUE(exit->err.starts_with("error: ")) << joined(c.words) << "\n" << exit->err;
        // The leading line break makes sure the usage starts a line of its own and is not part of
        // the error sentence.
        EXPECT_NE(exit->err.find("\nUsage: quillstone"), std::string::npos) << joined(c.words) << "\n"
                                                                            << exit->err;
        // The expected piece is looked for in the first line only. The text below it may name
        // options too, so a search through all of `err` could find `--stem` there although the
        // error never mentioned it. An empty message is found at position 0 and so checks nothing.
        const std::string first_line = exit->err.substr(0, exit->err.find('\n'));
        EXPECT_NE(first_line.find(c.message), std::string::npos) << joined(c.words) << "\n" << exit->err;
    }
}

// A version request is answered also behind a label, and it ends parsing without an Args record.
TEST(CommandLine, VersionOnlyOnTheRoot) {
    for (const Words& words : {Words{"-V"}, Words{"--version"}, Words{"x.lab", "-V"}}) {
        const CommandLine got = parse(words);
        ASSERT_TRUE(std::holds_alternative<EarlyExit>(got)) << joined(words);
        const EarlyExit& exit = std::get<EarlyExit>(got);
        EXPECT_EQ(exit.status, 0);
        EXPECT_EQ(exit.out, "quillstone 0.1.0-beta.3\n");
        EXPECT_EQ(exit.err, "");
    }
    // After a subcommand name `--version` is refused with status 2, even though the other words
    // make a complete `studio` command.
    const CommandLine refused = parse({"studio", "--stdio", "--project", "p", "--version"});
    ASSERT_TRUE(std::holds_alternative<EarlyExit>(refused));
    EXPECT_EQ(std::get<EarlyExit>(refused).status, 2);
}

// The help texts, value lists and defaults each command's help must show.
struct HelpExpectation {
    std::string command; // empty for the root
    std::vector<std::string> texts;
};

// Texts for the model options, kept once because the root and the subcommands that take a
// ModelArgs record must all show them. They are matched letter for letter, so a reworded option
// description has to be changed here too. The long provider text is one string joined from several
// literals.
const std::vector<std::string> kModelHelp = {
    "--model-dir",
    "[default: MODELS/MIRAL]",
    "Use this ONNX Runtime shared library instead of normal resolution",
    "-n,--threads N",
    "ONNX Runtime CPU workers per inference. `-n` matches ZEPHYRON's CLI [default: 1]",
    "ONNX execution provider. `OpenVINO`, `ROCm`, and `MIGraphX` providers use a provider-compatible runtime "
    "selected by `--ort-lib` or the runtime catalog [default: cpu] [possible values: cpu, cuda, rocm, "
    "migraph-x, "
    "openvino-cpu, openvino-gpu, openvino-npu, openvino-auto]",
    "--timing-provider TIMING_PROVIDER",
    "Override the execution provider for `t.bin` only",
    "--pitch-provider PITCH_PROVIDER",
    "Override the execution provider for `p.bin` only",
    "--melspec-provider MELSPEC_PROVIDER",
    "Override the execution provider for `s.bin` only",
    "--vocoder-provider VOCODER_PROVIDER",
    "Override the execution provider for `v.bin` only",
    "Directory where `OpenVINO` persists compiled model blobs between launches",
};

const std::vector<HelpExpectation>& help_expectations() {
    static const std::vector<HelpExpectation> expectations = [] {
        std::vector<HelpExpectation> all = {
            {"",
             {"Render and study Sinsy full-context labels through ZEPHYRON",
              "Emit human-readable or JSON Lines diagnostics to standard error [default: pretty] [possible "
              "values: "
              "pretty, json]",
              "Sinsy HTS full-context label file. Omit only when using a subcommand", "--output-dir PATH",
              "[default: output]", "Output basename; defaults to the input filename without its extension",
              "Preserve score-label timings and skip timing-model inference",
              "Vietnamese tone-bend strength in percent 0–100. Replaces the legacy `ZURID_VI_TONALW` "
              "environment "
              "variable (removed); 0 disables the pass [default: 0]",
              "Run `t.bin` only and write a timing label",
              "Run `p.bin` only from score and timing labels and write raw F0",
              "Run the balanced timing × randomness pitch experiment",
              "Run `v.bin` only from existing frame-major mel and F0 artifacts",
              "Compile one externally specialized static ONNX graph for the Intel NPU", "-V,--version"}},
            {"studio",
             {"--stdio", "SQLite `.velmora` project container shared with the GUI", "--log-format"}},
            {"timing",
             {"Run `t.bin` only and write a timing label", "Source score label", "Destination timed label"}},
            {"pitch",
             {"Original score label: supplies phone IDs, score F0, score durations, and ordinals",
              "Timed label: supplies only acoustic duration and frame alignment",
              "Destination raw little-endian float32 F0 track",
              "Inject this deterministic ONNX seed into `p.bin` random nodes"}},
            {"pitch-study",
             {"Explicit timing-treatment label, normally written by `quillstone timing`",
              "Directory for score/timed labels, all F0 tracks, TSV, and SVG [default: pitch-study]",
              "Replicates per timing × randomness condition [default: 16]",
              "First injected seed; matched timed/untimed seeded trials use the same seed [default: 1]",
              "Maximum concurrent `p.bin` workers. One is safe in the default memory envelope [default: 1]",
              "First PCM sample included in the SVG window",
              "First PCM sample excluded from the SVG window"}},
            {"vocode",
             {"Source headerless little-endian float32 mel file, 100 values per frame",
              "Source headerless little-endian float32 F0 file, one value per frame",
              "Destination mono 48 kHz PCM WAV", "First artifact frame to supply to `v.bin` [default: 0]",
              "Number of artifact frames to supply; defaults to all remaining frames"}},
            {"npu-compile",
             {"Statically specialized ONNX artifact to compile",
              "Stage contract supplied by the specialized artifact [possible values: timing, pitch, melspec, "
              "vocoder]",
              "Exact phoneme count in the phrase", "Exact 10 ms frame count in the phrase"}},
        };
        for (HelpExpectation& e : all) {
            // `studio` and `npu-compile` are left out: both refuse model options after their name,
            // as the refused table shows with `--model-dir` for the one and `--threads` for the
            // other.
            if (e.command.empty() || e.command == "timing" || e.command == "pitch" ||
                e.command == "pitch-study" || e.command == "vocode") {
                e.texts.insert(e.texts.end(), kModelHelp.begin(), kModelHelp.end());
            }
            e.texts.push_back("--log-format LOG_FORMAT");
        }
        return all;
    }();
    return expectations;
}

// Runs a help request and returns its text. Help is a successful exit: status 0 and nothing in
// `err`. If the words are not answered with an early exit, the failure is recorded and the empty
// result makes the caller's text searches fail too.
std::string help_output(const Words& words) {
    const CommandLine got = parse(words);
    const EarlyExit* exit = std::get_if<EarlyExit>(&got);
    if (exit == nullptr) {
        ADD_FAILURE() << "no help for" << joined(words);
        return {};
    }
    EXPECT_EQ(exit->status, 0) << joined(words);
    EXPECT_EQ(exit->err, "") << joined(words);
    return exit->out;
}

TEST(CommandLine, HelpShowsEveryTextOfItsCommand) {
    for (const HelpExpectation& e : help_expectations()) {
        // The different ways to ask for the same help: `--help`, `-h` and the bare word `help` for
        // the root, and `timing --help` or `help timing` for a subcommand. Every form is checked
        // against the full list, so they cannot drift apart.
        std::vector<Words> requests;
        if (e.command.empty()) {
            requests = {{"--help"}, {"-h"}, {"help"}};
        } else {
            requests = {{e.command, "--help"}, {"help", e.command}};
        }
        for (const Words& request : requests) {
            const std::string help = help_output(request);
            for (const std::string& text : e.texts) {
                EXPECT_NE(help.find(text), std::string::npos) << joined(request) << " lacks: " << text << "\n"
                                                              << help;
            }
        }
    }
}

TEST(CommandLine, HelpListsInDeclarationOrder) {
    const std::string root = help_output({"--help"});
    // Each name is searched from the place of the one before, so the list checks relative order
    // and lets any text stand in between. `--threads` is found inside `-n,--threads N`, while
    // `--provider` cannot match inside `--timing-provider`, where only one dash stands before the
    // word.
    const std::vector<std::string> order = {"--log-format",
                                            "--model-dir",
                                            "--ort-lib",
                                            "--threads",
                                            "--provider",
                                            "--timing-provider",
                                            "--pitch-provider",
                                            "--melspec-provider",
                                            "--vocoder-provider",
                                            "--openvino-cache-dir",
                                            "--output-dir",
                                            "--stem",
                                            "--skip-timing",
                                            "--vietnamese-tone-weight",
                                            "--help",
                                            "--version"};
    std::size_t at = 0;
    for (const std::string& name : order) {
        const std::size_t found = root.find(name, at);
        ASSERT_NE(found, std::string::npos) << name << " missing or out of order\n" << root;
        // The next search starts at this match and not behind it, which works because no listed
        // name begins with the name that follows it.
        at = found;
    }
    at = 0;
    // The line break and two spaces tie a match to the start of a list entry. The space after
    // `pitch` keeps that search from stopping at `pitch-study`, which would hide a missing or
    // misplaced `pitch` entry.
    for (const char* name : {"\n  studio", "\n  timing", "\n  pitch ", "\n  pitch-study", "\n  vocode",
                             "\n  npu-compile", "\n  help"}) {
        const std::size_t found = root.find(name, at);
        ASSERT_NE(found, std::string::npos) << name << " missing or out of order\n" << root;
        at = found;
    }
}

// --- Conversion of parse results ------------------------------------------

ParsedCommand full_root() {
    // The parse result of a root command with nothing given, built by hand so that conversion can
    // be tested without the parser. The value types matter: the thread count must be a
    // std::uint64_t and the paths std::filesystem::path, since a value stored under another type
    // is treated as absent. The label, the stem and the stage providers are left out because
    // conversion does without them.
    return ParsedCommand{.name = "quillstone",
                         .values = {{"log_format", LogFormat::Pretty},
                                    {"model_dir", std::filesystem::path("MODELS/MIRAL")},
                                    {"threads", std::uint64_t{1}},
                                    {"provider", InferenceProvider::Cpu},
                                    {"output_dir", std::filesystem::path("output")},
                                    {"skip_timing", false},
                                    {"vietnamese_tone_weight", 0.0f}},
                         .subcommand = {}};
}

void remove(ParsedCommand& command, std::string_view id) {
    std::erase_if(command.values, [&](const auto& entry) { return entry.first == id; });
}

// to_args() reports a gap in these values as an error and does not fill in a default of its own,
// so a parser that leaves one out is noticed here instead of running with a silent substitute.
TEST(Conversion, GuaranteedValuesThatAreMissingAreErrors) {
    ASSERT_TRUE(to_args(full_root()).has_value());
    EXPECT_TRUE(*to_args(full_root()) == default_args());
    for (const char* id : {"log_format", "output_dir", "skip_timing", "vietnamese_tone_weight", "model_dir",
                           "threads", "provider"}) {
        ParsedCommand root = full_root();
        remove(root, id);
        const std::expected<Args, std::string> args = to_args(root);
        ASSERT_FALSE(args.has_value()) << id;
        EXPECT_EQ(args.error(), std::string("the following required argument was not provided: ") + id);
    }
    // A value of another type than the identifier's counts as missing.
    ParsedCommand root = full_root();
    // Removed before the string is added, so that the wrongly typed "4" is the only `threads`
    // entry that conversion can find.
    remove(root, "threads");
    root.values.emplace_back("threads", std::string("4"));
    EXPECT_EQ(to_args(root).error(), "the following required argument was not provided: threads");
}

TEST(Conversion, SubcommandRecordsFollowTheSameRule) {
    // The study's own required values are present, but none of its model options. The root does
    // have them, which makes the first check below show that a subcommand does not fall back on
    // the root's model record.
    ParsedCommand study{.name = "pitch-study",
                        .values = {{"label", std::filesystem::path("l")},
                                   {"timed_lab", std::filesystem::path("t")},
                                   {"output_dir", std::filesystem::path("pitch-study")},
                                   {"trials", std::uint64_t{16}},
                                   {"seed_base", std::uint32_t{1}},
                                   {"jobs", std::uint64_t{1}}},
                        .subcommand = {}};
    ParsedCommand root = full_root();
    root.subcommand.push_back(study);
    // Without its model options the subcommand cannot convert.
    EXPECT_EQ(to_args(root).error(), "the following required argument was not provided: model_dir");

    // The values are copied out of a full root with their stored types, so the study becomes
    // convertible without writing the defaults again.
    const ParsedCommand model = full_root();
    for (const char* id : {"model_dir", "threads", "provider"}) {
        study.values.emplace_back(id, *model.find(id));
    }
    study.values.emplace_back("log_format", LogFormat::Json);
    // push_back() stored a copy, so the values added to `study` since then reach the root only
    // through this assignment.
    root.subcommand = {study};
    const std::expected<Args, std::string> args = to_args(root);
    ASSERT_TRUE(args.has_value()) << args.error();
    EXPECT_EQ(args->log_format, LogFormat::Json); // the value after the name wins
    ASSERT_TRUE(args->command.has_value());
    EXPECT_EQ(std::get<PitchStudyArgs>(*args->command).trials, 16u);

    // The model options are present by now, so the removed value is the only gap and the error
    // must name it.
    for (const char* id : {"trials", "seed_base", "jobs", "output_dir", "label"}) {
        ParsedCommand without = study;
        remove(without, id);
        root.subcommand = {without};
        EXPECT_EQ(to_args(root).error(),
                  std::string("the following required argument was not provided: ") + id);
    }
    // `project` is there but `stdio` is not. A missing flag is an error as well and is not read as
    // false, just as with `skip_timing` on the root.
    const ParsedCommand studio{
        .name = "studio", .values = {{"project", std::filesystem::path("p")}}, .subcommand = {}};
    root.subcommand = {studio};
    EXPECT_EQ(to_args(root).error(), "the following required argument was not provided: stdio");
}

TEST(Records, DebugNamesAndWrittenFormsInDeclarationOrder) {
    // Each provider has two names that are kept apart: the form typed on the command line and the
    // result of debug_name(). The latter is not the enumerator's spelling in every case:
    // OpenVinoCpu gives "OpenvinoCpu", with a small v.
    const std::vector<std::pair<InferenceProvider, std::pair<std::string_view, std::string_view>>> providers =
        {
            {InferenceProvider::Cpu, {"cpu", "Cpu"}},
            {InferenceProvider::Cuda, {"cuda", "Cuda"}},
            {InferenceProvider::Rocm, {"rocm", "Rocm"}},
            {InferenceProvider::MigraphX, {"migraph-x", "MigraphX"}},
            {InferenceProvider::OpenVinoCpu, {"openvino-cpu", "OpenvinoCpu"}},
            {InferenceProvider::OpenVinoGpu, {"openvino-gpu", "OpenvinoGpu"}},
            {InferenceProvider::OpenVinoNpu, {"openvino-npu", "OpenvinoNpu"}},
            {InferenceProvider::OpenVinoAuto, {"openvino-auto", "OpenvinoAuto"}},
        };
    for (const auto& [value, names] : providers) {
        EXPECT_EQ(written_form(value), names.first);
        EXPECT_EQ(debug_name(value), names.second);
        // Closes the circle: the form that written_form() gives must be read back as the same
        // enumerator.
        const CommandLine got = parse({"--provider", std::string(names.first)});
        ASSERT_TRUE(std::holds_alternative<Args>(got)) << names.first;
        EXPECT_EQ(std::get<Args>(got).render.model.provider, value);
    }
    EXPECT_EQ(debug_name(LogFormat::Pretty), "Pretty");
    EXPECT_EQ(debug_name(LogFormat::Json), "Json");
    EXPECT_EQ(written_form(NpuStageArg::Vocoder), "vocoder");
    // Fixes the numeric value, not only the name: melspec is third in the help's list of stages,
    // so counting from zero it is 2. Inserting a stage before it would fail here.
    EXPECT_EQ(static_cast<int>(NpuStageArg::Melspec), 2);
    // Pins the number and order of the command alternatives. Index 3 is the fourth, so moving or
    // inserting an alternative before PitchStudyArgs fails the test even where each command still
    // parses.
    EXPECT_EQ(std::variant_size_v<Command>, 6u);
    EXPECT_TRUE((std::is_same_v<std::variant_alternative_t<3, Command>, PitchStudyArgs>));
}

} // namespace
} // namespace engine::cli
