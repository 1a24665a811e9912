// Process logging as installed in a real process. Logging is installed once
// per process, so each case runs this test program again as a child (the
// environment variable kChildVariable names the scenario) and checks what the
// child wrote: its log file through the zstd tool and python3's json module,
// its standard error and standard output.
#include "logging/filter.h"
#include "logging/process_logging.h"

#include "base/atomic_file.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <thread>

namespace logging {
namespace {

namespace fs = std::filesystem;
using test_support::run;
using test_support::RunOptions;
using test_support::RunResult;
using test_support::TempDir;
using test_support::this_program;
using test_support::write_file;
using test_support::zstd_decompress;

constexpr const char* kChildVariable = "VELMORA_LOGGING_TEST_CHILD";
constexpr int kFloodThreads = 2;
constexpr int kFloodEventsPerThread = 1500;

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// --- Child side -----------------------------------------------------------

// What a set-up came to: "installed", or the error's messages, outermost
// first, separated by " | ".
std::string outcome_text(const std::expected<fs::path, InitError>& outcome) {
    if (outcome) {
        return "installed";
    }
    std::string text;
    for (const std::string& message : outcome.error().messages()) {
        text += (text.empty() ? "" : " | ") + message;
    }
    return text;
}

int child_flood() {
    const std::string id = env_or_empty("VELMORA_LOGGING_TEST_ID");
    // Both children set up logging at the same agreed moment (milliseconds
    // since the epoch), whatever their own start-up took.
    const std::chrono::system_clock::time_point start_at(
        std::chrono::milliseconds(std::stoll(env_or_empty("VELMORA_LOGGING_TEST_START_AT"))));
    std::this_thread::sleep_until(start_at);
    auto path = init_process_logging("quillstone", env_or_empty("VELMORA_LOGGING_TEST_DIR"), true);
    if (!path) {
        std::printf("%s\n", outcome_text(path).c_str());
        return 1;
    }
    std::printf("%s\n", path->c_str());
    std::vector<std::thread> threads;
    for (int t = 0; t < kFloodThreads; ++t) {
        threads.emplace_back([t, &id] {
            for (int seq = 0; seq < kFloodEventsPerThread; ++seq) {
                // Lines of varying length, with symbols to strip and other
                // non-ASCII text to keep.
                const std::string message =
                    fmt::format("event {} {} \u2713 na\u00efve", seq, std::string(seq % 300, 'x'));
                emit(Level::Info, "quillstone::flood", message,
                     {{"child", std::stoi(id)}, {"thread", t}, {"seq", seq}, {"ratio", seq / 7.0}});
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return 0;
}

int child_text() {
    if (!init_process_logging("velmora", env_or_empty("VELMORA_LOGGING_TEST_DIR"), false)) {
        return 1;
    }
    emit(Level::Info, "quillstone::studio", "ready", {{"count", 3}});
    {
        SpanGuard studio(Level::Info, "quillstone::studio", "studio");
        SpanGuard request(Level::Info, "quillstone::studio", "request", {{"job", 7}});
        SpanGuard hidden(Level::Debug, "quillstone::studio", "hidden"); // filtered out: not entered
        emit(Level::Warn, "quillstone::studio", "\u2713 done \u2192", {{"count", 3}});
    }
    emit(Level::Info, "velmora", "after spans");
    emit(Level::Debug, "velmora", "dropped");
    return 0;
}

int child_filter() {
    if (!init_process_logging("quillstone", env_or_empty("VELMORA_LOGGING_TEST_DIR"), true)) {
        return 1;
    }
    for (const char* target :
         {"velmora", "velmora::ui", "quillstone", "quillstone::studio", "onnxruntime", "other"}) {
        for (Level level : {Level::Trace, Level::Debug, Level::Info, Level::Warn, Level::Error}) {
            emit(level, target, "probe");
        }
    }
    return 0;
}

// A file put in place whose folder then fails its flush (the test injects
// the failure): the write stands, and the warning must get through the
// default filter.
int child_unflushed() {
    const fs::path dir = env_or_empty("VELMORA_LOGGING_TEST_DIR");
    if (!init_process_logging("quillstone", dir, true)) {
        return 1;
    }
    return base::write_file_atomically(dir / "written", "new") ? 0 : 3;
}

int child_failures() {
    // The data directory lies below a regular file: the log directory cannot be made.
    auto failed = init_process_logging("quillstone", env_or_empty("VELMORA_LOGGING_TEST_BAD_DIR"), false);
    std::printf("first: %s\n", outcome_text(failed).c_str());
    emit(Level::Error, "quillstone", "nobody hears this");
    auto second = init_process_logging("quillstone", env_or_empty("VELMORA_LOGGING_TEST_DIR"), false);
    std::printf("second: %s\n", outcome_text(second).c_str());
    auto third = init_process_logging("quillstone", env_or_empty("VELMORA_LOGGING_TEST_DIR"), false);
    std::printf("third: %s\n", outcome_text(third).c_str());
    return 0;
}

// Runs before the test framework starts: a child runs its scenario and exits.
const int kChildScenario = [] {
    const std::string scenario = env_or_empty(kChildVariable);
    if (scenario.empty()) {
        return 0;
    }
    int status = 2;
    if (scenario == "flood") {
        status = child_flood();
    } else if (scenario == "text") {
        status = child_text();
    } else if (scenario == "filter") {
        status = child_filter();
    } else if (scenario == "failures") {
        status = child_failures();
    } else if (scenario == "unflushed") {
        status = child_unflushed();
    }
    std::fflush(nullptr);
    std::_Exit(status);
}();

// --- Parent side ----------------------------------------------------------

// `text` with every ASCII digit replaced by '9'.
std::string digits_masked(std::string text) {
    for (char& c : text) {
        if (c >= '0' && c <= '9') {
            c = '9';
        }
    }
    return text;
}

// `lines` with each line's leading event timestamp replaced by "<time>"; a
// line that does not start with one is left as it is.
std::string timestamps_masked(const std::string& lines) {
    const std::string shape = "9999-99-99T99:99:99.999999Z";
    std::string out;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (digits_masked(line.substr(0, shape.size())) == shape) {
            line.replace(0, shape.size(), "<time>");
        }
        out += line + "\n";
    }
    return out;
}

// Runs this test program as a child with `extra_env` added to its environment.
RunResult run_child(std::vector<std::string> argv, std::vector<std::string> extra_env) {
    RunOptions options;
    options.extra_env = std::move(extra_env);
    return run(argv, options);
}

std::vector<fs::path> log_files(const fs::path& data_dir) {
    std::vector<fs::path> files;
    const fs::path dir = data_dir / "diagnostics" / "logs";
    if (fs::is_directory(dir)) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            files.push_back(entry.path());
        }
    }
    return files;
}

// Checks JSON Lines with python3's json module: every line whole, valid JSON
// with exactly `keys` in order, each flood event of `children` present once
// with its message intact. Prints a one-line summary.
const char* kValidator = R"PY(
import json, sys
path, keys, children, threads, per = sys.argv[1], sys.argv[2].split(','), sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
children = [int(c) for c in children.split(',')]
data = open(path, 'rb').read()
assert data.endswith(b'\n'), 'last line is not whole'
lines = data.split(b'\n')[:-1]
seen, bad_keys, bad_text, duplicates = set(), 0, 0, 0
for raw in lines:
    obj = json.loads(raw.decode('utf-8'))
    if list(obj.keys()) != keys or obj['level'] != 'INFO' or obj['target'] != 'quillstone::flood':
        bad_keys += 1
        continue
    f = obj['fields']
    if list(f.keys()) != ['message', 'child', 'thread', 'seq', 'ratio']:
        bad_keys += 1
    seq = f['seq']
    if f['message'] != 'event %d %s  na\u00efve' % (seq, 'x' * (seq % 300)) or abs(f['ratio'] - seq / 7.0) > 1e-12:
        bad_text += 1
    key = (f['child'], f['thread'], seq)
    duplicates += key in seen
    seen.add(key)
want = {(c, t, s) for c in children for t in range(threads) for s in range(per)}
print('lines=%d bad_keys=%d bad_text=%d duplicates=%d missing=%d unexpected=%d' % (
    len(lines), bad_keys, bad_text, duplicates, len(want - seen), len(seen - want)))
)PY";

std::string validate(const fs::path& jsonl, const std::string& keys, const std::string& children) {
    const auto result =
        test_support::run_python(kValidator, {jsonl.string(), keys, children, std::to_string(kFloodThreads),
                                              std::to_string(kFloodEventsPerThread)});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

std::string expected_summary(int lines) {
    return fmt::format("lines={} bad_keys=0 bad_text=0 duplicates=0 missing=0 unexpected=0\n", lines);
}

TEST(LoggingProcessTest, TwoProcessesStartedInOneSecondShareTheLogFileWithoutLosingLines) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        TempDir dir("log-flood");
        const fs::path data = dir.path() / "data";
        // Both children set up logging 50 ms into a whole second at least two
        // seconds away, so that both name their log file after that second.
        const auto start_at = std::chrono::ceil<std::chrono::seconds>(std::chrono::system_clock::now() +
                                                                      std::chrono::seconds(2)) +
                              std::chrono::milliseconds(50);
        const std::string start_ms = std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(start_at.time_since_epoch()).count());
        std::vector<RunResult> children(2);
        std::vector<std::thread> starters;
        for (int child = 0; child < 2; ++child) {
            starters.emplace_back([&, child] {
                children[child] = run_child({this_program()},
                                            {std::string(kChildVariable) + "=flood",
                                             "VELMORA_LOGGING_TEST_DIR=" + data.string(),
                                             "VELMORA_LOGGING_TEST_ID=" + std::to_string(child),
                                             "VELMORA_LOGGING_TEST_START_AT=" + start_ms, "VELMORA_LOG="});
            });
        }
        for (std::thread& starter : starters) {
            starter.join();
        }
        for (const RunResult& child : children) {
            EXPECT_EQ(child.status, 0) << child.err.substr(0, 2000);
        }
        const std::vector<fs::path> files = log_files(data);
        if (files.size() != 1) {
            continue; // a child was more than a second late: try again
        }
        const fs::path log = files.front();
        EXPECT_EQ(digits_masked(log.filename().string()), "quillstone-9999-99-99_99-99-99.log.zst");
        for (const RunResult& child : children) {
            EXPECT_EQ(child.out, log.string() + "\n");
        }

        const int events = 2 * kFloodThreads * kFloodEventsPerThread;
        const fs::path decompressed = dir.path() / "log.jsonl";
        write_file(decompressed, zstd_decompress(log));
        EXPECT_EQ(validate(decompressed, "level,fields,target", "0,1"), expected_summary(events));

        // Each child's standard error carries the same events as JSON Lines
        // with the timestamp first.
        for (int child = 0; child < 2; ++child) {
            const fs::path err = dir / fmt::format("child{}.err", child);
            write_file(err, children[child].err);
            EXPECT_EQ(validate(err, "timestamp,level,fields,target", std::to_string(child)),
                      expected_summary(events / 2));
        }
        return;
    }
    FAIL() << "the two children never set up logging within one second";
}

TEST(LoggingProcessTest, TextFormOnStandardErrorAndJsonInTheFile) {
    TempDir dir("log-text");
    const fs::path data = dir.path() / "data";
    const auto result =
        run_child({this_program()}, {std::string(kChildVariable) + "=text",
                                     "VELMORA_LOGGING_TEST_DIR=" + data.string(), "VELMORA_LOG="});
    ASSERT_EQ(result.status, 0) << result.err;

    EXPECT_EQ(timestamps_masked(result.err), "<time>  INFO ready count=3\n"
                                             "<time>  WARN studio:request:  done  count=3 job=7\n"
                                             "<time>  INFO after spans\n");

    const std::vector<fs::path> files = log_files(data);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files.front().filename().string().starts_with("velmora-"));
    EXPECT_EQ(zstd_decompress(files.front()),
              R"({"level":"INFO","fields":{"message":"ready","count":3},"target":"quillstone::studio"})"
              "\n"
              R"({"level":"WARN","fields":{"message":" done ","count":3},"target":"quillstone::studio",)"
              R"("span":{"job":7,"name":"request"},"spans":[{"name":"studio"},{"job":7,"name":"request"}]})"
              "\n"
              R"({"level":"INFO","fields":{"message":"after spans"},"target":"velmora"})"
              "\n");
}

TEST(LoggingProcessTest, FilterVariableDecidesForBothOutputs) {
    struct Case {
        const char* variable; // null: unset
        std::set<std::string> logged;
    };
    const std::set<std::string> defaults = {
        "velmora INFO",
        "velmora WARN",
        "velmora ERROR",
        "velmora::ui INFO",
        "velmora::ui WARN",
        "velmora::ui ERROR",
        "quillstone INFO",
        "quillstone WARN",
        "quillstone ERROR",
        "quillstone::studio INFO",
        "quillstone::studio WARN",
        "quillstone::studio ERROR",
        "onnxruntime WARN",
        "onnxruntime ERROR",
    };
    const std::vector<Case> cases = {
        {nullptr, defaults},
        {"not a filter", defaults},
        {"debug",
         [] {
             std::set<std::string> all;
             for (const char* t :
                  {"velmora", "velmora::ui", "quillstone", "quillstone::studio", "onnxruntime", "other"}) {
                 for (const char* l : {"DEBUG", "INFO", "WARN", "ERROR"}) {
                     all.insert(std::string(t) + " " + l);
                 }
             }
             return all;
         }()},
        {"quillstone=debug,onnxruntime=warn",
         {"quillstone DEBUG", "quillstone INFO", "quillstone WARN", "quillstone ERROR",
          "quillstone::studio DEBUG", "quillstone::studio INFO", "quillstone::studio WARN",
          "quillstone::studio ERROR", "onnxruntime WARN", "onnxruntime ERROR"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? c.variable : "(unset)");
        TempDir dir("log-filter");
        const fs::path data = dir.path() / "data";
        std::vector<std::string> env = {std::string(kChildVariable) + "=filter",
                                        "VELMORA_LOGGING_TEST_DIR=" + data.string()};
        if (c.variable != nullptr) {
            env.push_back(std::string(kLogFilterVariable) + "=" + c.variable);
        }
        // An unset variable is removed from the child's environment.
        std::vector<std::string> argv = {"env"};
        if (c.variable == nullptr) {
            argv.push_back(std::string("--unset=") + kLogFilterVariable);
        }
        argv.push_back(this_program());
        const auto result = run_child(argv, env);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<fs::path> files = log_files(data);
        ASSERT_EQ(files.size(), 1u);

        // Both outputs carry exactly the events the filter lets through.
        for (const std::string& lines : {zstd_decompress(files.front()), result.err}) {
            std::set<std::string> logged;
            std::size_t count = 0;
            std::istringstream in(lines);
            for (std::string line; std::getline(in, line); ++count) {
                const nlohmann::json object = nlohmann::json::parse(line);
                logged.insert(object["target"].get<std::string>() + " " + object["level"].get<std::string>());
            }
            EXPECT_EQ(count, logged.size());
            EXPECT_EQ(logged, c.logged);
        }
    }
}

// The folder flush after a rename fails (strace makes the second fsync, the
// folder's after the file's, fail with EIO): the write succeeds, and the
// warning shows on standard error and in the log file under the default
// filter.
TEST(LoggingProcessTest, AFolderNotFlushedAfterARenameIsWarnedOfUnderTheDefaultFilter) {
    ASSERT_TRUE(test_support::require_tool("strace"));
    TempDir dir("log-unflushed");
    const fs::path data = dir.path() / "data";
    fs::create_directories(data);
    const auto result =
        run_child({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=fsync", "-e",
                   "inject=fsync:error=EIO:when=2", this_program()},
                  {std::string(kChildVariable) + "=unflushed", "VELMORA_LOGGING_TEST_DIR=" + data.string(),
                   "VELMORA_LOG=", "ASAN_OPTIONS=detect_leaks=0"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(test_support::read_file(data / "written"), "new");
    const std::string want = fmt::format(
        R"J({{"level":"WARN","fields":{{"message":"folder not flushed after a rename","folder":"{}",)J"
        R"J("error":"Input/output error (os error 5)"}},"target":"quillstone::atomic_file"}})J",
        data.string());
    EXPECT_NE(result.err.find(want.substr(1)), std::string::npos) << result.err;
    const std::vector<fs::path> files = log_files(data);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(zstd_decompress(files.front()), want + "\n");
}

TEST(LoggingProcessTest, FailedSetUpInstallsNothingAndASecondInstallFails) {
    TempDir dir("log-fail");
    const fs::path blocker = dir.path() / "blocker";
    write_file(blocker, "not a directory");
    const fs::path data = dir.path() / "data";
    const auto result =
        run_child({this_program()}, {std::string(kChildVariable) + "=failures",
                                     "VELMORA_LOGGING_TEST_BAD_DIR=" + blocker.string(),
                                     "VELMORA_LOGGING_TEST_DIR=" + data.string(), "VELMORA_LOG="});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "first: create diagnostic log directory " +
                              (blocker / "diagnostics" / "logs").string() +
                              " | Not a directory (os error 20)\n"
                              "second: installed\n"
                              "third: failed to install the process-wide log subscriber"
                              " | a process-wide log subscriber is already installed\n");
    EXPECT_EQ(result.err, ""); // the event before a working set-up went nowhere
}

} // namespace
} // namespace logging
