// The chain's log events, as a real engine process writes them: this test
// program is started again as a child with logging set up (JSON Lines on
// standard error, filter "quillstone::hooks=debug"), resolves and runs
// chains, and the parent reads the lines back.
#include "engine/hooks/chain.h"
#include "engine/hooks/tests/phrase_fixture.h"
#include "logging/process_logging.h"

#include "base/json_reader.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace engine::hooks {
namespace {

namespace fs = std::filesystem;

// Names the environment variable that turns this program into the child; its value is the child's
// data directory. Unset or empty, the program is a normal test run.
constexpr const char* kChildVariable = "VELMORA_HOOKS_TEST_CHILD_DIR";

// --- Child side -----------------------------------------------------------

int child_chains(const char* data_dir) {
    // Each return of 1 in this function becomes the child's exit status, which run_child expects
    // to be 0.
    if (!logging::init_process_logging("quillstone", data_dir, true)) {
        return 1;
    }
    // Explicit but empty layers: no layer events.
    if (!PluginRuntime::resolve({.plugin_layers = std::vector<project_store::PluginLayer>{}}, nullptr)) {
        return 1;
    }
    // Layers never add steps: enabled ones are reported missing, disabled
    // ones as kept.
    const std::vector<project_store::PluginLayer> layers = {
        {"a", true}, {"x", false}, {"b", true}, {"c", true}};
    // A plan without notes still adds its step, but changes no frame.
    const PitchExpressionPlan plan{PitchExpressionPlan::Authored{}};
    auto runtime = PluginRuntime::resolve({.vietnamese_tone_weight = 1.0f, .plugin_layers = layers}, &plan);
    if (!runtime) {
        return 1;
    }
    // A structured phrase: both steps run.
    test::PhraseFixture phrase;
    phrase.add_label(5, 200.0f, "xx-1!1[/B:0!-60^1/F:@VIE|1");
    phrase.add_label(5, 200.0f, "xx-2!1[/B:0!60^1/F:@VIE|1");
    // Ten empty entries, one per frame, count as note-frame metadata, so the expression step
    // accepts the phrase. Resetting the optional further down is what makes it fail.
    phrase.frame_notes = std::vector<std::optional<std::string>>(10);
    std::vector<float> f0(10, 200.0f);
    if (!runtime->run_post_pitch(phrase.inputs(), f0)) {
        return 1;
    }
    // A plain label phrase: the authored plan fails.
    phrase.frame_notes.reset();
    // Success is the wrong outcome here, so the condition is inverted. The buffer still holds the
    // first run's result, which does no harm as only the events are checked.
    if (runtime->run_post_pitch(phrase.inputs(), f0)) {
        return 1;
    }
    return 0;
}

// Runs before the test framework starts: a child runs its chains and exits.
const int kChildRun = [] {
    const char* dir = std::getenv(kChildVariable);
    if (dir == nullptr || *dir == '\0') {
        return 0;
    }
    const int status = child_chains(dir);
    // _Exit need not flush stdio buffers and runs no static destructors, so buffered output could
    // be lost without this call.
    std::fflush(nullptr);
    // Leaving during static initialization keeps the child from reaching the tests, which would
    // start this program once more.
    std::_Exit(status);
}();

// --- Parent side ----------------------------------------------------------

struct Line {
    std::string level;
    std::string message;
    // Holds the message as well, since the whole object is copied.
    nlohmann::json fields;
    nlohmann::json span; // null outside spans
};

// Starts this program as the child and returns its hook events in the order they were written.
// Lines of other targets are dropped; a line that is not JSON fails the test without ending the
// reading.
std::vector<Line> run_child(const fs::path& scratch) {
    test_support::RunOptions options;
    options.extra_env = {std::string(kChildVariable) + "=" + (scratch / "data").string(),
                         "VELMORA_LOG=quillstone::hooks=debug"};
    const test_support::RunResult child = test_support::run({test_support::this_program()}, options);
    // EXPECT rather than ASSERT, because ASSERT macros return without a value and do not compile
    // in a function that returns one.
    EXPECT_EQ(child.status, 0) << "child failed";

    std::istringstream in(child.err);
    std::vector<Line> lines;
    for (std::string text; std::getline(in, text);) {
        auto value = base::parse_json_text(text);
        if (!value) {
            ADD_FAILURE() << "not JSON: " << text;
            continue;
        }
        const nlohmann::json& v = value->value;
        if (v.value("target", "") != "quillstone::hooks") {
            continue;
        }
        Line line{.level = v.at("level"),
                  .message = v.at("fields").at("message"),
                  .fields = v.at("fields"),
                  .span = v.contains("span") ? v.at("span") : nlohmann::json()};
        lines.push_back(std::move(line));
    }
    return lines;
}

TEST(PluginRuntimeLogging, EventsOfResolutionAndRuns) {
    const test_support::TempDir scratch("velmora-hooks-log");
    const std::vector<Line> lines = run_child(scratch.path());

    std::vector<std::string> messages;
    for (const Line& line : lines) {
        // Joining level and message lets one comparison cover order, count and severity.
        messages.push_back(line.level + " " + line.message);
    }
    const std::vector<std::string> expected = {
        "DEBUG post-pitch FX chain resolved",
        "DEBUG post-pitch layers disabled (params kept)",
        "WARN post-pitch layers enabled but package not discovered on disk",
        "DEBUG post-pitch FX chain resolved",
        "DEBUG host calling post-pitch FX chain",
        "DEBUG host -> plugin postPitch",
        "INFO plugin -> host postPitch result",
        "DEBUG host -> plugin postPitch",
        "INFO plugin -> host postPitch result",
        "DEBUG post-pitch FX chain finished",
        "DEBUG host calling post-pitch FX chain",
        "DEBUG host -> plugin postPitch",
        "INFO plugin -> host postPitch result",
        "DEBUG host -> plugin postPitch",
        "WARN plugin postPitch failed",
    };
    // Has to stop the test on a mismatch: the checks below index up to lines[14], the last of the
    // fifteen events.
    ASSERT_EQ(messages, expected);

    // Resolution without steps, layers set explicitly but empty.
    EXPECT_EQ(lines[0].fields["steps"], 0);
    EXPECT_EQ(lines[0].fields["layer_mode"], true);
    EXPECT_EQ(lines[0].fields["frames_hint"], "select_f0");
    EXPECT_EQ(lines[0].fields["chain"], "");
    EXPECT_EQ(lines[1].fields["disabled"], "x");
    // Only the enabled layers are listed, in their given order; x is in the event before.
    EXPECT_EQ(lines[2].fields["missing"], "a,b,c");
    EXPECT_EQ(lines[3].fields["steps"], 2);
    // The child sets only the weight, so the other values are the shape's defaults. The easing's
    // 0.58 is a float widened to a double, hence 0.5799999833106995.
    EXPECT_EQ(
        lines[3].fields["chain"],
        "0:vietnamese-tonal[native]@1.0.0 order=30 params=attackMs=80.0, compression=1.0, easing=[0.0,0.0,"
        "0.5799999833106995,1.0], plateauMs=80.0, releaseMs=120.0, weight=1.0 -> "
        "1:pitch-expression[native]@1.0.0 order=40 params=plan=\"authored:0\"");

    // The run: inside the "post_pitch_chain" span.
    const Line& calling = lines[4];
    EXPECT_EQ(calling.fields["steps"], 2);
    // Two labels of 5 frames give 10 frames and 10 alignment entries, but 2 score values.
    EXPECT_EQ(calling.fields["frames"], 10);
    EXPECT_EQ(calling.fields["labels"], 2);
    EXPECT_EQ(calling.fields["score_f0"], 2);
    EXPECT_EQ(calling.fields["alignment"], 10);
    EXPECT_EQ(calling.fields["chain"], "vietnamese-tonal -> pitch-expression");
    EXPECT_EQ(calling.span["name"], "post_pitch_chain");
    EXPECT_EQ(calling.span["chain"], "vietnamese-tonal -> pitch-expression");
    const Line& call = lines[7];
    EXPECT_EQ(call.fields["step"], 1);
    EXPECT_EQ(call.fields["id"], "pitch-expression");
    EXPECT_EQ(call.fields["kind"], "native");
    EXPECT_EQ(call.fields["name"], "pitch-expression");
    EXPECT_EQ(call.fields["version"], "1.0.0");
    EXPECT_EQ(call.fields["order"], 40);
    EXPECT_EQ(call.fields["params"], "plan=\"authored:0\"");
    EXPECT_EQ(call.fields["configuration"], "authored-notes=0");
    const Line& result = lines[8];
    EXPECT_EQ(result.fields["affected_frames"], 0);
    // The time differs from run to run, so only its type is checked.
    EXPECT_TRUE(result.fields["elapsed_ms"].is_number());
    // The expression step changed 0 frames, so the total equals the tone step's own count.
    EXPECT_EQ(lines[9].fields["total_affected_frames"], lines[6].fields["affected_frames"]);
    const Line& failed = lines[14];
    EXPECT_EQ(failed.fields["step"], 1);
    EXPECT_EQ(failed.fields["id"], "pitch-expression");
    EXPECT_EQ(failed.fields["error"],
              "invalid timing: authored pitch expression requires structured note-frame metadata");
}

} // namespace
} // namespace engine::hooks
