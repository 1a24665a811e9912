// The warning of a voice left out of a save, as it lands in the log file of
// a real process (a child run of this test program).
#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"

#include "base/json_reader.h"
#include "logging/process_logging.h"
#include "test_support/log_entries.h"
#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace editor::project {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogChildVariable = "VELMORA_PROJECT_LOG_TEST_CHILD_DIR";

// In the child, once main has started (the save needs every static object
// of the program): logging into the data directory, then a save whose
// second voice has no language package; the child ends there.
class LogChild : public ::testing::Environment {
public:
    void SetUp() override {
        const char* dir = std::getenv(kLogChildVariable);
        const bool logging = logging::init_process_logging("velmora", dir, false).has_value();
        score::ScoreDocument score = test::song(2);
        score.casts[1].language = LanguageId::from("xx");
        const auto saved = save(fs::path(dir) / "song.velmora", score, 1);
        std::fflush(nullptr);
        std::_Exit(logging && saved ? 0 : 1);
    }
};

const bool kLogChildRegistered = [] {
    const char* dir = std::getenv(kLogChildVariable);
    if (dir != nullptr && *dir != '\0') {
        ::testing::AddGlobalTestEnvironment(new LogChild);
        return true;
    }
    return false;
}();

TEST(StagingLog, LeftOutVoiceIsAWarningWithItsChannelAndError) {
    test::ProjectWorld world;
    test_support::RunOptions options;
    options.extra_env = {std::string(kLogChildVariable) + "=" + world.data_dir().string(),
                         "VELMORA_PORTABLE_DIR=" + world.data_dir().string(),
                         "VELMORA_LOG=velmora::project=info"};
    const auto child = test_support::run({test_support::this_program()}, options);
    ASSERT_EQ(child.status, 0) << child.err;
    EXPECT_EQ(test::sql_lines(world.data_dir() / "song.velmora", "SELECT track_id FROM track_def ORDER BY 1"),
              (std::vector<std::string>{"__score__", "voice-1"}));

    std::vector<nlohmann::json> warnings;
    for (const nlohmann::json& entry : test_support::log_entries(world.data_dir() / "diagnostics/logs")) {
        if (entry.value("target", "") == "velmora::project") {
            warnings.push_back(entry);
        }
    }
    ASSERT_EQ(warnings.size(), 1u);
    const nlohmann::json& w = warnings[0];
    EXPECT_EQ(w.at("level"), "WARN");
    EXPECT_EQ(w.at("fields").at("message"), "saving authored score without a render source for this voice");
    EXPECT_EQ(w.at("fields").at("channel"), 2);
    EXPECT_EQ(w.at("fields").at("error"), "language planning error: no installed language module for xx");
}

} // namespace
} // namespace editor::project
