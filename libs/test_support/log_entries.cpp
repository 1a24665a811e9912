/*
 * Reads a program's compressed log back into JSON values for tests. `log_entries` decompresses the
 * folder's single file and parses it line by line, and `logged_messages` filters that result down
 * to a sorted set of texts. Problems are recorded as test failures that do not stop the caller,
 * which gets whatever could be read.
 */
#include "test_support/log_entries.h"

#include "test_support/oracles.h"

#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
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
            // One bad line does not hide the rest: the entries after it are still returned.
            continue;
        }
        entries.push_back(std::move(value->value));
    }
    return entries;
}

std::vector<std::string> logged_messages(const std::filesystem::path& logs_dir, std::string_view target,
                                         std::string_view level) {
    std::vector<std::string> messages;
    for (const nlohmann::json& entry : log_entries(logs_dir)) {
        // An entry without a target or level compares as "" and is passed over, but one that
        // matches must have fields.message, or `at` throws.
        if (entry.value("target", "") == target && entry.value("level", "") == level) {
            messages.push_back(entry.at("fields").at("message"));
        }
    }
    std::sort(messages.begin(), messages.end());
    // `unique` drops only neighbours that are equal, so the sort has to come first: b, a, b
    // becomes a, b, b and then a, b.
    messages.erase(std::unique(messages.begin(), messages.end()), messages.end());
    return messages;
}

} // namespace test_support
