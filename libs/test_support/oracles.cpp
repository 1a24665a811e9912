// Oracle tools run from tests.

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <sstream>

namespace test_support {

// The script sees `args` from sys.argv[1] on, since python puts "-c" in sys.argv[0]. Without the
// interpreter the result is the default one, whose status of -1 cannot pass for success.
RunResult run_python(std::string_view script, const std::vector<std::string>& args,
                     const RunOptions& options) {
    if (!on_path(kPython3)) {
        ADD_FAILURE() << kPython3 << " is missing: run scripts/setup.sh";
        return {};
    }
    std::vector<std::string> argv = {kPython3, "-c", std::string(script)};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, options);
}

bool require_tool(const std::string& tool) {
    if (on_path(tool)) {
        return true;
    }
    ADD_FAILURE() << tool << " is missing: run scripts/setup.sh";
    return false;
}

RunResult sqlite3(const std::filesystem::path& db, const std::string& sql) {
    if (!require_tool("sqlite3")) {
        return {};
    }
    return run({"sqlite3", "-batch", db.string(), sql});
}

// Both checks are EXPECTs, so a failed query still hands its partial rows to the script, and the
// test shows the errors of both steps.
std::string sqlite3_through_python(const std::filesystem::path& db, const std::string& sql,
                                   std::string_view script) {
    const RunResult rows = sqlite3(db, sql);
    EXPECT_EQ(rows.status, 0) << rows.err;
    RunOptions options;
    options.input = rows.out;
    const RunResult read = run_python(script, {}, options);
    EXPECT_EQ(read.status, 0) << read.err;
    return read.out;
}

std::string zstd_decompress(const std::filesystem::path& file) {
    if (!require_tool("zstd")) {
        return {};
    }
    // "-c" writes to standard output and leaves the file alone; "--" keeps a path that starts with
    // a dash from being read as an option.
    const RunResult result = run({"zstd", "-q", "-d", "-c", "--", file.string()});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

std::map<std::string, std::string> b3sum_folder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> digests;
    std::vector<std::string> argv = {"b3sum", "--"};
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // Entered before the type is known, so folders, links and other nodes keep "" while
        // regular files get their digest below.
        digests[name] = "";
        // is_regular_file follows links, so a link to a file has to be ruled out separately.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            argv.push_back(entry.path().string());
        }
    }
    // Two arguments mean no file was added; b3sum would then hash its standard input instead.
    if (argv.size() == 2 || !require_tool("b3sum")) {
        return digests;
    }
    const RunResult result = run(argv);
    EXPECT_EQ(result.status, 0) << result.err;
    // "{digest}  {path}" a line.
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        // For "ab12  /tmp/x/a.txt" the gap is at 4, so the path starts at 6 and the entry "a.txt"
        // gets "ab12".
        const std::size_t gap = line.find("  ");
        if (gap != std::string::npos) {
            digests[std::filesystem::path(line.substr(gap + 2)).filename().string()] = line.substr(0, gap);
        }
    }
    return digests;
}

std::string b3sum(std::string_view bytes) {
    if (!require_tool("b3sum")) {
        return {};
    }
    RunOptions options;
    options.input = std::string(bytes);
    const RunResult result = run({"b3sum", "--no-names"}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    std::string hex = result.out;
    // The tool ends its line with a line break, which would spoil a comparison with a bare digest.
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == ' ')) {
        hex.pop_back();
    }
    return hex;
}

} // namespace test_support
