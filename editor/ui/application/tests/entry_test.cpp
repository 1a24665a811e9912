// The editor program's entry, run for real: the informational options, the
// command line's notices, the start failure without a display, the
// diagnostics report, and when logging and settings are touched.
#include "editor/ui/application/command_line.h"

#include "editor/test_support/editor_run.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

namespace {

using test_support::RunOptions;
using test_support::RunResult;

// The byte 0xff never occurs in valid UTF-8, so this argument cannot be read as text. The hex
// escape stops at the dot because a dot is no hex digit. Rows that use it expect no notice about
// it and no change of status.
const std::string kNotUtf8Project = "\xff.velmora";
const std::string kVersionLine = "velmora 0.1.0-beta.3\n";
const std::string kNoDisplay = "Error: no display: neither X11 (DISPLAY) nor "
                               "Wayland (WAYLAND_DISPLAY) is reachable";
// Ends at the opening parenthesis because what follows is the reason for the failure, which is not
// compared. The table test therefore matches this line as a prefix wherever it stands, and any
// other line but the last in full.
const std::string kFallbackStart = "velmora: the Vulkan renderer failed to start (";

// A run without a display (so that no window can open), its files in `root`.
RunOptions headless(const std::filesystem::path& root, std::vector<std::string> extra = {}) {
    RunOptions options;
    options.extra_env = test_support::portable_env(root);
    // libwayland complains without a runtime folder, even with no display named.
    options.extra_env.insert(options.extra_env.end(), {"DISPLAY=", "WAYLAND_DISPLAY=", "VELMORA_LOG=off",
                                                       "XDG_RUNTIME_DIR=" + root.string()});
    // The caller's entries go in after the fixed ones, so a test can add variables such as
    // ASAN_OPTIONS without repeating the headless set.
    options.extra_env.insert(options.extra_env.end(), extra.begin(), extra.end());
    return options;
}

// Each row starts the real program in a folder of its own and compares exit status, standard
// output and the lines of standard error. For example, `--renderer=metal --renderer=vulkan` must
// give three lines: the notice about `metal`, the failed Vulkan start and the missing display. A
// bad option value is thus only a notice, and the run goes on to status 1 for want of a display.
TEST(Entry, ArgumentTable) {
    struct Case {
        // When set, the program is started under this name instead of its path. The rows with
        // `--help` and `-V` here expect the usage and the version, so the informational options
        // also count in the first element of argv.
        std::string argv0; // empty: the program's path
        std::vector<std::string> args;
        std::string out;              // exact
        // The number of lines must match too, so an empty list means that nothing at all may be
        // written to standard error.
        std::vector<std::string> err; // lines in order; the last may be a prefix
        int status;
    };
    // Taken from the same function the program links, so the rows check that the usage text is
    // printed whole and alone, not how it is worded.
    const std::string usage = editor::ui::usage_text();
    // Help wins over version even when it comes second, as in `-V --help`. Matching is exact:
    // `--HELP`, `-v` and `--version=1` are passed over without a notice and the normal start
    // follows. The rows that choose OpenGL expect no fallback line, since that line reports a
    // Vulkan start that failed.
    const Case cases[] = {
        {"", {"--help"}, usage, {}, 0},
        {"", {"-h"}, usage, {}, 0},
        {"", {"-V", "--help"}, usage, {}, 0},
        {"", {"--version"}, kVersionLine, {}, 0},
        {"", {"-V", kNotUtf8Project, "--renderer=\xff"}, kVersionLine, {}, 0},
        {"--help", {}, usage, {}, 0},
        {"-V", {"x.velmora"}, kVersionLine, {}, 0},
        {"", {"--HELP", "-v", "--version=1"}, "", {kFallbackStart, kNoDisplay}, 1},
        {"", {}, "", {kFallbackStart, kNoDisplay}, 1}, // the default settings ask for Vulkan
        {"", {"--renderer=opengl"}, "", {kNoDisplay}, 1},
        {"", {kNotUtf8Project, "--debug-capture-screen=\xff.png"}, "", {kFallbackStart, kNoDisplay}, 1},
        {"",
         {"--renderer=metal", "--renderer=vulkan"},
         "",
         {"velmora: unsupported renderer `metal`; use opengl or vulkan", kFallbackStart, kNoDisplay},
         1},
        {"",
         {"--renderer="},
         "",
         {"velmora: unsupported renderer ``; use opengl or vulkan", kFallbackStart, kNoDisplay},
         1},
        {"",
         {"--renderer=Vulkan"},
         "",
         {"velmora: unsupported renderer `Vulkan`; use opengl or vulkan", kFallbackStart, kNoDisplay},
         1},
        {"", {"--renderer=vulkan", "song.velmora"}, "", {kFallbackStart, kNoDisplay}, 1},
        {"",
         {"--debug-capture-mode=", "--debug-capture-mode=plan"},
         "",
         {"velmora: unsupported capture mode ``; use plan, timing, or pitch", kFallbackStart, kNoDisplay},
         1},
        {"",
         {"--debug-capture-mode=Pitch", "--renderer=opengl"},
         "",
         {"velmora: unsupported capture mode `Pitch`; use plan, timing, or pitch", kNoDisplay},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.argv0) + " " + testing::PrintToString(c.args));
        // A new folder for every row keeps the settings and logs of one run from changing what the
        // next one prints.
        test_support::TempDir root;
        const RunResult result = c.argv0.empty()
                                     ? test_support::run_velmora(c.args, headless(root.path()))
                                     : test_support::run_velmora_as(c.argv0, c.args, headless(root.path()));
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.out, c.out);
        std::vector<std::string> lines;
        std::size_t from = 0;
        // Cuts the text at each line break, with `from` left just past the last one found. For
        // "a\nb\n" it collects "a" and "b" and ends with `from` at 4, the size of the text. Text
        // after the last break would not be collected, which is why `from` is compared with the
        // size next.
        for (std::size_t at; (at = result.err.find('\n', from)) != std::string::npos; from = at + 1) {
            lines.push_back(result.err.substr(from, at - from));
        }
        EXPECT_EQ(from, result.err.size()) << "standard error ends with a line break";
        // Must stop the test on a mismatch, because the loop below uses one index for both lists.
        ASSERT_EQ(lines.size(), c.err.size()) << result.err;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i + 1 == lines.size() || c.err[i] == kFallbackStart) {
                EXPECT_TRUE(lines[i].starts_with(c.err[i])) << lines[i];
            } else {
                EXPECT_EQ(lines[i], c.err[i]);
            }
        }
    }
}

// Logging starts before the arguments are read; the settings only after help
// and version. strace shows every file the program opens or looks at.
TEST(Entry, HelpCreatesTheLogFileAndNeverOpensTheSettings) {
    ASSERT_TRUE(test_support::require_tool("strace"));
    struct Case {
        std::vector<std::string> args;
        bool opens_settings;
    };
    const Case cases[] = {{{"--help"}, false}, {{"-V"}, false}, {{"--diagnostics"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        test_support::TempDir root;
        const auto trace = root / "trace.txt";
        // `-f` follows threads and child processes as well, `%file` keeps only the system calls
        // that take a file name, and `-o` sends the trace to a file so that it does not mix with
        // the program's own standard error.
        std::vector<std::string> argv = {
            "strace", "-f", "-e", "trace=%file", "-o", trace.string(), test_support::velmora_program()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        // LeakSanitizer cannot run under ptrace.
        const RunResult result =
            test_support::run(argv, headless(root.path(), {"ASAN_OPTIONS=detect_leaks=0"}));
        ASSERT_EQ(result.status, 0) << result.err;
        const std::string opened = test_support::read_file(trace);
        // Only the start of the log's name is fixed here. The search below puts a quote before it,
        // as strace prints paths in quotes, so the path must match from its first character.
        const std::string logs = (root / "diagnostics" / "logs" / "velmora-").string();
        EXPECT_NE(opened.find("\"" + logs), std::string::npos) << opened;
        EXPECT_NE(opened.find("O_CREAT"), std::string::npos);
        // A plain search for the file name also finds a lookup that failed. That matters because
        // the new folder need not hold a settings file for the program to have looked for one.
        EXPECT_EQ(opened.find("settings.ron") != std::string::npos, c.opens_settings);
        std::size_t log_files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(root / "diagnostics" / "logs")) {
            log_files += entry.path().filename().string().ends_with(".log.zst") ? 1 : 0;
        }
        // One run leaves exactly one compressed log, even when it only prints help or the version.
        EXPECT_EQ(log_files, 1u);
    }
}

TEST(Entry, LoggingFailureIsANoticeAndTheProgramGoesOn) {
    test_support::TempDir root;
    // A regular file under the folder's name makes creating the log folder below it fail, whatever
    // rights the user running the tests has.
    test_support::write_file(root / "diagnostics", "a file where the folder should be");
    const RunResult result = test_support::run_velmora({"--version"}, headless(root.path()));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, kVersionLine);
    EXPECT_TRUE(result.err.starts_with("velmora: initialize diagnostic logging failed: "
                                       "create diagnostic log directory "))
        << result.err;
    // A single line break shows that the failure is told once, on one line, with nothing after it.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1);
}

// The report parses as JSON with its 25 keys in order, and names the
// renderer after the command line's override.
TEST(Entry, DiagnosticsReportSeesTheRendererOverride) {
    struct Case {
        std::vector<std::string> args;
        std::string renderer;
    };
    // The last row names two renderers and expects the first, OpenGL, so a later `--renderer` does
    // not replace an earlier valid one. The position of `--diagnostics` among the arguments makes
    // no difference.
    const Case cases[] = {
        {{"--diagnostics"}, "Vulkan"}, // the default settings' renderer
        {{"--diagnostics", "--renderer=opengl"}, "OpenGL 3.2 core (OpenGL)"},
        {{"--diagnostics", "--renderer=vulkan"}, "Vulkan"},
        {{"--renderer=opengl", "--diagnostics", "--renderer=vulkan"}, "OpenGL 3.2 core (OpenGL)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        test_support::TempDir root;
        const RunResult result = test_support::run_velmora(c.args, headless(root.path()));
        ASSERT_EQ(result.status, 0) << result.err;
        // The hook makes the parser return a list of pairs, so the order of the keys, and a key
        // given twice, would show in the output; a dictionary would hide a repeated key. The
        // script prints three lines: all keys, the renderer, and six chosen values, the last of
        // them `portable_mode`.
        const RunResult parsed =
            test_support::run_python("import json, sys\n"
                                     "pairs = json.loads(sys.stdin.read(), object_pairs_hook=lambda p: p)\n"
                                     "print(' '.join(k for k, _ in pairs))\n"
                                     "print(dict(pairs)['renderer'])\n"
                                     "print(json.dumps([dict(pairs)[k] for k in ('runtime_version', "
                                     "'runtime_library', 'model_id', "
                                     "'model_version', 'model_path', 'portable_mode')]))\n",
                                     {}, RunOptions{.input = result.out});
        ASSERT_EQ(parsed.status, 0) << parsed.err << result.out;
        EXPECT_EQ(parsed.out, "app_version required_engine_version os arch renderer present_mode "
                              "maximum_frame_latency "
                              "cpu_workers inference_providers portable_mode executable_dir "
                              "models_directory runtime_directory "
                              "active_runtime audio_host audio_device runtime_version "
                              "runtime_library model_id model_version "
                              "model_path project_schema diagnostic_collection telemetry updater\n" +
                                  c.renderer + "\n[null, null, null, null, null, true]\n");
    }
}

} // namespace
