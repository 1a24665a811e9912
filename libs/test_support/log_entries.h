// The entries a program logged: the JSON lines of the only compressed log file
// in a logs folder, as the zstd tool decompresses it, or the messages of some.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// Every entry of the one log file in `logs_dir`, in order. A folder that does
// not hold exactly one file, or a line that is not JSON, fails the test.
std::vector<nlohmann::json> log_entries(const std::filesystem::path& logs_dir);

// The messages of the entries of `target` at `level` ("WARN") in that file,
// each once, in byte order.
std::vector<std::string> logged_messages(const std::filesystem::path& logs_dir, std::string_view target,
                                         std::string_view level);

} // namespace test_support
