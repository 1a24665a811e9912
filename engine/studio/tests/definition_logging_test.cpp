// The debug event of the phone-plan repair, as a real engine process logs it:
// this test program is started again as a child with JSON log lines on
// standard error and the filter "quillstone::studio=debug".
#include "engine/studio/studio_engine.h"
#include "logging/process_logging.h"

#include "base/json_reader.h"
#include "test_support/build_paths.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace engine::studio {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLogChildVariable = "VELMORA_STUDIO_LOG_CHILD_DIR";

project_store::VocalTrackDefinition one_note_definition() {
    std::ifstream in(VELMORA_SOURCE_DIR "/engine/studio/tests/data/one_note_definition.ron");
    std::stringstream text;
    text << in.rdbuf();
    return project_store::read_track_definition(text.str()).value();
}

int child_repairs(const fs::path& dir) {
    if (!logging::init_process_logging("quillstone", dir / "data", true)) {
        return 1;
    }
    // Read through the engine: one phone stored with a source index beyond
    // its count.
    project_store::VocalTrackDefinition legacy = one_note_definition();
    legacy.phone_plan->phones[1].sourceIndex = 1;
    auto store = project_store::ProjectStore::open(dir / "song.velmora");
    if (!store || !store->put_track_definition(
                      "voice-1", 1, project_store::write_track_definition_compact(legacy).value())) {
        return 1;
    }
    StudioEngine engine(std::move(*store));
    if (!engine.definition("voice-1")) {
        return 1;
    }
    // A clean plan still logs; a definition without a plan does not.
    project_store::VocalTrackDefinition clean = one_note_definition();
    repair_legacy_phone_plan(clean, "preview definition");
    clean.phone_plan.reset();
    repair_legacy_phone_plan(clean, "model definition");
    return 0;
}

// The child's body: run only when the parent starts this program again with
// the variable set. It runs inside a test, not at start-up, so that every
// record description of the libraries is initialised before it is used.
TEST(DefinitionLoggingChild, DISABLED_Repairs) {
    const char* dir = std::getenv(kLogChildVariable);
    if (dir == nullptr || *dir == '\0') {
        GTEST_SKIP() << "only run as the child of DefinitionLogging";
    }
    const int status = child_repairs(dir);
    std::fflush(nullptr);
    std::_Exit(status);
}

TEST(DefinitionLogging, EveryPresentPlanIsReportedWithItsCounts) {
    test_support::TempDir dir;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto child = test_support::run(
        {self, "--gtest_also_run_disabled_tests", "--gtest_filter=DefinitionLoggingChild.DISABLED_Repairs"},
        {.input = "",
         .extra_env = {std::string(kLogChildVariable) + "=" + dir.path().string(),
                       "VELMORA_LOG=quillstone::studio=debug", "QUILLSTONE_MODEL_DIR="},
         .working_dir = ""});
    ASSERT_EQ(child.status, 0) << child.err;

    std::vector<nlohmann::json> events;
    std::istringstream lines(child.err);
    for (std::string line; std::getline(lines, line);) {
        auto value = base::parse_json_text(line);
        ASSERT_TRUE(value) << line;
        if (value->value.value("target", "") == "quillstone::studio") {
            events.push_back(value->value);
        }
    }
    ASSERT_EQ(events.size(), 2u) << child.err;
    struct Expected {
        const char* source;
        int invalid;
        int repaired;
    };
    const Expected expected[] = {{"track definition", 1, 1}, {"preview definition", 0, 0}};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].at("level"), "DEBUG");
        const nlohmann::json& fields = events[i].at("fields");
        EXPECT_EQ(fields.at("message"), "persisted phone plan normalized");
        EXPECT_EQ(fields.at("source"), expected[i].source);
        EXPECT_EQ(fields.at("planned_phones"), 3);
        EXPECT_EQ(fields.at("invalid_source_counts"), expected[i].invalid);
        EXPECT_EQ(fields.at("repaired_phones"), expected[i].repaired);
    }
}

} // namespace
} // namespace engine::studio
