// The built `quillstone` program run as a child: exit statuses, standard
// output and error, the start-up and failure events on standard error and in
// the compressed log file, and no log file for argument errors, help or
// version. The data directory is a scratch folder (VELMORA_PORTABLE_DIR).
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using test_support::RunResult;
using Words = std::vector<std::string>;

// The name contains a slash, so the child is started from the build tree and no other `quillstone`
// on the search path can take its place.
const std::string kBinary = std::string(VELMORA_BINARY_DIR) + "/bin/quillstone";

// GoogleTest makes a new fixture object for each test, so each test has its own `scratch_`. The
// fixture itself does not create `data_dir()`. That is why tests can take its existence after a
// run as the sign that the child began to log.
class QuillstoneProcess : public testing::Test {
protected:
    fs::path data_dir() const { return scratch_ / "data"; }
    fs::path log_dir() const { return data_dir() / "diagnostics" / "logs"; }

    // Relative names such as `a.lab` resolve in the scratch folder, where no such file exists
    // unless a test writes one. Commands that parse correctly therefore fail on their first
    // missing input, close to the start-up event.
    test_support::RunOptions options() const {
        return {.input = {},
                .extra_env = {"VELMORA_PORTABLE_DIR=" + data_dir().string(), "VELMORA_LOG="},
                .working_dir = scratch_.path().string()};
    }

    // The program path goes first as argv[0], followed by the words in their given order. An empty
    // list is valid and starts the program with no arguments.
    RunResult run(const Words& words) const {
        Words argv = {kBinary};
        argv.insert(argv.end(), words.begin(), words.end());
        return test_support::run(argv, options());
    }

    std::vector<fs::path> log_files() const {
        std::vector<fs::path> files;
        // `directory_iterator` throws on a folder that does not exist, so a run that logged
        // nothing has to give an empty list here. The iteration order is unspecified, so callers
        // check the size before they use an index.
        if (fs::exists(log_dir())) {
            for (const auto& entry : fs::directory_iterator(log_dir())) {
                files.push_back(entry.path());
            }
        }
        return files;
    }

    test_support::TempDir scratch_{"quillstone-cli"};
};

// "quillstone-2026-12-12_18-09-49.log.zst"
bool matches_log_name(const std::string& name) {
    // Each `d` stands for one digit and every other character for itself. This works because the
    // fixed parts, `quillstone-` and `.log.zst`, contain no `d`. Only digits are checked, not
    // ranges, so a month of 99 would match.
    const std::string pattern = "quillstone-dddd-dd-dd_dd-dd-dd.log.zst";
    // Equal lengths keep `pattern[i]` in bounds in the loop below and rule out extra text at
    // either end.
    if (name.size() != pattern.size()) {
        return false;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        // The whole conditional is true on a mismatch. For `2` against `d`, `digit` is true, so
        // the result is false and the loop goes on; `x` against `d` gives true and ends it.
        if (pattern[i] == 'd' ? !digit : name[i] != pattern[i]) {
            return false;
        }
    }
    return true;
}

// The brackets keep empty words visible in failure messages: `--output-dir` with an empty value
// becomes ` [--output-dir] []`.
std::string joined_words(const Words& words) {
    std::string text;
    for (const std::string& word : words) {
        text += " [" + word + "]";
    }
    return text;
}

TEST_F(QuillstoneProcess, ArgumentErrorsPrintMessageAndUsageAndLogNothing) {
    // Some values sit just past a limit: 4294967296 is 2^32, one more than 32 unsigned bits hold,
    // and in `\xc3\x28` the first byte opens a two-byte UTF-8 sequence that the second does not
    // continue. Others are valid words in the wrong place, such as `-V` after `timing` or
    // `--project` without `--stdio`.
    const std::vector<Words> cases = {
        {"--bogus"},
        {"--threads", "0"},
        {"-n", "-3"},
        {"--trials", "0x10"},
        {"--vietnamese-tone-weight", "-5"},
        {"--provider", "CUDA"},
        {"--skip-timing=true"},
        {"--output-dir", ""},
        {"--stem", "\xc3\x28"},
        {"--log-format", "json", "--log-format", "json"},
        {"studio", "--project", "p.velmora"},
        {"studio", "--stdio", "--project", "p.velmora", "--threads", "2"},
        {"timing", "a.lab", "--output", "o.lab", "-V"},
        {"npu-compile", "--model", "g", "--stage", "NPU", "--phonemes", "1", "--frames", "1"},
        {"pitch", "--score-lab", "s", "--timed-lab", "t", "--output", "o", "--seed", "4294967296"},
        {"help", "render"},
    };
    for (const Words& words : cases) {
        const RunResult r = run(words);
        // Status 2 is kept for argument errors. A command that parsed and then failed ends with 1,
        // as the later tests expect.
        EXPECT_EQ(r.status, 2) << joined_words(words) << "\n" << r.err;
        EXPECT_EQ(r.out, "") << joined_words(words);
        EXPECT_TRUE(r.err.starts_with("error: ")) << joined_words(words) << "\n" << r.err;
        EXPECT_NE(r.err.find("Usage: quillstone"), std::string::npos) << joined_words(words) << "\n" << r.err;
        // All cases share one scratch folder, so once a case creates the data directory, the cases
        // after it fail here too. The first one reported is the cause.
        EXPECT_FALSE(fs::exists(data_dir())) << joined_words(words);
    }
}

TEST_F(QuillstoneProcess, HelpAndVersionGoToStandardOutputWithoutLogging) {
    const RunResult version = run({"-V"});
    EXPECT_EQ(version.status, 0);
    // The version is written out here and again in both start-up event tests, so a new version
    // number has to be changed in all of them.
    EXPECT_EQ(version.out, "quillstone 0.1.0-beta.3\n");
    EXPECT_EQ(version.err, "");

    const std::vector<std::pair<Words, std::string>> helps = {
        {{"--help"}, "Render and study Sinsy full-context labels through ZEPHYRON"},
        {{"help"}, "Sinsy HTS full-context label file. Omit only when using a subcommand"},
        {{"help", "pitch"}, "Inject this deterministic ONNX seed into `p.bin` random nodes"},
        {{"vocode", "-h"}, "Number of artifact frames to supply; defaults to all remaining frames"},
        {{"npu-compile", "--help"}, "[possible values: timing, pitch, melspec, vocoder]"},
    };
    for (const auto& [words, text] : helps) {
        const RunResult r = run(words);
        EXPECT_EQ(r.status, 0) << joined_words(words);
        EXPECT_EQ(r.err, "") << joined_words(words);
        EXPECT_NE(r.out.find(text), std::string::npos) << joined_words(words) << "\n" << r.out;
    }
    // One check covers the version run and all the help runs, since nothing in between removes the
    // folder.
    EXPECT_FALSE(fs::exists(data_dir()));
}

// Each JSON line of the child's standard error read by Python's json module,
// with the child's pid as Python saw it.
constexpr const char* kJsonLines = R"(
import json, subprocess, sys
child = subprocess.Popen(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
out, err = child.communicate()
lines = []
for raw in err.decode('utf-8').splitlines():
    if raw.startswith('Error: ') or raw.startswith('    ') or raw == '' or raw == 'Caused by:':
        continue
    obj = json.loads(raw)
    lines.append({'keys': list(obj), 'level': obj['level'], 'target': obj['target'],
                  'field_names': list(obj['fields']), 'fields': obj['fields']})
print(json.dumps({'pid': child.pid, 'status': child.returncode, 'stdout': out.decode('utf-8'),
                  'stderr': err.decode('utf-8'), 'lines': lines}))
)";

// The option may stand before or after the subcommand name. In the third case both places are used
// and the later `json` wins over `pretty`, whereas giving it twice before any subcommand is an
// argument error in the first test.
TEST_F(QuillstoneProcess, JsonLinesBeforeOrAfterTheSubcommandName) {
    const std::vector<Words> cases = {
        {"--log-format", "json", "timing", "a.lab", "--output", "o.lab"},
        {"timing", "a.lab", "--output", "o.lab", "--log-format", "json"},
        {"--log-format=pretty", "timing", "a.lab", "--output", "o.lab", "--log-format=json"},
    };
    for (const Words& words : cases) {
        Words args = {kBinary};
        args.insert(args.end(), words.begin(), words.end());
        const RunResult r = test_support::run_python(kJsonLines, args, options());
        // This is Python's own status; the child's is in the report. The script skips the plain
        // error report and parses all other lines, so a stray line that is not JSON raises an
        // exception in Python and stops the test here.
        ASSERT_EQ(r.status, 0) << r.err;
        const nlohmann::json report = nlohmann::json::parse(r.out);
        EXPECT_EQ(report["status"], 1) << joined_words(words);
        EXPECT_EQ(report["stdout"], "") << joined_words(words);
        const nlohmann::json& lines = report["lines"];
        ASSERT_EQ(lines.size(), 2u) << report["stderr"];

        const nlohmann::json& startup = lines[0];
        // Key order is compared through lists made in Python, whose dicts keep insertion order.
        // `nlohmann::json` sorts object keys, so the order could not be read from the parsed
        // report itself.
        EXPECT_EQ(startup["keys"], nlohmann::json({"timestamp", "level", "fields", "target"}));
        EXPECT_EQ(startup["level"], "INFO");
        EXPECT_EQ(startup["target"], "quillstone");
        EXPECT_EQ(startup["field_names"], nlohmann::json({"message", "version", "process_id", "log_format"}));
        EXPECT_EQ(startup["fields"]["message"], "CLI startup");
        EXPECT_EQ(startup["fields"]["version"], "0.1.0-beta.3");
        EXPECT_EQ(startup["fields"]["process_id"], report["pid"]);
        EXPECT_EQ(startup["fields"]["log_format"], "Json");

        const nlohmann::json& failed = lines[1];
        EXPECT_EQ(failed["level"], "ERROR");
        EXPECT_EQ(failed["field_names"], nlohmann::json({"message", "error"}));
        EXPECT_EQ(failed["fields"]["message"], "CLI command failed");
        const std::string error = failed["fields"]["error"];
        EXPECT_TRUE(error.starts_with("parse score label a.lab\n\nCaused by:")) << error;
        const std::string stderr_text = report["stderr"];
        // The error text has line breaks of its own. JSON escapes them, which keeps the event on
        // one line, and parsing restores them, so the field can be compared directly with the
        // plain report at the end.
        EXPECT_TRUE(stderr_text.ends_with("Error: " + error + "\n")) << stderr_text;
    }
}

TEST_F(QuillstoneProcess, NoLabelFailsAfterLoggingStartupToTheLogFile) {
    if (!test_support::require_tool("zstd")) {
        return;
    }
    // No words at all still pass argument parsing. Logging starts first and the command then
    // fails, hence status 1 and a log file.
    const RunResult r = run({});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    const std::string printed = "Error: a label is required unless a subcommand is used\n";
    EXPECT_TRUE(r.err.ends_with(printed)) << r.err;
    // The text form on standard error: the start-up line with debug-form format.
    EXPECT_NE(r.err.find(" INFO CLI startup version=\"0.1.0-beta.3\" process_id="), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(" log_format=Pretty\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ERROR CLI command failed error=a label is required unless a subcommand is used\n"),
              std::string::npos)
        << r.err;

    const std::vector<fs::path> files = log_files();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    // The name carries the time of the run down to the second, which the test cannot know, so only
    // its shape is checked.
    EXPECT_TRUE(matches_log_name(name)) << name;

    const RunResult unpacked = test_support::run({"zstd", "-dc", files[0].string()});
    // `zstd` fails on a truncated frame, so status 0 also shows that the child finished the
    // compressed stream before it exited.
    ASSERT_EQ(unpacked.status, 0) << unpacked.err;
    std::vector<nlohmann::json> lines;
    std::size_t start = 0;
    // Each pass takes one line and moves `start` past its newline. For `a\nb\n` the newlines are
    // at 1 and 3, so `start` goes 0, 2, 4 and stops at the size.
    while (start < unpacked.out.size()) {
        const std::size_t end = unpacked.out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "unterminated line";
        lines.push_back(nlohmann::json::parse(unpacked.out.substr(start, end - start)));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << unpacked.out;
    // Lines in the file have no `timestamp` key, unlike the JSON lines on standard error.
    EXPECT_FALSE(lines[0].contains("timestamp"));
    EXPECT_EQ(lines[0]["fields"]["message"], "CLI startup");
    // The file holds JSON even when standard error uses the text form; the field reports the
    // format chosen for standard error.
    EXPECT_EQ(lines[0]["fields"]["log_format"], "Pretty");
    EXPECT_EQ(lines[1]["level"], "ERROR");
    EXPECT_EQ(lines[1]["fields"]["message"], "CLI command failed");
    EXPECT_EQ("Error: " + lines[1]["fields"]["error"].get<std::string>() + "\n", printed);
}

// Status 1 with the expected message shows that the words passed parsing and reached the right
// command. `npu-compile` is the exception among the causes: it stops for lack of native support,
// not because of the missing model `g`.
TEST_F(QuillstoneProcess, EveryCommandReachesItsRunner) {
    // Each runner's first step fails on the missing inputs of the scratch
    // folder; paths are shown with U+FFFD for bytes that are not UTF-8.
    const std::vector<std::pair<Words, std::string>> cases = {
        {{"song.lab"}, "parse label song.lab\n"},
        {{"songs/\xff\xfe take.lab", "--output-dir", "out\x80"},
         "parse label songs/\xef\xbf\xbd\xef\xbf\xbd take.lab\n"},
        {{"timing", "a.lab", "--output", "o.lab"}, "parse score label a.lab\n"},
        {{"pitch", "--score-lab", "s", "--timed-lab", "t", "--output", "o"}, "parse score label s\n"},
        {{"pitch-study", "l", "--timed-lab", "t"}, "parse score label l\n"},
        {{"vocode", "--melspec", "m", "--f0", "f", "--output", "o"}, "read mel-spectrogram m\n"},
        {{"npu-compile", "--model", "g", "--stage", "pitch", "--phonemes", "1", "--frames", "1"},
         "this binary was built without native NPU support; rebuild with `--features npu-native`\n"},
    };
    for (const auto& [words, error] : cases) {
        const RunResult r = run(words);
        EXPECT_EQ(r.status, 1) << joined_words(words);
        EXPECT_EQ(r.out, "") << joined_words(words);
        // The leading newline requires the report to start a line of its own after the log lines,
        // and the newline at the end of each expected text fixes where its first line stops.
        EXPECT_NE(r.err.find("\nError: " + error), std::string::npos) << joined_words(words) << "\n" << r.err;
    }
}

TEST_F(QuillstoneProcess, LoggingThatCannotStartEndsBeforeTheCommand) {
    // A regular file where the data directory should be makes it impossible to create the log
    // folder beneath it.
    test_support::write_file(data_dir(), "not a folder");
    const RunResult r = run({"timing", "a.lab", "--output", "o.lab"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The report has to be the very first text on standard error, so no event may come before it.
    EXPECT_TRUE(r.err.starts_with("Error: create diagnostic log directory " + log_dir().string())) << r.err;
    EXPECT_NE(r.err.find("\n\nCaused by:\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("CLI startup"), std::string::npos) << r.err;
    // The label is missing too. If the command ran in spite of the logging failure, its parse
    // error would show up here.
    EXPECT_EQ(r.err.find("parse score label"), std::string::npos) << r.err;
}

} // namespace
