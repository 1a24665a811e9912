// The test-support layer itself: child processes see their input and
// arguments exactly, large outputs on both streams do not stall, statuses and
// signals come back, a child past its time limit is killed, and b3sum agrees
// with the published empty-input hash.

#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace test_support {
namespace {

TEST(Run, PassesInputAndArgumentsWithoutAShell) {
    RunOptions options;
    options.input = "one\ntwo\n";
    const RunResult cat = run({"cat"}, options);
    EXPECT_EQ(cat.status, 0);
    EXPECT_EQ(cat.out, "one\ntwo\n");

    // A shell would expand these; an argument vector passes them as they are.
    const RunResult echo = run({"printf", "%s|", "$HOME", "a b", "'q'"});
    EXPECT_EQ(echo.out, "$HOME|a b|'q'|");
}

TEST(Run, DrainsLargeOutputOnBothStreams) {
    RunOptions options;
    // Both 3 MiB of input and 2 MiB of errors are far more than a pipe holds by default. The child
    // writes its errors before its output, so a parent that read standard output to its end first
    // would leave both sides waiting.
    options.input = std::string(3 << 20, 'x');
    const RunResult result = run_python("import sys\n"
                                        "data = sys.stdin.buffer.read()\n"
                                        "sys.stderr.write('e' * (2 << 20))\n"
                                        "sys.stdout.write(str(len(data)))\n",
                                        {}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::to_string(3 << 20));
    EXPECT_EQ(result.err.size(), std::size_t{2} << 20);
}

TEST(Run, ReportsStatusSignalAndEnvironment) {
    EXPECT_EQ(run({"sh", "-c", "exit 7"}).status, 7);
    // `$$` is the shell's own process id, so the shell itself dies by SIGTERM: 128 + 15 = 143.
    EXPECT_EQ(run({"sh", "-c", "kill -TERM $$"}).status, 128 + 15);
    // A shell would report 127 for an unknown command; -1 shows that nothing was started.
    EXPECT_EQ(run({"no-such-program-velmora"}).status, -1);

    RunOptions options;
    options.extra_env = {"HOME=/velmora-home"};
    EXPECT_EQ(run({"sh", "-c", "printf %s \"$HOME\""}, options).out, "/velmora-home");

    TempDir dir;
    // `pwd -P` prints the path with links resolved, so the expected side is made canonical as
    // well, in case the temporary folder is reached through a link.
    options.working_dir = dir.path().string();
    EXPECT_EQ(run({"pwd", "-P"}, options).out, std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(Run, KillsAChildAtItsTimeLimit) {
    RunOptions options;
    // In the command below, `exec` makes sleep take the shell's place under the same process id.
    // The kill therefore ends the process that holds the output pipes, rather than a shell whose
    // own child would keep them open.
    options.time_limit = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    // What the child wrote before it was killed is kept.
    const RunResult hung = run({"sh", "-c", "echo started; exec sleep 600"}, options);
    // Ten seconds leaves room for a slow machine, yet is far below the 600 that sleep would take.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_TRUE(hung.timed_out);
    EXPECT_EQ(hung.status, 128 + 9);
    EXPECT_EQ(hung.out, "started\n");
    // The line names argv[0], "sh", although sleep is what was running by then.
    EXPECT_EQ(hung.err, "sh still running after 300 ms: killed\n");

    options.time_limit = std::chrono::seconds(30);
    const RunResult quick = run({"sh", "-c", "echo done"}, options);
    EXPECT_FALSE(quick.timed_out);
    EXPECT_EQ(quick.status, 0);
    EXPECT_EQ(quick.out, "done\n");
}

TEST(Child, ConversesOverPipes) {
    Child child({"cat"});
    ASSERT_TRUE(child.started());
    const std::string text = "hello\n";
    // Six bytes fit in the pipe, so the whole text can be written before anything is read back.
    ASSERT_TRUE(child.write_stdin(text));
    // cat ends only at the end of its input; without this close, reading its output to the end
    // would never return.
    child.close_stdin();
    EXPECT_EQ(child.read_all_stdout(), text);
    EXPECT_EQ(child.wait(), 0);
}

TEST(Child, ThisProgramRunsAgainAsAChild) {
    // Listing runs no test, so the child does not start this test again and recurse.
    const RunResult listed = run({this_program(), "--gtest_list_tests", "--gtest_filter=Child.*"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("ThisProgramRunsAgainAsAChild"), std::string::npos) << listed.out;
    // A test of another suite must be absent, which shows that the filter argument reached the
    // child as well.
    EXPECT_EQ(listed.out.find("Blake3OfKnownInputs"), std::string::npos) << listed.out;
}

TEST(Oracles, Blake3OfKnownInputs) {
    EXPECT_EQ(b3sum(""), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
    // The explicit length keeps the NUL byte; built from the literal alone, the string would be
    // empty and repeat the case above.
    EXPECT_EQ(b3sum(std::string("\0", 1)),
              "2d3adedff11b61f14c886e35afa036736dcd87a74d27b5c1510225d0f592e213");
}

TEST(TempDir, IsRemovedWithReadOnlyContents) {
    std::filesystem::path kept;
    {
        TempDir dir("velmora-support");
        // The path is copied because `dir` is gone by the time it is checked.
        kept = dir.path();
        std::filesystem::create_directories(dir / "a" / "b");
        write_file(dir / "a" / "b" / "f", "bytes");
        EXPECT_EQ(read_file(dir / "a" / "b" / "f"), "bytes");
        // Without write permission on `a`, an ordinary user cannot remove `b` from it, so the
        // destructor has to restore the permission before its removal can succeed.
        std::filesystem::permissions(dir / "a",
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    }
    EXPECT_FALSE(std::filesystem::exists(kept));
}

} // namespace
} // namespace test_support
