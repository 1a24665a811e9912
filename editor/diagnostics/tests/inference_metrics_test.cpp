/*
 * Checks the CSV metric rows that are stored as appended Zstandard frames, from the text of a
 * single line up to two processes writing one file at once. The expected text is spelled out by
 * hand or read back through outside tools, the zstd command and Python's csv module, so the writer
 * is not judged by its own code. The concurrent test runs this same binary again as two children,
 * told their name and target file through environment variables, while flock(1) holds the file
 * lock until a release file appears.
 */
#include "editor/diagnostics/inference_metrics.h"

#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using editor::diagnostics::InferenceMetricRow;
using studio_protocol::InferenceProcess;

TEST(InferenceMetrics, CsvLines) {
    struct Case {
        InferenceMetricRow row;
        std::string line;
    };
    // A comma, quote, LF or CR puts a text in quotes, with inner quotes doubled; a semicolon, an
    // apostrophe or an empty text does not. The last number is shown divided by 1000 with three
    // decimals: 5 gives 0.005, and UINT64_MAX gives 18446744073709551.615, more digits than a
    // double can hold.
    const Case cases[] = {
        {{"quillstone", "CPU", InferenceProcess::Timing, 1, 2, 3, 1234567},
         "quillstone,CPU,t,1,2,3,1234.567\n"},
        {{"a,b", "GPU \"0\"", InferenceProcess::Pitch, 0, 0, 0, 5},
         "\"a,b\",\"GPU \"\"0\"\"\",p,0,0,0,0.005\n"},
        {{"line\nbreak", "cr\r", InferenceProcess::Mel, 9, 9, 9, 0},
         "\"line\nbreak\",\"cr\r\",m,9,9,9,0.000\n"},
        {{"", "'semi;colon'", InferenceProcess::Vocoder, UINT64_MAX, 1, 1, UINT64_MAX},
         ",'semi;colon',v,18446744073709551615,1,1,18446744073709551.615\n"},
        {{"e", "d", InferenceProcess::Timing, 1, 1, 1, 1000}, "e,d,t,1,1,1,1.000\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(editor::diagnostics::ipm_csv_line(c.row), c.line);
    }
}

// zstd -dc writes the content of all frames one after the other, so a file appended to many times
// reads back as one CSV text. A failing run is recorded without stopping the test, and the caller
// still gets whatever was written.
std::string decompress(const fs::path& file) {
    const test_support::RunResult r = test_support::run({"zstd", "-dc", "-q", file.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(InferenceMetrics, HeaderOnlyInTheFirstFrame) {
    ASSERT_TRUE(test_support::require_tool("zstd"));
    test_support::TempDir dir;
    // Neither "deep" nor "diagnostics" exists yet, so the append has to create both.
    const fs::path file = dir.path() / "deep" / "diagnostics" / "ipm.csv.zst";

    // No rows into a new file: a frame holding the header alone.
    ASSERT_TRUE(editor::diagnostics::append_ipm_metrics(file, {}).has_value());
    EXPECT_EQ(decompress(file), editor::diagnostics::kIpmHeader);
    const std::string one_frame = test_support::read_file(file);

    // No rows into a non-empty file: nothing at all.
    ASSERT_TRUE(editor::diagnostics::append_ipm_metrics(file, {}).has_value());
    EXPECT_EQ(test_support::read_file(file), one_frame);

    const std::vector<InferenceMetricRow> rows = {{"q", "CPU", InferenceProcess::Mel, 1, 2, 3, 4},
                                                  {"q", "CPU", InferenceProcess::Vocoder, 5, 6, 7, 8008}};
    ASSERT_TRUE(editor::diagnostics::append_ipm_metrics(file, rows).has_value());
    // Two frames, but the header shows once: the second call found a non-empty file.
    EXPECT_EQ(decompress(file),
              std::string(editor::diagnostics::kIpmHeader) + "q,CPU,m,1,2,3,0.004\nq,CPU,v,5,6,7,8.008\n");
    // The listing counts frames, which tells an append apart from a rewrite that would decompress
    // to the same text.
    const test_support::RunResult frames = test_support::run({"zstd", "-lv", file.string()});
    EXPECT_NE(frames.out.find("# Zstandard Frames: 2"), std::string::npos) << frames.out;
}

TEST(InferenceMetrics, ParentThatIsAFileIsAnError) {
    test_support::TempDir dir;
    test_support::write_file(dir.path() / "diagnostics", "x");
    // One default row is passed because an empty list may lead to no write at all, and the failure
    // has to come from the path.
    const auto result = editor::diagnostics::append_ipm_metrics(dir.path() / "diagnostics" / "ipm.csv.zst",
                                                                std::vector<InferenceMetricRow>{{}});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().code, 0);
}

// Shared by the child that writes and the parent that counts, so both sides change together.
constexpr int kAppends = 40;

// Runs only as a child of the test below: appends kAppends frames of three
// rows each, rows named after VELMORA_IPM_WRITER.
TEST(InferenceMetricsChild, DISABLED_Append) {
    const char* writer = std::getenv("VELMORA_IPM_WRITER");
    const char* path = std::getenv("VELMORA_IPM_PATH");
    ASSERT_TRUE(writer && path);
    for (int i = 0; i < kAppends; ++i) {
        std::vector<InferenceMetricRow> rows;
        for (std::uint64_t k = 0; k < 3; ++k) {
            // The columns repeat each other so that the parent can check a row by itself: i is in
            // the device and in the fifth column, k in the fourth and in the elapsed time. The
            // comma, quotes and line break force quoting in every row.
            rows.push_back({std::string(writer) + ",\"w\"", "dev\n" + std::to_string(i),
                            InferenceProcess::Pitch, k, static_cast<std::uint64_t>(i), 7, 1000 * k + 1});
        }
        ASSERT_TRUE(editor::diagnostics::append_ipm_metrics(path, rows).has_value());
    }
}

TEST(InferenceMetrics, ConcurrentWritersWaitForTheLockAndKeepRowsWhole) {
    ASSERT_TRUE(test_support::require_tool("zstd"));
    ASSERT_TRUE(test_support::require_tool("flock"));
    test_support::TempDir dir;
    const fs::path file = dir.path() / "ipm.csv.zst";
    // The file exists but is empty, so flock(1) and the probe have something to open, and the
    // writers still owe it a header.
    test_support::write_file(file, "");

    // Another process holds the lock while both writers start.
    const fs::path release = dir.path() / "release";
    // The path after the script becomes $0 in sh. The loop ends once that file exists, and
    // flock(1) drops the lock when sh exits.
    test_support::Child holder(
        {"flock", file.string(), "sh", "-c", "while [ ! -e \"$0\" ]; do sleep 0.02; done", release.string()});
    ASSERT_TRUE(holder.started());
    // flock locks belong to an open file description, so this separate open competes with the
    // holder like another process would.
    const int probe = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    // Getting the lock means the holder has not taken it yet, so it is given back at once and
    // tried again, for up to 500 x 10 ms = 5 seconds.
    for (int i = 0; i < 500 && ::flock(probe, LOCK_EX | LOCK_NB) == 0; ++i) {
        ::flock(probe, LOCK_UN); // not yet taken by the holder
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(::flock(probe, LOCK_EX | LOCK_NB), 0) << "flock(1) never took the lock";
    ::close(probe);

    // /proc/self/exe is this test binary, and the filter narrows the child to the one disabled
    // test that writes rows.
    auto start_writer = [&](const std::string& name) {
        return std::make_unique<test_support::Child>(
            std::vector<std::string>{"/proc/self/exe", "--gtest_also_run_disabled_tests",
                                     "--gtest_filter=InferenceMetricsChild.DISABLED_Append"},
            std::vector<std::string>{"VELMORA_IPM_WRITER=" + name, "VELMORA_IPM_PATH=" + file.string()});
    };
    auto a = start_writer("alpha");
    auto b = start_writer("beta");
    // Gives both children time to start and reach the lock before the size is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fs::file_size(file), 0u) << "a writer appended while the lock was held";
    test_support::write_file(release, "");
    EXPECT_EQ(holder.wait(), 0);
    a->close_stdin();
    b->close_stdin();
    // Output is read to its end before wait(), since a child stuck on a full pipe would not exit.
    const std::string out_a = a->read_all_stdout();
    const std::string out_b = b->read_all_stdout();
    EXPECT_EQ(a->wait(), 0) << out_a;
    EXPECT_EQ(b->wait(), 0) << out_b;

    const std::string csv = decompress(file);
    EXPECT_TRUE(csv.starts_with(editor::diagnostics::kIpmHeader));
    // newline='' keeps Python from translating the line breaks inside quoted fields, which the
    // device column relies on.
    const test_support::RunResult r = test_support::run_python(
        "import csv, io, json, sys\n"
        "print(json.dumps(list(csv.reader(io.StringIO(sys.stdin.read(), newline='')))))\n",
        {}, {.input = csv});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json table = nlohmann::json::parse(r.out);
    // One header and 2 writers x 40 appends x 3 rows make 241; a second header or a lost row
    // changes the count.
    ASSERT_EQ(table.size(), 1u + 2u * kAppends * 3u);
    EXPECT_EQ(table[0],
              nlohmann::json({"engine", "device", "process", "notes", "frames", "phones", "elapsed"}));
    std::map<std::string, int> per_writer;
    for (std::size_t i = 1; i < table.size(); ++i) {
        const nlohmann::json& row = table[i];
        ASSERT_EQ(row.size(), 7u) << row.dump();
        const std::string engine = row[0];
        // Rows mixed from both writers would break the cell count or the engine name.
        ASSERT_TRUE(engine == "alpha,\"w\"" || engine == "beta,\"w\"") << row.dump();
        ++per_writer[engine];
        const std::string k = row[3];
        EXPECT_EQ(row[1], "dev\n" + row[4].get<std::string>());
        EXPECT_EQ(row[2], "p");
        EXPECT_EQ(row[5], "7");
        // For k = 2 the child stored 1000 * 2 + 1 = 2001, which prints as 2.001.
        EXPECT_EQ(row[6], k + ".001");
    }
    EXPECT_EQ(per_writer["alpha,\"w\""], kAppends * 3);
    EXPECT_EQ(per_writer["beta,\"w\""], kAppends * 3);
}

} // namespace
