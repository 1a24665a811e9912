/*
 * Runs command-line tools and a short Python script on a file or folder and turns their printed
 * text into values for tests. A non-zero exit status is recorded through EXPECT_EQ, which doesn't
 * stop the test, so parsing carries on and the caller may get empty values along with the failure.
 */
#include "editor/workers/jobs/tests/stem_file_oracles.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace editor::workers::testing {

namespace {

std::string first_line(const test_support::RunResult& run) {
    EXPECT_EQ(run.status, 0) << run.err;
    // Without a newline, find gives npos and substr keeps the whole output.
    return run.out.substr(0, run.out.find('\n'));
}

std::string soxi(const char* option, const std::filesystem::path& file) {
    return first_line(test_support::run({"soxi", option, file.string()}));
}

} // namespace

WavFacts read_wav_facts(const std::filesystem::path& file) {
    test_support::require_tool("soxi");
    WavFacts facts{soxi("-c", file), soxi("-r", file), soxi("-b", file), {}};
    // The script unpacks little-endian signed 16-bit values, so bytes 01 00 FF FF print as "1 -1".
    const test_support::RunResult samples = test_support::run_python(
        "import sys, wave, struct\n"
        "w = wave.open(sys.argv[1], 'rb')\n"
        "data = w.readframes(w.getnframes())\n"
        "print(' '.join(str(v) for v in struct.unpack('<%dh' % (len(data) // 2), data)))\n",
        {file.string()});
    EXPECT_EQ(samples.status, 0) << samples.err;
    std::istringstream in(samples.out);
    for (int value = 0; in >> value;) {
        facts.frames.push_back(value);
    }
    return facts;
}

std::string sha256sum(const std::filesystem::path& file) {
    test_support::require_tool("sha256sum");
    const std::string line = first_line(test_support::run({"sha256sum", file.string()}));
    // The digest ends at the first space; the file name follows it.
    return line.substr(0, line.find(' '));
}

std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
    // LC_ALL=C makes ls sort by byte value, whatever the machine's locale.
    const test_support::RunResult run =
        test_support::run({"ls", "-A", folder.string()}, {.extra_env = {"LC_ALL=C"}});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> entries;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);) {
        entries.push_back(line);
    }
    return entries;
}

} // namespace editor::workers::testing
