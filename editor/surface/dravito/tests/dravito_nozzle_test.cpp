// The language package client over real packages in real QuickJS contexts:
// discovery order and matching, the entry checks, the describe checks,
// controls and the phone-split display options, and the reply judgement.
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/surface/dravito/tests/language_packages.h"

#include "base/read_file.h"
#include "base/unicode.h"
#include "editor/plugins/store/plugin_record.h"
#include "editor/plugins/store/plugin_registry.h"
#include "plugin_protocol/plugin_manifest.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace editor::surface::dravito {
namespace {

namespace fs = std::filesystem;
namespace pp = plugin_protocol;
using plugins::test::PluginsFolder;
using test::add_any_package;
using test::add_language_package;

// A registry record for a package folder, made without the registry (whose
// loader would refuse the packages these tests need).
plugins::PluginRecord record_of(const fs::path& dir) {
    plugins::PluginRecord record;
    record.dir = dir;
    auto text = base::read_text_file(dir / "plugin.toml", plugins::kManifestLimit);
    // A failed read or parse marks the test as failed but does not stop this helper. It goes on
    // with an empty text or a default manifest, so the caller still gets a record to work with.
    EXPECT_TRUE(text);
    auto manifest = pp::parse_manifest(text ? *text : "");
    // The streamed error() is evaluated only when the expectation fails, so it is never asked of a
    // manifest that parsed.
    EXPECT_TRUE(manifest) << manifest.error().text();
    record.manifest = manifest ? *manifest : pp::PluginManifest{};
    record.enabled = true;
    // The role is set by hand and not asked of the package's code. That lets a package whose code
    // describes another role get as far as the describe check in DescribeChecks.
    record.describe.role = pp::PackageRole::Language;
    return record;
}

std::string error_text(const std::expected<DravitoNozzle, PlanError>& result) {
    // Success becomes a fixed text, so a test that expects an error fails on a plain string
    // comparison instead of reading error() from a result that holds a value.
    return result ? std::string("no error") : result.error().text();
}

TEST(DravitoDiscovery, ClientOfTheProjectsPackage) {
    PluginsFolder folder;
    const fs::path dir = add_language_package(folder, "lang.vi.test");
    auto nozzle = DravitoNozzle::discover_with_paths_for_language(folder.paths, LanguageId::from("vi"));
    ASSERT_TRUE(nozzle) << nozzle.error().text();
    const std::string digest = test::sha256sum(dir / "plugin.iife.js");
    // The same digest is expected in two fields: both carry the SHA-256 of the entry file as it
    // lies on disk.
    EXPECT_EQ(nozzle->manifest,
              (LanguageManifest{"velmora.language/v2", "lang.vi.test", "0.1.0", digest, digest}));
    EXPECT_EQ(nozzle->entry_path, (dir / "plugin.iife.js").string());
    EXPECT_EQ(nozzle->plugin_id, "lang.vi.test");
    EXPECT_EQ(nozzle->languages, std::vector<LanguageId>{LanguageId::from("vi")});
    EXPECT_TRUE(nozzle->config.empty());

    // Another client of the same content on this thread shares the context.
    auto again = DravitoNozzle::discover_with_paths_for_plugin(folder.paths, "lang.vi.test");
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(again->context, nozzle->context);
}

TEST(DravitoDiscovery, FirstByOrderThenId) {
    struct Case {
        int order_a;
        int order_b;
        const char* chosen;
    };
    // The lower order wins: 5 beats 10 although b was added last. Equal orders fall back to the
    // id, so a comes before b. The order is signed, so -1 sorts before 5.
    for (const Case c : {Case{10, 5, "lang.vi.b"}, Case{5, 5, "lang.vi.a"}, Case{-1, 5, "lang.vi.a"}}) {
        // A fresh folder for each case, since packages left from the case before would compete
        // under the same ids.
        PluginsFolder folder;
        add_any_package(folder, "lang.vi.a", c.order_a);
        add_any_package(folder, "lang.vi.b", c.order_b);
        auto nozzle = DravitoNozzle::discover_with_paths_for_language(folder.paths, LanguageId::from("vi"));
        ASSERT_TRUE(nozzle) << nozzle.error().text();
        EXPECT_EQ(nozzle->plugin_id, c.chosen) << c.order_a << " " << c.order_b;
    }
}

TEST(DravitoDiscovery, TagsAndIdsMatchExactly) {
    PluginsFolder folder;
    // Near misses for the tag vi: a longer tag, no part after the tag, an empty tag, upper case, a
    // leading space in the tag, and a prefix before lang. A match on a mere prefix or substring
    // would pick one of them up.
    for (const char* id : {"lang.vie.x", "lang.vi", "lang..x", "lang.VI.x", "lang. vi.x", "xlang.vi.x"}) {
        add_any_package(folder, id);
    }
    // This id would match vi, so only the false passed here keeps both kinds of lookup from
    // finding it.
    add_any_package(folder, "lang.vi.off", 1, false);
    folder.add("hook-smooth");
    struct Case {
        const char* language;
        const char* error;
    };
    EXPECT_EQ(
        error_text(DravitoNozzle::discover_with_paths_for_language(folder.paths, LanguageId::from("vi"))),
        "no installed language module for vi");
    // An empty language does not match the empty tag of lang..x. The message then ends in a space,
    // because the tag it prints is empty.
    EXPECT_EQ(error_text(DravitoNozzle::discover_with_paths_for_language(folder.paths, LanguageId::from(""))),
              "no installed language module for ");
    auto vie = DravitoNozzle::discover_with_paths_for_language(folder.paths, LanguageId::from("vie"));
    ASSERT_TRUE(vie) << vie.error().text();
    EXPECT_EQ(vie->plugin_id, "lang.vie.x");
    auto upper = DravitoNozzle::discover_with_paths_for_language(folder.paths, LanguageId::from("VI"));
    ASSERT_TRUE(upper) << upper.error().text();
    EXPECT_EQ(upper->plugin_id, "lang.VI.x");

    // The field named language holds a plugin id here. The first five ids end as missing, and the
    // fifth keeps its leading space in the message, so ids are not trimmed. The last two are
    // installed above, yet are refused for their form: one has no part after the tag, the other an
    // empty tag.
    const Case by_id[] = {
        {"lang.vi.off", "language module missing: lang.vi.off"},
        {"hook.smooth", "language module missing: hook.smooth"},
        {"lang.vi.x", "language module missing: lang.vi.x"},
        {"LANG.VIE.X", "language module missing: LANG.VIE.X"},
        {" lang.vie.x", "language module missing:  lang.vie.x"},
        {"lang.vi", "language plugin id lang.vi must follow lang.<tag>.*"},
        {"lang..x", "language plugin id lang..x must follow lang.<tag>.*"},
    };
    for (const Case& c : by_id) {
        EXPECT_EQ(error_text(DravitoNozzle::discover_with_paths_for_plugin(folder.paths, c.language)),
                  c.error);
    }
}

TEST(DravitoDiscovery, NothingInstalled) {
    PluginsFolder folder;
    EXPECT_EQ(error_text(DravitoNozzle::discover_with_paths_for_plugin(folder.paths, "lang.vi.test")),
              "language module missing: lang.vi.test");
    EXPECT_EQ(
        error_text(DravitoNozzle::discover_with_paths_for_language(folder.paths, LanguageId::from("vi"))),
        "no installed language module for vi");
}

TEST(DravitoDiscovery, AFailingFirstMatchIsTheAnswer) {
    PluginsFolder folder;
    add_language_package(folder, "lang.vi.test");
    // Order 1 puts this package ahead of lang.vi.test, so a lookup by language meets it first.
    const fs::path broken = add_any_package(folder, "lang.vi.a", 1);
    // Sixty-four hex digits, the length of a SHA-256 digest, so the check gets as far as comparing
    // the two digests.
    const std::string wrong(64, '0');
    // Only the manifest is replaced. The entry file stays as it was added, so its digest can still
    // be taken below for the expected text.
    test_support::write_file(broken / "plugin.toml", "id = \"lang.vi.a\"\nrole = \"language\"\norder = 1\n"
                                                     "enabled_by_default = true\nsha256 = \"" +
                                                         wrong + "\"\n");
    const std::string actual = test::sha256sum(broken / "plugin.iife.js");
    // The error names lang.vi.a even though lang.vi.test would serve the same language: the lookup
    // does not move on to the next match.
    EXPECT_EQ(
        error_text(DravitoNozzle::discover_with_paths_for_language(folder.paths, LanguageId::from("vi"))),
        "language plugin lang.vi.a entry hash mismatch: plugin.toml " + wrong + ", actual " + actual);
    // By id the next package is found, of course.
    EXPECT_TRUE(DravitoNozzle::discover_with_paths_for_plugin(folder.paths, "lang.vi.test"));
}

TEST(DravitoDiscovery, UpperCaseDigestMatches) {
    PluginsFolder folder;
    const fs::path dir = add_language_package(folder, "lang.vi.test");
    std::string manifest = test_support::read_file(dir / "plugin.toml");
    const std::string digest = test::sha256sum(dir / "plugin.iife.js");
    const std::string upper = base::ascii_uppercase(digest);
    // Without this guard a digest missing from the manifest would make replace() throw on the npos
    // position instead of failing the test with a clear message.
    ASSERT_NE(manifest.find(digest), std::string::npos);
    manifest.replace(manifest.find(digest), digest.size(), upper);
    test_support::write_file(dir / "plugin.toml", manifest);
    auto nozzle = DravitoNozzle::discover_with_paths_for_plugin(folder.paths, "lang.vi.test");
    ASSERT_TRUE(nozzle) << nozzle.error().text();
    // The client reports the digest in lower case although plugin.toml has it in upper case, so
    // code that compares entry_sha256 need not fold case.
    EXPECT_EQ(nozzle->manifest.entry_sha256, digest);
}

TEST(DravitoResolve, EntryChecks) {
    test_support::TempDir temp("dravito-entry");
    const fs::path dir = temp / "pkg";
    fs::create_directories(dir);
    // The file outside the package exists, so the ../ case is refused for the form of its path and
    // not because the read finds nothing.
    test_support::write_file(temp / "outside.js", "plugin({id: \"lang.vi.bad\", role: \"language\"});");
    // The link's own path is plainly inside the package. Only following it to its target shows
    // that it leaves.
    fs::create_symlink(temp / "outside.js", dir / "link.js");
    // The text before \xe9 is six bytes long, at offsets 0 to 5, so the bad byte is at 6, as the
    // expected error says. The newline after it cannot continue a UTF-8 sequence.
    test_support::write_file(dir / "latin1.js", "// caf\xe9\nplugin({});");
    struct Case {
        std::string entry;
        std::string error;
    };
    // Appending an empty path adds the trailing separator, so file names can be joined on as plain
    // text.
    const std::string base = (dir / "").string();
    const Case cases[] = {
        {"missing.js", "read language plugin " + base + "missing.js: No such file or directory (os error 2)"},
        {"../outside.js", "read language plugin " + base +
                              "../outside.js: entry `../outside.js` must use a package-relative path"},
        {"link.js", "read language plugin " + base + "link.js: entry `link.js` escapes its package"},
        {"latin1.js", "language plugin lang.vi.bad entry is not UTF-8: invalid UTF-8 sequence at byte 6"},
    };
    for (const Case& c : cases) {
        test_support::write_file(dir / "plugin.toml",
                                 "id = \"lang.vi.bad\"\nrole = \"language\"\nentry = \"" + c.entry + "\"\n");
        auto resolved = resolve_plugin_record(record_of(dir));
        ASSERT_FALSE(resolved) << c.entry;
        EXPECT_EQ(resolved.error().kind, PlanError::Kind::Message);
        EXPECT_EQ(resolved.error().text(), c.error);
    }
}

TEST(DravitoResolve, DescribeChecks) {
    struct Case {
        const char* package;
        std::string error;
    };
    const Case cases[] = {
        {"lang-id-mismatch", "language plugin manifest id lang.vi.x does not match describe id lang.vi.x2"},
        {"lang-role-hook", "language plugin lang.vi.h described role=hook, expected language"},
    };
    for (const Case& c : cases) {
        // Resolving succeeds for these packages. The mismatch comes to light only in
        // from_resolved, which compares the manifest with what the package's code describes.
        auto resolved = resolve_plugin_record(record_of(test::language_package(c.package)));
        ASSERT_TRUE(resolved) << resolved.error().text();
        auto nozzle = DravitoNozzle::from_resolved(std::move(*resolved));
        EXPECT_EQ(error_text(nozzle), c.error);
    }

    test_support::TempDir temp("dravito-throws");
    test_support::write_file(temp / "plugin.iife.js", "throw new Error(\"no load today\");");
    test_support::write_file(temp / "plugin.toml", "id = \"lang.vi.throws\"\nrole = \"language\"\n");
    // A script that throws when loaded still resolves, because its code is first evaluated in
    // from_resolved.
    auto resolved = resolve_plugin_record(record_of(temp.path()));
    ASSERT_TRUE(resolved);
    // The context's own text, as the cache gives it.
    EXPECT_EQ(error_text(DravitoNozzle::from_resolved(std::move(*resolved))),
              "eval plugin bundle: Exception generated by QuickJS");
}

TEST(DravitoDescribe, VersionControlsAndSplitOptions) {
    PluginsFolder folder;
    add_language_package(folder, "lang.vi.test");
    add_language_package(folder, "lang.vi.probe");
    auto test_nozzle = DravitoNozzle::discover_with_paths_for_plugin(folder.paths, "lang.vi.test");
    auto probe = DravitoNozzle::discover_with_paths_for_plugin(folder.paths, "lang.vi.probe");
    ASSERT_TRUE(test_nozzle && probe);

    // The describe reply's version, not plugin.toml's 0.1.0.
    EXPECT_EQ(probe->manifest.version, "0.2.0");
    auto described = probe->describe();
    ASSERT_TRUE(described) << described.error().text();
    EXPECT_EQ(described->protocol, "velmora.plugin/v1");
    EXPECT_EQ(described->role, pp::PackageRole::Language);

    auto controls = test_nozzle->plugin_controls();
    ASSERT_TRUE(controls) << controls.error().text();
    ASSERT_EQ(controls->size(), 1u);
    EXPECT_EQ((*controls)[0].key, "showPhoneSplits");
    EXPECT_EQ((*controls)[0].control_type, pp::PluginControlType::Boolean);
    EXPECT_EQ((*controls)[0].cache_scope, pp::PluginCacheScope::TimingAndLater);
    auto probe_controls = probe->plugin_controls();
    ASSERT_TRUE(probe_controls);
    // The count is asserted, not just expected, because the lines below index up to 3.
    ASSERT_EQ(probe_controls->size(), 4u);
    EXPECT_EQ((*probe_controls)[1].label, "Probe splits");
    EXPECT_EQ((*probe_controls)[3].key, "showphonesplits");

    auto options = test_nozzle->timing_ux_options();
    ASSERT_TRUE(options);
    // Only the label is named, so the other members are compared with their defaults: this control
    // changes nothing but the label.
    EXPECT_EQ(*options, (TimingUxOptions{.label = "Show test phone splits"}));
    // The probe's controls in turn: an empty label keeps what stands and an
    // empty help empties it, a boolean false turns the default off; a choice
    // defaulting to true and a boolean control with a text default leave it
    // off; a key that differs in case is not read.
    auto probe_options = probe->timing_ux_options();
    ASSERT_TRUE(probe_options);
    EXPECT_EQ(*probe_options, (TimingUxOptions{.label = "Probe splits", .help = "", .default_on = false}));
}

TEST(DravitoReplies, UnexpectedResponsesByCode) {
    struct Case {
        std::string code;
        PlanError expected;
    };
    // Two codes give the schema error and two the route error. Anything else becomes a message
    // with the operation, the code and the text. Codes are compared exactly, so a capital U or a
    // trailing space misses, and an empty code leaves two spaces before the dash.
    const Case cases[] = {
        {"bad_protocol", PlanError::incompatible_schema("m")},
        {"incompatible_schema", PlanError::incompatible_schema("m")},
        {"unsupported", PlanError::unsupported_route("m")},
        {"unsupported_op", PlanError::unsupported_route("m")},
        {"Unsupported", PlanError::message("language plugin plan: Unsupported - m")},
        {"unsupported ", PlanError::message("language plugin plan: unsupported  - m")},
        {"exception", PlanError::message("language plugin plan: exception - m")},
        {"", PlanError::message("language plugin plan:  - m")},
    };
    for (const Case& c : cases) {
        const pp::PluginResponse reply = pp::PluginError{{c.code, "m"}};
        EXPECT_EQ(unexpected_plugin_response("plan", reply), c.expected) << c.code;
    }
    // For the route and schema kinds the text is a fixed prefix and the plugin's message. The
    // operation passed in does not appear, unlike in the general message.
    EXPECT_EQ(unexpected_plugin_response("describe", pp::PluginError{{"unsupported_op", "nope"}}).text(),
              "unsupported language route: nope");
    EXPECT_EQ(unexpected_plugin_response("finalize", pp::PluginError{{"bad_protocol", "x"}}).text(),
              "incompatible language schema: x");
    // A reply that is no error but of the wrong type is reported too, with its debug text in place
    // of a code and message.
    const pp::PluginResponse result =
        pp::PostPitchResult{.f0 = {1.5f}, .affected_frames = 2, .diagnostics = {}};
    EXPECT_EQ(unexpected_plugin_response("plan", result).text(),
              "language plugin plan: unexpected response " + pp::debug_text(result));
    // The expectation above builds its text with debug_text itself, so it would hold for any
    // output. This line checks separately that the output names the reply's type.
    EXPECT_NE(pp::debug_text(result).find("PostPitch"), std::string::npos);
}

} // namespace
} // namespace editor::surface::dravito
