// The events of selection and runs as the log file keeps them, from a child
// process with its own process logging: the warnings of skipped packages with
// their fields, and every diagnostic of every layer at DEBUG, read back with
// the zstd tool and Python's json.
#include "editor/plugins/host/post_pitch_run.h"
#include "editor/plugins/host/tests/hook_packages.h"
#include "logging/process_logging.h"

#include "test_support/oracles.h"
#include "test_support/process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <sstream>
#include <string>
#include <vector>

namespace editor::plugins {
namespace {

namespace fs = std::filesystem;

// A non-empty value turns this same test binary into the child: it holds the data directory that
// child_main loads packages from and logs into. The other variables below are read only in that
// child, and each may be left out.
constexpr const char* kChildDir = "VELMORA_POST_PITCH_TEST_CHILD_DIR";
constexpr const char* kChildLayers = "VELMORA_POST_PITCH_TEST_LAYERS"; // "id,!id,..."
constexpr const char* kChildVoice = "VELMORA_POST_PITCH_TEST_VOICE";   // language_module_id
constexpr const char* kChildTouch = "VELMORA_POST_PITCH_TEST_TOUCH";   // appended to after loading
constexpr const char* kChildRemove = "VELMORA_POST_PITCH_TEST_REMOVE"; // removed after loading

// An unset variable and an empty one both come back as "", which the callers take as "not asked
// for".
std::string env_text(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Selects the listed layers from the registry of the data directory and runs
// them over 12 frames; prints "ok" and the curve, or the error.
int child_main(const std::string& dir) {
    AppPaths paths;
    paths.data_dir = dir;
    // Logging has to be up before the registry is loaded and the layers are resolved, or their
    // events would be missing from the file. A failure here exits with 1, which the status check
    // in ChildRun::run reports.
    if (!logging::init_process_logging("velmora", paths.data_dir, false)) {
        return 1;
    }
    // The packages are discovered while their files are still intact. The two steps below then
    // change entries on disk, so it is resolve_layers that meets the altered or missing file; done
    // earlier, they would test the loading instead.
    const auto registry = load_registry_uncached(paths);
    if (const std::string touch = env_text(kChildTouch); !touch.empty()) {
        if (FILE* file = std::fopen(touch.c_str(), "a")) {
            // The added text is an empty JavaScript comment: the script still means the same, but
            // its bytes no longer match the digest in the manifest.
            std::fputs("//\n", file);
            std::fclose(file);
        }
    }
    if (const std::string remove = env_text(kChildRemove); !remove.empty()) {
        std::remove(remove.c_str());
    }
    project_store::VocalTrackDefinition definition;
    // An empty list yields no ids, so the definition then has no layers.
    std::istringstream ids(env_text(kChildLayers));
    for (std::string id; std::getline(ids, id, ',');) {
        // "!id": an entry switched off.
        const bool enabled = !id.starts_with('!');
        // The mark is cut off before the id is stored, so "!a.pitch,a.pitch" gives two entries for
        // one package, the first off and the second on.
        definition.plugin_layers.push_back({enabled ? id : id.substr(1), enabled});
    }
    definition.plugin_layers_explicit = true;
    if (const std::string voice = env_text(kChildVoice); !voice.empty()) {
        definition.language_module_id = voice;
    }
    const auto layers = resolve_layers(registry->records, definition);

    // Two unvoiced frames, eight voiced ones from 220 to 227 Hz, two unvoiced. The score below is
    // flat at 220, so the two curves can be told apart.
    std::vector<float> f0{0, 0, 220, 221, 222, 223, 224, 225, 226, 227, 0, 0};
    const std::vector<float> score_f0{0, 0, 220, 220, 220, 220, 220, 220, 220, 220, 0, 0};
    // Each frame holds the index of its label. At 10 ms a frame, the label from 200'000 to
    // 1'000'000 (in units of 100 ns) covers 20 to 100 ms, which is frames 2 to 9, the ones marked
    // 1 here.
    const std::vector<std::int64_t> alignment{0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    const std::vector<plugin_protocol::LabelSummary> labels{
        {.phone = "pau", .note_hz = 0, .start_100ns = 0, .end_100ns = 200'000, .full_context = std::nullopt},
        {.phone = "a",
         .note_hz = 220,
         .start_100ns = 200'000,
         .end_100ns = 1'000'000,
         .full_context = "xx^a"},
        {.phone = "pau", .note_hz = 0, .start_100ns = 1'000'000, .end_100ns = 1'200'000, .full_context = {}}};
    // Frames outside the note stay nullopt and reach the plugin as JSON null; the request check
    // further down expects two of them at either end.
    std::vector<std::optional<std::string>> note_ids(12);
    for (std::size_t i = 2; i < 10; ++i) {
        note_ids[i] = "n7";
    }
    const GuestPitchInput input{
        .score_f0 = score_f0, .alignment = alignment, .labels = labels, .note_ids = note_ids};
    // The run writes its result into f0 itself, so the loop below prints the edited curve.
    const auto ran = run_post_pitch(layers, input, f0);
    if (ran) {
        std::printf("ok");
        for (const float v : f0) {
            std::printf(" %g", static_cast<double>(v));
        }
        std::printf("\n");
    } else {
        // A failed run is still a normal end of the child: the text goes to standard output and
        // the status stays 0, so that the parent can compare it.
        std::printf("error: %s\n", ran.error().c_str());
    }
    return 0;
}

// Being a namespace-scope variable with a dynamic initializer, this runs before main and so before
// GoogleTest starts a test. In the child it never returns; otherwise the child, started without
// arguments, would run the whole suite and start children of its own.
const int kChildRun = [] {
    const std::string dir = env_text(kChildDir);
    if (dir.empty()) {
        return 0;
    }
    const int status = child_main(dir);
    // _Exit skips exit handlers and static destructors and need not flush stdio, so the result
    // printed by child_main has to be pushed out first or the parent could read nothing.
    std::fflush(nullptr);
    std::_Exit(status);
}();

// One child process and what it left behind. A test first fills the folder with packages, then
// calls run once; a second scenario takes a new object with its own data directory, since run
// expects exactly one log file there.
struct ChildRun {
    test::PluginsFolder folder;
    test_support::RunResult result;
    std::string events; // the log file's lines as one JSON array, our target only

    // The ASSERT macros need a void function and leave only this one. After a failure the test
    // body goes on, with events still empty.
    void run(const std::vector<std::string>& extra_env) {
        test_support::RunOptions options;
        options.extra_env = extra_env;
        options.extra_env.push_back(std::string(kChildDir) + "=" + folder.paths.data_dir.string());
        // Plugin diagnostics are DEBUG events, so the filter has to admit that level for the
        // target the Python step selects.
        options.extra_env.push_back("VELMORA_LOG=velmora::plugins::host=debug");
        result = test_support::run({test_support::this_program()}, options);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<fs::path> logs;
        for (const auto& entry : fs::directory_iterator(folder.paths.data_dir / "diagnostics/logs")) {
            logs.push_back(entry.path());
        }
        // With exactly one file, logs[0] does not depend on the unspecified order of directory
        // iteration.
        ASSERT_EQ(logs.size(), 1u);
        ASSERT_TRUE(test_support::require_tool("zstd"));
        const auto text = test_support::run({"zstd", "-dc", logs[0].string()});
        ASSERT_EQ(text.status, 0) << text.err;
        // Python reads each line as JSON and keeps the events of our target as
        // [level, message, fields] with the fields in their written order.
        const auto parsed = test_support::run_python(R"(
import json, sys
events = []
for line in sys.stdin.read().splitlines():
    event = json.loads(line)
    if event.get("target") == "velmora::plugins::host":
        fields = event["fields"]
        events.append([event["level"], fields.pop("message"), fields])
print(json.dumps(events, separators=(",", ":"), ensure_ascii=False))
)",
                                                     {}, test_support::RunOptions{.input = text.out});
        ASSERT_EQ(parsed.status, 0) << parsed.err;
        // Python's print ends the array with a newline, so a comparison with the whole text has to
        // end in "\n" as well.
        events = parsed.out;
    }
};

// Of the nine entries, two are off and silent, six give one warning each in list order, and only
// a.pitch is left to run. Skipping a layer does not fail the run.
TEST(PostPitchLog, SkippedLayersAreWarnedWithTheirFields) {
    ChildRun child;
    test::add_hook_packages(child.folder, {"y-pitch", "a-pitch", "lang-pitch", "hook-signed"});
    child.folder.add_all({"disabled", "importer"});
    const fs::path signed_entry = child.folder.plugins() / "hook-signed/plugin.iife.js";
    const fs::path removed_entry = child.folder.plugins() / "y-pitch/plugin.iife.js";
    // Entries switched off are dropped without a word, even unknown ones.
    const std::string listed = "!gone.too,not.installed,hook.off,import.demo,lang.vi.pitch,"
                               "hook.signed,y.pitch,!a.pitch,a.pitch";
    child.run({std::string(kChildLayers) + "=" + listed, std::string(kChildVoice) + "=lang.vi.core",
               std::string(kChildTouch) + "=" + signed_entry.string(),
               std::string(kChildRemove) + "=" + removed_entry.string()});
    EXPECT_EQ(child.result.out, "ok 0 0 220 221 222 223 224 225 226 227 0 0\n");
    // fmt::format turns the doubled braces into single ones. The backslashes before the quotes are
    // literal: a diagnostic is JSON text stored inside a JSON string, so its own quotes appear
    // escaped.
    const std::string expected = fmt::format(
        R"([["WARN","post-pitch layer enabled but package not discovered on disk",{{"package_id":"not.installed"}}],)"
        R"(["WARN","post-pitch layer is globally disabled",{{"package_id":"hook.off"}}],)"
        R"(["WARN","plugin does not describe a postPitch operation",{{"package_id":"import.demo"}}],)"
        R"(["WARN","language-owned post-pitch layer does not match this voice",)"
        R"({{"package_id":"lang.vi.pitch","selected_language_package":"lang.vi.core"}}],)"
        R"(["WARN","post-pitch guest entry does not match its manifest digest",{{"package_id":"hook.signed","path":"{}"}}],)"
        R"(["WARN","post-pitch guest entry unreadable",{{"package_id":"y.pitch","path":"{}"}}],)"
        R"(["DEBUG","guest post-pitch diagnostic",{{"package_id":"a.pitch","diagnostic":"{{\"code\":\"PERF_JS\",)",
        signed_entry.string(), removed_entry.string());
    // Only the beginning is compared, because the PERF_JS message that follows holds a measured
    // time.
    EXPECT_TRUE(child.events.starts_with(expected)) << child.events;

    // A voice without a language package: the field is left out.
    ChildRun second;
    test::add_hook_packages(second.folder, {"lang-pitch"});
    second.run({std::string(kChildLayers) + "=lang.vi.pitch"});
    EXPECT_EQ(second.result.out, "ok 0 0 220 221 222 223 224 225 226 227 0 0\n");
    // No layer ran, so there is no timing in the log and the whole text can be compared.
    EXPECT_EQ(second.events, R"([["WARN","language-owned post-pitch layer does not match this voice",)"
                             R"({"package_id":"lang.vi.pitch"}]])"
                             "\n");
}

TEST(PostPitchLog, EveryDiagnosticOfEveryAnsweringLayerIsLogged) {
    ChildRun child;
    // hook-vibrato is installed but not listed for the run, so an event from it would break the
    // exact comparison at the end.
    test::add_hook_packages(child.folder, {"hook-probe", "hook-vibrato", "hook-edit"});
    // Repeating an id gives separate layers: each of the three probes gets its own request and
    // logs its own diagnostics.
    child.run({std::string(kChildLayers) + "=hook.probe,hook.probe,hook.probe,hook.edit"});
    // Every probe adds 1 Hz to the voiced frames, so frame 2 goes from 220 to 223. Without a
    // config, hook.edit changes nothing.
    EXPECT_EQ(child.result.out, "ok 0 0 223 224 225 226 227 228 229 230 0 0\n");

    // Per layer in order: the probe's request text, then the kernel's timing.
    const auto checked = test_support::run_python(R"(
import json, re, sys
events = json.loads(sys.stdin.read())
seen = []
for level, message, fields in events:
    assert level == "DEBUG" and message == "guest post-pitch diagnostic", (level, message)
    assert list(fields) == ["package_id", "diagnostic"], fields
    diagnostic = json.loads(fields["diagnostic"])
    # Compact, keys in byte order, as written by the host.
    assert fields["diagnostic"] == json.dumps(diagnostic, separators=(",", ":"), sort_keys=True, ensure_ascii=False)
    if diagnostic["code"] == "REQUEST":
        text = diagnostic["message"]
        request = json.loads(text)
        assert text == json.dumps(request, separators=(",", ":"), sort_keys=True, ensure_ascii=False), text
        context = request["context"]
        seen.append([fields["package_id"], "REQUEST", context["f0"]["_id"], context["scoreF0"]["_id"]])
        assert sorted(request) == ["config", "context", "op", "protocol"], request
        assert request["op"] == "postPitch" and request["protocol"] == "velmora.plugin/v1"
        assert context["f0"]["_ref"] == context["scoreF0"]["_ref"] == "Float32Array"
        assert context["frameMs"] == 10 and context["alignment"] == [0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2]
        assert context["noteIds"] == [None, None] + ["n7"] * 8 + [None, None]
        assert context["labels"][1] == {"end100ns": 1000000, "fullContext": "xx^a", "noteHz": 220.0,
                                        "phone": "a", "start100ns": 200000}, context["labels"]
        assert "fullContext" not in context["labels"][0]
    else:
        assert diagnostic["code"] == "PERF_JS" and diagnostic["severity"] == "info", diagnostic
        assert re.fullmatch(r"js_ms=\d+\.\d{3}", diagnostic["message"]), diagnostic
        seen.append([fields["package_id"], "PERF_JS"])
print(json.dumps(seen))
)",
                                                  {}, test_support::RunOptions{.input = child.events});
    // A failed assert in the script ends Python with a non-zero status and its message on standard
    // error; the events are added to show what was checked.
    ASSERT_EQ(checked.status, 0) << checked.err << child.events;
    // The numbers are buffer ids, curve first and score second. The curve starts as 1 and the
    // score as 2; the new array from each probe is lent on under a new id, so the next requests
    // name 3 and 4 while the score stays 2.
    EXPECT_EQ(checked.out,
              R"([["hook.probe", "REQUEST", 1, 2], ["hook.probe", "PERF_JS"], )"
              R"(["hook.probe", "REQUEST", 3, 2], ["hook.probe", "PERF_JS"], )"
              R"(["hook.probe", "REQUEST", 4, 2], ["hook.probe", "PERF_JS"], ["hook.edit", "PERF_JS"]])"
              "\n");
}

TEST(PostPitchLog, DiagnosticsLoggedBeforeAFailureStayAndAnErrorReplyLogsNone) {
    ChildRun child;
    test::add_hook_packages(child.folder, {"hook-probe", "hook-odd-error"});
    // The probe completes and logs before the second layer answers with an error, so the failed
    // run has both a layer with events and one without.
    child.run({std::string(kChildLayers) + "=hook.probe,hook.odderror"});
    EXPECT_EQ(child.result.out, "error: hook.odderror: plugin error\n");
    // The set drops repeated ids, so this checks which packages logged something, not how often.
    const auto counted = test_support::run_python(
        "import json, sys\nprint(sorted({f['package_id'] for _, _, f in json.loads(sys.stdin.read())}))", {},
        test_support::RunOptions{.input = child.events});
    EXPECT_EQ(counted.out, "['hook.probe']\n") << counted.err;
}

} // namespace
} // namespace editor::plugins
