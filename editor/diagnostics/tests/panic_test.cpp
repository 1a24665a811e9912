/*
 * Tests the records that failing threads leave on disk: file names, layout, folder, permission
 * bits, and whether the program goes on afterwards. The panic hook and std::terminate affect a
 * whole process, so those cases run this binary again as a child, with a mode and a data folder
 * passed in the environment, and the parent then examines the exit status, stderr and the files.
 * File names contain the UTC date, so it is taken before the child starts and again afterwards, in
 * case midnight falls between.
 */
#include "editor/diagnostics/panic.h"
#include "editor/diagnostics/thread_diagnostic.h"

#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The date comes from date(1) and not from the code under test; the cut removes its line break.
std::string utc_date() {
    const test_support::RunResult r = test_support::run({"date", "-u", "+%Y%m%d"});
    EXPECT_EQ(r.status, 0);
    return r.out.substr(0, r.out.find('\n'));
}

TEST(ThreadDiagnostic, FileNames) {
    // ASCII letters, digits, "-" and "_" are kept and any other character becomes one "_". The
    // name is followed by a "_" of its own, so the é, the note and the "!" after "caf" give three,
    // and the closing one makes four.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"velmora-fs", "p20261212_velmora-fs_.log"},
        {"a b/c", "p20261212_a_b_c_.log"},
        {"", "p20261212__.log"},
        {"Lane_2.x", "p20261212_Lane_2_x_.log"},
        {"caf\xc3\xa9\xf0\x9f\x8e\xb5!", "p20261212_caf____.log"}, // one "_" per character
        {"..", "p20261212____.log"},
    };
    for (const auto& [thread, file] : cases) {
        EXPECT_EQ(editor::diagnostics::thread_diagnostic_file_name("20261212", thread), file) << thread;
    }
}

TEST(ThreadDiagnostic, RecordLayout) {
    EXPECT_EQ(editor::diagnostics::format_panic_record("main", "src/a.cpp:3:9", "boom", "   0: f\n   1: g\n"),
              "thread: main\nlocation: src/a.cpp:3:9\npanic: boom\n\nbacktrace:\n   0: f\n   1: g\n");
    // A backtrace without a final line break gets one, while the one above, which has it, gets no
    // second.
    EXPECT_EQ(editor::diagnostics::format_panic_record("t", "x:1:1", "m", "   0: f"),
              "thread: t\nlocation: x:1:1\npanic: m\n\nbacktrace:\n   0: f\n");
}

// Runs only in a child process of the tests below (disabled otherwise): what
// it does is chosen by VELMORA_PANIC_CHILD.
TEST(PanicChild, DISABLED_Run) {
    const char* mode = std::getenv("VELMORA_PANIC_CHILD");
    ASSERT_NE(mode, nullptr);
    editor::diagnostics::install_panic_hook();
    if (std::string_view(mode) == "threads") {
        // Each thread is joined before the next starts, which fixes the order of the records. An
        // exception that escaped a thread would call std::terminate, and the exit with 7 would not
        // be reached.
        std::thread([] {
            editor::diagnostics::run_thread_entry("velmora-fs",
                                                  [] { throw std::runtime_error("disk gone"); });
        }).join();
        // An int carries no message, so the record has to use its fixed wording for such payloads.
        std::thread([] { editor::diagnostics::run_thread_entry("a b/c", [] { throw 42; }); }).join();
        // This thread bypasses run_thread_entry and so gets no name; its record is filed under
        // "unnamed".
        std::thread([] {
            try {
                editor::diagnostics::panic("invariant broken");
            } catch (...) {
                editor::diagnostics::record_panic(std::current_exception());
            }
        }).join();
        (void)editor::diagnostics::append_thread_diagnostic("velmora-fs", "error",
                                                            "thread: velmora-fs\nerror: late\n");
        // 7 cannot be mistaken for the 0 or 1 that a GoogleTest run returns.
        std::exit(7); // the threads ended and the program went on
    }
    // The GUI thread's failure ends the program through std::terminate,
    // with the failure still in flight.
    try {
        // Every mode except "threads" arrives here; the parent passes "main".
        throw std::runtime_error("gui failed");
    } catch (...) {
        std::terminate();
    }
}

test_support::RunResult run_child(const std::string& mode, const fs::path& data) {
    // VELMORA_PORTABLE_DIR points the child at the test's own folder, where read_record looks for
    // the files.
    return test_support::run(
        {"/proc/self/exe", "--gtest_also_run_disabled_tests", "--gtest_filter=PanicChild.DISABLED_Run"},
        {.extra_env = {"VELMORA_PANIC_CHILD=" + mode, "VELMORA_PORTABLE_DIR=" + data.string()}});
}

// The file of `thread` written today; a run across midnight may have used
// the previous date.
std::string read_record(const fs::path& data, const std::string& thread, const std::string& before) {
    const fs::path folder = data / "diagnostics" / "panics";
    for (const std::string& date : {utc_date(), before}) {
        const fs::path file = folder / editor::diagnostics::thread_diagnostic_file_name(date, thread);
        if (fs::exists(file)) {
            return test_support::read_file(file);
        }
    }
    // Adds a failure without stopping the test; the caller goes on with an empty text.
    ADD_FAILURE() << "no diagnostic file for " << thread;
    return {};
}

TEST(PanicHook, WorkerThreadsLeaveRecordsAndEnd) {
    test_support::TempDir dir;
    const std::string date = utc_date();
    const test_support::RunResult r = run_child("threads", dir.path());
    EXPECT_EQ(r.status, 7) << r.err;
    // The records go to files only, so nothing may reach stderr.
    EXPECT_EQ(r.err, "");

    // The exact path is demanded only if the date is still the same as before the child ran.
    EXPECT_TRUE(fs::exists(dir.path() / "diagnostics" / "panics" / ("p" + date + "_velmora-fs_.log")) ||
                date != utc_date());
    const std::string fs_log = read_record(dir.path(), "velmora-fs", date);
    EXPECT_TRUE(fs_log.starts_with("--- panic ---\nthread: velmora-fs\nlocation: "));
    EXPECT_NE(fs_log.find("\npanic: disk gone\n\nbacktrace:\n"), std::string::npos);
    // The later error is appended to the file that already holds the panic, so one file starts
    // with the one and ends with the other.
    EXPECT_TRUE(fs_log.ends_with("\n--- error ---\nthread: velmora-fs\nerror: late\n")) << fs_log;

    const std::string abc = read_record(dir.path(), "a b/c", date);
    EXPECT_TRUE(abc.starts_with("--- panic ---\nthread: a b/c\n")) << abc;
    EXPECT_NE(abc.find("\npanic: non-string panic payload\n\nbacktrace:\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.path() / "diagnostics" / "panics" / ("p" + date + "_a_b_c_.log")) ||
                date != utc_date());

    const std::string unnamed = read_record(dir.path(), "unnamed", date);
    EXPECT_NE(unnamed.find("thread: unnamed\nlocation: "), std::string::npos);
    // The location given for panic() is the file that called it, not the one that defines it.
    EXPECT_NE(unnamed.find("panic_test.cpp:"), std::string::npos) << unnamed;
    EXPECT_NE(unnamed.find("\npanic: invariant broken\n"), std::string::npos);
    // The marker, thread, location, panic, blank and backtrace lines make six, so more than seven
    // means at least two lines of frames.
    EXPECT_GT(std::count(unnamed.begin(), unnamed.end(), '\n'), 7); // a backtrace of several frames
}

TEST(PanicHook, MainThreadFailureEndsTheProgramSilently) {
    test_support::TempDir dir;
    const std::string date = utc_date();
    const test_support::RunResult r = run_child("main", dir.path());
    // A death by SIGABRT, signal 6, is expected as status 134.
    EXPECT_EQ(r.status, 128 + SIGABRT);
    // "terminate called" is what the default handler of libstdc++ prints, so its absence shows
    // that the hook took its place.
    EXPECT_EQ(r.err.find("terminate called"), std::string::npos) << r.err;
    const std::string main_log = read_record(dir.path(), "main", date);
    EXPECT_TRUE(main_log.starts_with("--- panic ---\nthread: main\nlocation: ")) << main_log;
    EXPECT_NE(main_log.find("\npanic: gui failed\n"), std::string::npos);

    struct stat st {};
    const fs::path folder = dir.path() / "diagnostics" / "panics";
    ASSERT_EQ(::stat((folder / ("p" + date + "_main_.log")).c_str(), &st) == 0 || date != utc_date(), true);
    // umask can be read only by setting it, so it is 0 for a moment and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 the file has to have mode 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST(ThreadDiagnostic, UnwritableFolderIsReported) {
    test_support::TempDir dir;
    test_support::write_file(dir.path() / "diagnostics", "a file where the folder belongs");
    ::setenv("VELMORA_PORTABLE_DIR", dir.path().c_str(), 1);
    // This call runs in the test process itself, so the variable is removed right after it, before
    // an assertion could return early and leave it set for later tests.
    const auto result = editor::diagnostics::append_thread_diagnostic("t", "error", "x\n");
    ::unsetenv("VELMORA_PORTABLE_DIR");
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().code, 0);
}

} // namespace
