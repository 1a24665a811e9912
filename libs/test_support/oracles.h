// Independent oracles: real tools and Debian's own python3. A tool that the
// set-up script installs and that is missing fails the test that asked for it.
#pragma once

#include "test_support/process.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Debian's python3 (with numpy, onnx and tomllib), never one earlier on PATH.
inline constexpr const char* kPython3 = "/usr/bin/python3";

// Runs `/usr/bin/python3 -c script args...`.
RunResult run_python(std::string_view script, const std::vector<std::string>& args = {},
                     const RunOptions& options = {});

// Adds a test failure naming `tool` when it is not on PATH; true when present.
bool require_tool(const std::string& tool);

// `sqlite3 -batch db sql`: the tool's own reading of a database file.
RunResult sqlite3(const std::filesystem::path& db, const std::string& sql);

// What python3 `script` prints when it reads, on its standard input, the
// result of `sqlite3 db sql`; a failure of either fails the test.
std::string sqlite3_through_python(const std::filesystem::path& db, const std::string& sql,
                                   std::string_view script);

// The decompressed contents of a zstd file, as the zstd tool reads it; a
// failure of the tool fails the test.
std::string zstd_decompress(const std::filesystem::path& file);

// BLAKE3 of `bytes` in lower-case hex, as the b3sum tool computes it.
std::string b3sum(std::string_view bytes);

// Every entry of `folder` (hidden ones included) by name, with b3sum's
// digest of a regular file and "" for anything else.
std::map<std::string, std::string> b3sum_folder(const std::filesystem::path& folder);

} // namespace test_support
