#include "test_support/log_entries.h"

#include "test_support/oracles.h"

#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace test_support {

std::vector<nlohmann::json> log_entries(const std::filesystem::path& logs_dir) {
    std::vector<std::filesystem::path> logs;
    for (const auto& entry : std::filesystem::directory_iterator(logs_dir)) {
        logs.push_back(entry.path());
    }
    std::vector<nlohmann::json> entries;
    if (logs.size() != 1) {
        ADD_FAILURE() << logs_dir << " holds " << logs.size() << " log files, not one";
        return entries;
    }
    std::istringstream lines(zstd_decompress(logs[0]));
    for (std::string text; std::getline(lines, text);) {
        auto value = base::parse_json_text(text);
        if (!value) {
            ADD_FAILURE() << "not a JSON line: " << text;
            continue;
        }
        entries.push_back(std::move(value->value));
    }
    return entries;
}

} // namespace test_support
