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
//   naming into a fresh array of JSON numbers (16 bytes a byte);
// - a reply of some 120 MB of numbers was read whole into host memory, about
//   1 GB as JSON values (16 bytes a number) and 2.4 GB as a reply's tree (40),
//   at every entry point.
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
#include <fstream>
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

// After a bundle's registration: its invoke entry answers `op` with some
// 120 MB of numbers, an array never closed (so that a reader that takes it
// whole meets the end only after the last number), and leaves every other
// request to the kernel. The text is one script string made at once, within
// the script's memory limit, from a 2 MB piece.
std::string numbers_reply(std::string_view op) {
    return fmt::format(R"js(
const kernelInvoke = globalThis.__velmoraInvoke;
globalThis.__velmoraInvoke = (text) =>
    JSON.parse(text).op === "{}" ? "[".padEnd(120000000, "0,".repeat(1 << 20)) : kernelInvoke(text);
)js",
                       op);
}
// What each entry point's reader says of it.
constexpr std::string_view kReplyPastTheLimit = "memory limit of 134217728 bytes exceeded at line 1 column ";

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

// The process's peak resident memory in MiB since the last reset_peak_rss
// (0 when /proc does not tell).
double peak_rss_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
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
constexpr std::string_view kHookRegistration =
    "plugin({id: \"hook.hostile\", role: \"hook\", stage: \"post_pitch\", postPitch() {}});\n";

Outcome describe_bundle_at_load(const std::string& bundle) {
    test::PluginsFolder folder;
    write_package(folder, "hostile", manifest("hook.hostile", "hook", "post_pitch"), bundle);
    const auto start = Clock::now();
    const auto registry = load_registry_uncached(folder.paths);
    Outcome outcome{.error = std::nullopt, .seconds = seconds_since(start), .after = {}};
    if (registry->records.empty()) {
        outcome.error = warnings_of(*registry);
    }
    return outcome;
}

Outcome describe_at_load(std::string_view attack) {
    return describe_bundle_at_load(std::string(attack) + "\n" + std::string(kHookRegistration));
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

// A request to the language package's persistent context: a plan read as
// any reply is, or a finalize read as the language replies are, their trees
// kept. The context serves the next request.
enum class LanguageOp { Plan, Finalize };

Outcome language_bundle_call(const std::string& bundle, LanguageOp op) {
    test::PluginsFolder folder;
    write_package(folder, "lang", manifest(kLanguageId, "language"), bundle);
    auto nozzle = surface::dravito::DravitoNozzle::discover_with_paths_for_plugin(folder.paths, kLanguageId);
    invalidate_registry_cache(folder.paths);
    if (!nozzle) {
        return {.error = std::nullopt, .seconds = 0, .after = "discovery failed: " + nozzle.error().text()};
    }
    const auto start = Clock::now();
    std::expected<pp::PluginResponse, surface::dravito::PlanError> reply;
    if (op == LanguageOp::Plan) {
        reply = nozzle->invoke_plugin(
            pp::PluginRequest{.protocol = pp::kPluginProtocol, .op = pp::PlanRequest{}});
    } else {
        auto read = nozzle->invoke_language(
            pp::PluginRequest{.protocol = pp::kPluginProtocol, .op = pp::FinalizeRequest{}});
        if (read) {
            reply = std::move(read->response);
        } else {
            reply = std::unexpected(std::move(read.error()));
        }
    }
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

// A plan request, the attack in the plan handler.
Outcome language_call(std::string_view attack) {
    return language_bundle_call(language_bundle(attack), LanguageOp::Plan);
}

im_export::PluginIoFormat only_format(const PluginRegistry& registry) {
    const auto formats = im_export::discover_plugin_io_formats(registry.records);
    return formats.size() == 1 ? formats.front() : im_export::PluginIoFormat{};
}

std::string importer_bundle(std::string_view attack) {
    return fmt::format("plugin({{id: \"fmt.hostile\", role: \"importer\", onImport() {{ {} return "
                       "{{tracks: []}}; }}}});\n",
                       attack);
}

// An import through the plug-in score format.
Outcome score_format_bundle_import(const std::string& bundle) {
    test::PluginsFolder folder;
    write_package(folder, "fmt", manifest("fmt.hostile", "importer"), bundle);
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

// The attack in the format's onImport.
Outcome score_format_import(std::string_view attack) {
    return score_format_bundle_import(importer_bundle(attack));
}

// A post-pitch run of a hook package chosen for the track. The caller's
// curve stays as it was.
Outcome post_pitch_bundle_layer(const std::string& bundle) {
    test::PluginsFolder folder;
    write_package(folder, "hook", manifest("hook.hostile", "hook", "post_pitch"), bundle);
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

// The attack in the layer's postPitch handler.
Outcome post_pitch_layer(std::string_view attack) {
    return post_pitch_bundle_layer(
        fmt::format("plugin({{id: \"hook.hostile\", role: \"hook\", stage: \"post_pitch\", postPitch() "
                    "{{ {} }}}});\n",
                    attack));
}

// An export of an empty score through the plug-in score format; `check`
// tells what is wrong with the exported bytes ("" when nothing is).
Outcome
score_format_bundle_export(const std::string& bundle,
                           const std::function<std::string(const std::vector<std::uint8_t>&)>& check) {
    test::PluginsFolder folder;
    write_package(folder, "fmt", manifest("fmt.hostile", "exporter"), bundle);
    const auto format = only_format(*load_registry_uncached(folder.paths));
    if (format.id.empty()) {
        return {.error = std::nullopt, .seconds = 0, .after = "no format"};
    }
    const auto start = Clock::now();
    auto exported = im_export::PluginIoAdapter::from_format(format)->export_score(score::ScoreDocument{}, {});
    Outcome outcome{.error = std::nullopt, .seconds = seconds_since(start), .after = {}};
    if (!exported) {
        outcome.error = exported.error().message;
    } else {
        outcome.after = check(exported->bytes);
    }
    return outcome;
}

constexpr std::string_view kExporterRegistration =
    "plugin({id: \"fmt.hostile\", role: \"exporter\", onExport() { return {bytes: new Uint8Array(1)}; }});\n";

// An export whose reply names the one out-buffer its handler returned
// `times` times over, and once more as the file's bytes.
Outcome score_format_out_buffer(std::size_t bytes, std::size_t times) {
    const std::string bundle = fmt::format(R"js(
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
                                           bytes, times);
    return score_format_bundle_export(bundle, [bytes](const std::vector<std::uint8_t>& exported) {
        return exported.size() == bytes ? std::string() : fmt::format("{} bytes exported", exported.size());
    });
}

// An honest export whose file is one buffer of `bytes` bytes counting up
// from 0 (modulo 256), handed back by the kernel's own reply.
Outcome score_format_honest_buffer(std::size_t bytes) {
    const std::string bundle = fmt::format(R"js(
plugin({{id: "fmt.hostile", role: "exporter", onExport() {{
    const file = new Uint8Array({});
    for (let i = 0; i < 256 && i < file.length; i++) file[i] = i;
    for (let k = 256; k < file.length; k *= 2) file.copyWithin(k, 0, k);
    return {{bytes: file}};
}}}});
)js",
                                           bytes);
    return score_format_bundle_export(bundle, [bytes](const std::vector<std::uint8_t>& exported) {
        if (exported.size() != bytes) {
            return fmt::format("{} bytes exported", exported.size());
        }
        for (std::size_t i = 0; i < exported.size(); ++i) {
            if (exported[i] != static_cast<std::uint8_t>(i)) {
                return fmt::format("byte {} is {}", i, exported[i]);
            }
        }
        return std::string();
    });
}

// --- The table -------------------------------------------------------------

struct Row {
    const char* name; // attack_entryPoint, as the test is named
    std::function<Outcome()> run;
    // The error starts with `prefix` and holds `detail`.
    std::string prefix;
    std::string detail;
    bool waits_for_limit = false; // ends at the 10 s limit, not at once
    // Ends once the host has read the reply up to the memory limit, which
    // takes seconds of its own in a sanitized build: no bound on the time.
    bool reads_to_memory_limit = false;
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
    } else if (!row.reads_to_memory_limit) {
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
        // 1 MiB named 128 times and once more: 129 MiB of bytes.
        {"OutBuffer1MiBNamed129Times_ScoreFormatExport", [] { return score_format_out_buffer(1 << 20, 128); },
         "resolve Uint8Array out buffer ",
         "the reply's out-buffers hold more than the 134217728-byte memory limit"},
        // 16 MiB named four times took 1 GB as JSON numbers, sixty-four times aborted.
        {"OutBuffer16MiBNamed65Times_ScoreFormatExport", [] { return score_format_out_buffer(16 << 20, 64); },
         "resolve Uint8Array out buffer ",
         "the reply's out-buffers hold more than the 134217728-byte memory limit"},
        {"NumbersReply_DescribeAtLoad",
         [] { return describe_bundle_at_load(std::string(kHookRegistration) + numbers_reply("describe")); },
         "plugin describe failed ", kReplyPastTheLimit.data(), false, true},
        {"NumbersReply_LanguagePlan",
         [] { return language_bundle_call(language_bundle("") + numbers_reply("plan"), LanguageOp::Plan); },
         "plugin response: plugin response JSON: ", kReplyPastTheLimit.data(), false, true},
        {"NumbersReply_LanguageFinalize",
         [] {
             return language_bundle_call(language_bundle("") + numbers_reply("finalize"),
                                         LanguageOp::Finalize);
         },
         "plugin response: plugin response JSON: ", kReplyPastTheLimit.data(), false, true},
        {"NumbersReply_ScoreFormatImport",
         [] { return score_format_bundle_import(importer_bundle("") + numbers_reply("onImport")); },
         "plugin response JSON: ", kReplyPastTheLimit.data(), false, true},
        {"NumbersReply_ScoreFormatExport",
         [] {
             return score_format_bundle_export(
                 std::string(kExporterRegistration) + numbers_reply("onExport"),
                 [](const std::vector<std::uint8_t>&) { return std::string(); });
         },
         "plugin response JSON: ", kReplyPastTheLimit.data(), false, true},
        {"NumbersReply_PostPitchLayer",
         [] { return post_pitch_bundle_layer(std::string(kHookRegistration) + numbers_reply("postPitch")); },
         "hook.hostile response JSON: ", kReplyPastTheLimit.data(), false, true},
    };
}

class HostileScriptsAtOnce : public ::testing::TestWithParam<Row> {};

TEST_P(HostileScriptsAtOnce, EndsWithItsError) {
    const double before = peak_rss_mib();
    reset_peak_rss();
    const Outcome outcome = GetParam().run();
    std::printf("%s: peak RSS %.0f MiB (%.0f MiB before)\n", GetParam().name, peak_rss_mib(), before);
    expect_row(GetParam(), outcome);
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

TEST(HostileScripts, AnHonest64MiBBufferExports) {
    reset_peak_rss();
    const Outcome exported = score_format_honest_buffer(64 << 20);
    EXPECT_EQ(exported.error, std::nullopt);
    EXPECT_EQ(exported.after, "");
    std::printf("Honest64MiBBuffer_ScoreFormatExport: %.2f s, peak RSS %.0f MiB\n", exported.seconds,
                peak_rss_mib());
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
