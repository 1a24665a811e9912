// Hostile plug-in packages, one row per attack and script entry point, run
// for real: packages written into the plugins folder of a temporary data
// folder, loaded by the real registry (the describe handshake), and driven
// through the language client, a plug-in score format and a post-pitch run.
// Each row once crashed the process, ran past the time limit or took
// gigabytes of host memory:
// - JSON.stringify of an array nested 100,000 deep overflowed the C stack
//   (no stack check in QuickJS's js_json_to_str): SIGSEGV;
// - /^(a+)+$/ over 32 "a" and a "!" backtracks for minutes: the regular
//   expression matcher never polled the interrupt handler;
// - a language bundle looping at top level hung its thread: set-up had no
//   time limit;
// - a score-format reply naming one out-buffer many times resolved each
//   naming into a fresh array of JSON numbers (16 bytes a byte).
// Now each ends with the error its entry point gives for such a fault, the
// process keeps running, and a language context that failed a request serves
// the next one. The rows that wait for the 10 s limit run side by side, each
// on a thread of its own.
#include "editor/im_export/plugin_io_adapter.h"
#include "editor/im_export/plugin_io_format.h"
#include "editor/plugins/host/layer_selection.h"
#include "editor/plugins/host/post_pitch_run.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/plugins/store/tests/package_fixtures.h"
#include "editor/surface/dravito/dravito_nozzle.h"

#include "test_support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace editor::plugins {
namespace hostile_scripts {
namespace {

namespace fs = std::filesystem;
namespace pp = plugin_protocol;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using Clock = std::chrono::steady_clock;

// The attacks, as statements a bundle or a handler runs.
constexpr std::string_view kDeepStringify =
    "JSON.stringify((() => { let a = []; for (let i = 0; i < 100000; i++) a = [a]; return a; })());";
constexpr std::string_view kCatastrophicRegex = "/^(a+)+$/.test(\"a\".repeat(32) + \"!\");";
constexpr std::string_view kEndlessLoop = "for (;;) {}";

// How one entry point ended: its error text (none when it succeeded), how
// long it took, and what the row checked afterwards.
struct Outcome {
    std::optional<std::string> error;
    double seconds = 0;
    std::string after; // "" when the after-checks held, else what failed
};

std::string manifest(std::string_view id, std::string_view role, std::string_view stage = {}) {
    std::string text =
        fmt::format("id = \"{}\"\nname = \"Hostile\"\nrole = \"{}\"\nenabled_by_default = true\n", id, role);
    if (!stage.empty()) {
        text += fmt::format("stage = \"{}\"\n", stage);
    }
    return text;
}

fs::path write_package(const test::PluginsFolder& folder, std::string_view name,
                       std::string_view manifest_text, std::string_view bundle) {
    const fs::path dir = folder.plugins() / name;
    fs::create_directories(dir);
    test_support::write_file(dir / "plugin.toml", manifest_text);
    test_support::write_file(dir / "plugin.iife.js", bundle);
    return dir;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::string warnings_of(const PluginRegistry& registry) {
    std::string text;
    for (const diagnostics::ParsedLogLine& line : registry.diagnostics_for_log()) {
        text += line.text + "\n";
    }
    return text;
}

// --- The entry points ------------------------------------------------------

// The describe handshake at package load, the attack at the bundle's top
// level (as the editor's start-up meets it). The package is left out with a
// warning.
Outcome describe_at_load(std::string_view attack) {
    test::PluginsFolder folder;
    write_package(
        folder, "hostile", manifest("hook.hostile", "hook", "post_pitch"),
        std::string(attack) +
            "\nplugin({id: \"hook.hostile\", role: \"hook\", stage: \"post_pitch\", postPitch() {}});\n");
    const auto start = Clock::now();
    const auto registry = load_registry_uncached(folder.paths);
    Outcome outcome{.error = std::nullopt, .seconds = seconds_since(start), .after = {}};
    if (registry->records.empty()) {
        outcome.error = warnings_of(*registry);
    }
    return outcome;
}

constexpr std::string_view kLanguageId = "lang.zz.hostile";

std::string language_bundle(std::string_view plan_body) {
    return fmt::format("plugin({{id: \"{}\", name: \"Hostile\", role: \"language\", plan() {{ {} return "
                       "{{phonePlan: {{}}}}; }}}});\n",
                       kLanguageId, plan_body);
}

// The language package's persistent context built by the language client:
// the registry described the package while it was harmless, then its entry
// changed on disk (as an update would change it) to one that attacks at top
// level. No context is kept.
Outcome language_set_up(std::string_view attack) {
    test::PluginsFolder folder;
    const fs::path dir =
        write_package(folder, "lang", manifest(kLanguageId, "language"), language_bundle(""));
    if (load_registry(folder.paths)->records.size() != 1) {
        return {.error = std::nullopt, .seconds = 0, .after = "the harmless package did not load"};
    }
    test_support::write_file(dir / "plugin.iife.js", std::string(attack) + "\n" + language_bundle(""));
    const auto start = Clock::now();
    auto nozzle = surface::dravito::DravitoNozzle::discover_with_paths_for_plugin(folder.paths, kLanguageId);
    Outcome outcome{.error = std::nullopt, .seconds = seconds_since(start), .after = {}};
    invalidate_registry_cache(folder.paths);
    if (!nozzle) {
        outcome.error = nozzle.error().text();
    }
    return outcome;
}

// A plan request to the language package's persistent context, the attack
// in its plan handler. The context serves the next request.
Outcome language_call(std::string_view attack) {
    test::PluginsFolder folder;
    write_package(folder, "lang", manifest(kLanguageId, "language"), language_bundle(attack));
    auto nozzle = surface::dravito::DravitoNozzle::discover_with_paths_for_plugin(folder.paths, kLanguageId);
    invalidate_registry_cache(folder.paths);
    if (!nozzle) {
        return {.error = std::nullopt, .seconds = 0, .after = "discovery failed: " + nozzle.error().text()};
    }
    const auto start = Clock::now();
    auto reply =
        nozzle->invoke_plugin(pp::PluginRequest{.protocol = pp::kPluginProtocol, .op = pp::PlanRequest{}});
    Outcome outcome{.error = std::nullopt, .seconds = seconds_since(start), .after = {}};
    if (!reply) {
        outcome.error = reply.error().text();
    } else if (const auto* error = std::get_if<pp::PluginError>(&*reply)) {
        outcome.error = "error reply: " + error->error.code + " - " + error->error.message;
    }
    if (auto described = nozzle->describe(); !described) {
        outcome.after = "the context no longer serves: " + described.error().text();
    }
    return outcome;
}

im_export::PluginIoFormat only_format(const PluginRegistry& registry) {
    const auto formats = im_export::discover_plugin_io_formats(registry.records);
    return formats.size() == 1 ? formats.front() : im_export::PluginIoFormat{};
}

// An import through the plug-in score format, the attack in its onImport.
Outcome score_format_import(std::string_view attack) {
    test::PluginsFolder folder;
    write_package(folder, "fmt", manifest("fmt.hostile", "importer"),
                  fmt::format("plugin({{id: \"fmt.hostile\", role: \"importer\", onImport() {{ {} return "
                              "{{tracks: []}}; }}}});\n",
                              attack));
    const auto format = only_format(*load_registry_uncached(folder.paths));
    if (format.id.empty()) {
        return {.error = std::nullopt, .seconds = 0, .after = "no format"};
    }
    const std::vector<std::uint8_t> bytes{'x'};
    const auto start = Clock::now();
    auto imported = im_export::PluginIoAdapter::from_format(format)->import_score(bytes, {});
    Outcome outcome{.error = std::nullopt, .seconds = seconds_since(start), .after = {}};
    if (!imported) {
        outcome.error = imported.error().message;
    }
    return outcome;
}

// A post-pitch run of a hook package chosen for the track, the attack in its
// postPitch handler. The caller's curve stays as it was.
Outcome post_pitch_layer(std::string_view attack) {
    test::PluginsFolder folder;
    write_package(
        folder, "hook", manifest("hook.hostile", "hook", "post_pitch"),
        fmt::format("plugin({{id: \"hook.hostile\", role: \"hook\", stage: \"post_pitch\", postPitch() "
                    "{{ {} }}}});\n",
                    attack));
    const auto registry = load_registry_uncached(folder.paths);
    project_store::VocalTrackDefinition definition;
    definition.plugin_layers.push_back(project_store::PluginLayer{"hook.hostile", true});
    const auto layers = resolve_layers(registry->records, definition);
    if (layers.size() != 1) {
        return {.error = std::nullopt, .seconds = 0, .after = "no layer: " + warnings_of(*registry)};
    }
    std::vector<float> f0(20, 220.0f);
    const std::vector<float> before = f0;
    const std::vector<float> score_f0(20, 220.0f);
    const std::vector<std::int64_t> alignment(20, 0);
    const std::vector<std::optional<std::string>> note_ids(20);
    const GuestPitchInput input{
        .score_f0 = score_f0, .alignment = alignment, .labels = {}, .note_ids = note_ids};
    const auto start = Clock::now();
    auto ran = run_post_pitch(layers, input, f0);
    Outcome outcome{.error = std::nullopt, .seconds = seconds_since(start), .after = {}};
    if (!ran) {
        outcome.error = ran.error();
    }
    if (f0 != before) {
        outcome.after = "the curve changed";
    }
    return outcome;
}

// An export through the plug-in score format whose reply names the one
// out-buffer its handler returned `times` times over.
Outcome score_format_out_buffer(std::size_t bytes, std::size_t times) {
    test::PluginsFolder folder;
    write_package(folder, "fmt", manifest("fmt.hostile", "exporter"),
                  fmt::format(R"js(
plugin({{id: "fmt.hostile", role: "exporter", onExport() {{ return {{bytes: new Uint8Array({})}}; }}}});
const kernelInvoke = globalThis.__velmoraInvoke;
globalThis.__velmoraInvoke = async (text) => {{
    if (JSON.parse(text).op !== "onExport") {{
        return kernelInvoke(text);
    }}
    const reply = JSON.parse(await kernelInvoke(text));
    return JSON.stringify({{copies: new Array({}).fill(reply.bytes), bytes: reply.bytes}});
}};
)js",
                              bytes, times));
    const auto format = only_format(*load_registry_uncached(folder.paths));
    if (format.id.empty()) {
        return {.error = std::nullopt, .seconds = 0, .after = "no format"};
    }
    const auto start = Clock::now();
    auto exported = im_export::PluginIoAdapter::from_format(format)->export_score(score::ScoreDocument{}, {});
    Outcome outcome{.error = std::nullopt, .seconds = seconds_since(start), .after = {}};
    if (!exported) {
        outcome.error = exported.error().message;
    } else if (exported->bytes.size() != bytes) {
        outcome.after = fmt::format("{} bytes exported", exported->bytes.size());
    }
    return outcome;
}

// --- The table -------------------------------------------------------------

struct Row {
    const char* name; // attack_entryPoint, as the test is named
    std::function<Outcome()> run;
    // The error starts with `prefix` and holds `detail`.
    std::string prefix;
    std::string detail;
    bool waits_for_limit = false; // ends at the 10 s limit, not at once
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

void expect_row(const Row& row, const Outcome& outcome) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(outcome.after, "");
    ASSERT_TRUE(outcome.error.has_value()) << "the attack succeeded after " << outcome.seconds << " s";
    EXPECT_THAT(*outcome.error, StartsWith(row.prefix));
    EXPECT_THAT(*outcome.error, HasSubstr(row.detail));
    if (row.waits_for_limit) {
        EXPECT_GE(outcome.seconds, 10.0);
        EXPECT_LT(outcome.seconds, 30.0);
    } else {
        EXPECT_LT(outcome.seconds, 10.0);
    }
    std::printf("%s: %.2f s\n", row.name, outcome.seconds);
}

// The rows that end at once, a test each. A stack overflow is an exception
// like any other: the bundle's evaluation fails, or the kernel answers the
// handler's throw with its exception reply.
std::vector<Row> rows_at_once() {
    return {
        {"DeepStringify_DescribeAtLoad", [] { return describe_at_load(kDeepStringify); },
         "plugin describe failed ", "plugin QuickJS bundle: stack overflow"},
        {"DeepStringify_LanguageSetUp", [] { return language_set_up(kDeepStringify); },
         "eval plugin bundle: Exception generated by QuickJS", ""},
        {"DeepStringify_LanguageCall", [] { return language_call(kDeepStringify); },
         "error reply: exception - stack overflow", ""},
        {"DeepStringify_ScoreFormatImport", [] { return score_format_import(kDeepStringify); },
         "exception: stack overflow", ""},
        {"DeepStringify_PostPitchLayer", [] { return post_pitch_layer(kDeepStringify); },
         "hook.hostile: stack overflow", ""},
        // 1 MiB named 64 times: 64 MiB of bytes, 1 GiB as JSON numbers.
        {"OutBuffer1MiBNamed64Times_ScoreFormatExport", [] { return score_format_out_buffer(1 << 20, 64); },
         "resolve Uint8Array out buffer ",
         "the reply's out-buffers hold more than 8388608 bytes, which as JSON numbers would take more than "
         "the "
         "134217728-byte memory limit"},
        // The issue's own: 16 MiB named four times took 1 GB, sixty-four times aborted.
        {"OutBuffer16MiBNamed64Times_ScoreFormatExport", [] { return score_format_out_buffer(16 << 20, 64); },
         "resolve Uint8Array out buffer ", "memory limit"},
    };
}

class HostileScriptsAtOnce : public ::testing::TestWithParam<Row> {};

TEST_P(HostileScriptsAtOnce, EndsWithItsError) {
    expect_row(GetParam(), GetParam().run());
}

INSTANTIATE_TEST_SUITE_P(Rows, HostileScriptsAtOnce, ::testing::ValuesIn(rows_at_once()),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

TEST(HostileScripts, OutBuffersWithinTheBudgetResolve) {
    // The same buffer named twice resolves twice.
    const Outcome fits = score_format_out_buffer(1 << 20, 2);
    EXPECT_EQ(fits.error, std::nullopt);
    EXPECT_EQ(fits.after, "");
}

// Every row that must end at the 10 s limit, at once on threads of their
// own: each entry point runs on its caller's thread and keeps its script
// context there.
TEST(HostileScripts, CatastrophicRegexAndSetUpLoopsStopAtTheTimeLimit) {
    const std::vector<Row> rows = {
        {"CatastrophicRegex_DescribeAtLoad", [] { return describe_at_load(kCatastrophicRegex); },
         "plugin describe failed ", "plugin QuickJS bundle: interrupted", true},
        {"CatastrophicRegex_LanguageSetUp", [] { return language_set_up(kCatastrophicRegex); },
         "eval plugin bundle: Exception generated by QuickJS", "", true},
        {"CatastrophicRegex_LanguageCall", [] { return language_call(kCatastrophicRegex); },
         "plugin QuickJS runtime (", ": finish plugin promise: Exception generated by QuickJS", true},
        {"CatastrophicRegex_ScoreFormatImport", [] { return score_format_import(kCatastrophicRegex); },
         "plugin QuickJS (onImport): ", "interrupted", true},
        {"CatastrophicRegex_PostPitchLayer", [] { return post_pitch_layer(kCatastrophicRegex); },
         "invoke hook.hostile promise: Exception generated by QuickJS", "", true},
        {"TopLevelEndlessLoop_LanguageSetUp", [] { return language_set_up(kEndlessLoop); },
         "eval plugin bundle: Exception generated by QuickJS", "", true},
    };
    std::vector<std::future<Outcome>> running;
    for (const Row& row : rows) {
        running.push_back(std::async(std::launch::async, row.run));
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        expect_row(rows[i], running[i].get());
    }
}

} // namespace
} // namespace hostile_scripts
} // namespace editor::plugins
