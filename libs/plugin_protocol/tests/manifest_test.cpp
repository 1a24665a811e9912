// Reading "plugin.toml": the records as read, the file-level merge of
// sections into the effective top-level values, and the exact failure texts.
#include "plugin_protocol/plugin_manifest.h"

#include "base/unicode.h"

#include <gtest/gtest.h>

#include <string>

namespace plugin_protocol {
namespace {

using nlohmann::json;

// Reads text that is expected to be valid. A function that returns a value cannot use ASSERT, so a
// failure is recorded with the text and the error, and an empty manifest is returned for the
// caller's checks to go on with.
PluginManifest parsed(std::string_view text) {
    auto m = parse_manifest(text);
    EXPECT_TRUE(m.has_value()) << text << "\n" << (m ? "" : m.error().text());
    return m ? *m : PluginManifest{};
}

// The counterpart of parsed() for text that must be refused. If it is accepted after all, the
// failure is recorded and an empty string is returned, which then also fails the caller's
// comparison.
std::string failure(std::string_view text) {
    auto m = parse_manifest(text);
    EXPECT_FALSE(m.has_value()) << text;
    return m ? std::string() : m.error().text();
}

// The last line of a TOML report: the message itself.
std::string message_of(const std::string& text) {
    // Text without a line break comes back whole: rfind gives npos, and npos + 1 wraps round to 0.
    return text.substr(text.rfind('\n') + 1);
}

// With no text at all, every value comes from the defaults. Optional sections stay unset rather
// than becoming empty records, so a caller can tell a missing section from an empty one.
TEST(ParseManifest, EmptyTextTakesEveryDefault) {
    const PluginManifest m = parsed("");
    EXPECT_EQ(m.protocol, "velmora.plugin/v1");
    EXPECT_EQ(m.id, "");
    EXPECT_EQ(m.name, "");
    EXPECT_EQ(m.version, "1.0.0");
    EXPECT_EQ(m.role, PackageRole::Hook);
    EXPECT_EQ(m.stage, PluginStage::PostPitch);
    EXPECT_EQ(m.runtime, PluginRuntimeKind::QuickJs);
    EXPECT_EQ(m.entry, "plugin.iife.js");
    EXPECT_EQ(m.sha256, std::nullopt);
    EXPECT_EQ(m.order, 100);
    EXPECT_FALSE(m.enabled_by_default);
    EXPECT_FALSE(m.package || m.plugin || m.verification || m.ui || m.update);
    EXPECT_TRUE(m.fs.empty());
}

// The three bytes EF BB BF may stand before the first key without becoming part of it. In the
// literal, the escape `\xBF` ends at `i` because that is not a hex digit; a key starting with a to
// f would be swallowed by it.
TEST(ParseManifest, ByteOrderMarkIsSkipped) {
    EXPECT_EQ(parsed("\xEF\xBB\xBFid = \"a\"\n").id, "a");
}

// One row: the text and what the effective top-level fields become.
struct MergeCase {
    // The last three fields default to what a manifest gets when it does not set them, so a row
    // names them only when it expects something else.
    const char* name;
    const char* text;
    PackageRole role;
    // An expected nullopt means that the merged manifest has no stage, which is the case for roles
    // other than hook when the text sets none.
    std::optional<PluginStage> stage;
    PluginRuntimeKind runtime = PluginRuntimeKind::QuickJs;
    std::int32_t order = 100;
    bool enabled_by_default = false;
};

// A [plugin] table replaces the top-level role, runtime, order and enabled_by_default even where
// it leaves them out: `order = 5` above an empty [plugin] ends as 100. A stage turns the role into
// hook only when both stand at the same level. A top-level stage is kept beside a [plugin] table,
// but that table's role stays, as the exporter row shows.
TEST(ParseManifest, SectionsMergeIntoTheTopLevel) {
    const MergeCase cases[] = {
        {"empty plugin table", "[plugin]\n", PackageRole::Hook, PluginStage::PostPitch},
        {"plugin defaults override the top level",
         "order = 5\nruntime = \"native\"\nenabled_by_default = true\nrole = \"exporter\"\n[plugin]\n",
         PackageRole::Hook, PluginStage::PostPitch},
        {"top-level values without a plugin table",
         "order = -5\nruntime = \"native\"\nenabled_by_default = true\nrole = \"exporter\"\n",
         PackageRole::Exporter, std::nullopt, PluginRuntimeKind::Native, -5, true},
        {"stage makes a hook", "stage = \"language.plan\"\nrole = \"importer\"\n", PackageRole::Hook,
         PluginStage::LanguagePlan},
        {"stage in the plugin table makes a hook", "[plugin]\nrole = \"language\"\nstage = \"post_pitch\"\n",
         PackageRole::Hook, PluginStage::PostPitch},
        {"importer without stage", "[plugin]\nrole = \"importer\"\n", PackageRole::Importer, std::nullopt},
        {"language without stage", "role = \"language\"\n", PackageRole::Language, std::nullopt},
        {"top-level stage beside a plugin table keeps the table's role",
         "stage = \"language.finalize\"\n[plugin]\nrole = \"exporter\"\n", PackageRole::Exporter,
         PluginStage::LanguageFinalize},
        {"role as a one-entry table", "role = { importer = {} }\n", PackageRole::Importer, std::nullopt},
        {"role as a one-entry table with an empty array", "[plugin]\nrole = { exporter = [] }\n",
         PackageRole::Exporter, std::nullopt},
        {"plugin table values", "[plugin]\nruntime = \"native\"\norder = 7\nenabled_by_default = true\n",
         PackageRole::Hook, PluginStage::PostPitch, PluginRuntimeKind::Native, 7, true},
        {"camel-case keys are not recognised", "enabledByDefault = true\n[plugin]\nenabledByDefault = true\n",
         PackageRole::Hook, PluginStage::PostPitch},
        {"order at the i32 bounds", "order = -2147483648\n", PackageRole::Hook, PluginStage::PostPitch,
         PluginRuntimeKind::QuickJs, -2147483647 - 1},
    };
    // The rows are checked on the merged top-level fields only; what the sections themselves hold
    // is left to the tests below.
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PluginManifest m = parsed(c.text);
        EXPECT_EQ(m.role, c.role);
        EXPECT_EQ(m.stage, c.stage);
        EXPECT_EQ(m.runtime, c.runtime);
        EXPECT_EQ(m.order, c.order);
        EXPECT_EQ(m.enabled_by_default, c.enabled_by_default);
    }
}

// These fields follow other rules than the role and order. A section's value is used where it is
// set, but an empty section does not reset the top-level one, and for the id and name the top
// level comes first.
TEST(ParseManifest, IdentityVersionEntryAndDigest) {
    PluginManifest m = parsed("[package]\nid = \"a\"\n");
    EXPECT_EQ(m.id, "a");
    // No name is given anywhere, so the id from [package] serves as the name as well.
    EXPECT_EQ(m.name, "a");
    EXPECT_EQ(m.version, "1.0.0");

    // With both places filled, the top level wins for the id and name. The version is taken from
    // [package] because the top level sets none.
    m = parsed(
        "id = \"top\"\nname = \"Top\"\n[package]\nid = \"pkg\"\nname = \"Pkg\"\nversion = \"2.0.0\"\n");
    EXPECT_EQ(m.id, "top");
    EXPECT_EQ(m.name, "Top");
    EXPECT_EQ(m.version, "2.0.0");
    EXPECT_EQ(m.package->id, "pkg"); // sections stay as read

    // Here the direction is reversed: the digest in [verification] and the entry in [plugin]
    // replace the top-level values.
    m = parsed(
        "sha256 = \"top\"\nentry = \"a.js\"\n[verification]\nsha256 = \"abc\"\n[plugin]\nentry = \"b.js\"\n");
    EXPECT_EQ(m.sha256, "abc");
    EXPECT_EQ(m.entry, "b.js");
    // Both sections are present but empty, so "top" and "a.js" stay. This differs from `order`,
    // which an empty [plugin] puts back to its default.
    m = parsed("sha256 = \"top\"\nentry = \"a.js\"\n[verification]\n[plugin]\n");
    EXPECT_EQ(m.sha256, "top");
    EXPECT_EQ(m.entry, "a.js");
    ASSERT_TRUE(m.verification);
    // The merge fills only the top level. The section keeps its missing digest although the
    // effective one is "top".
    EXPECT_EQ(m.verification->sha256, std::nullopt);

    // An explicit empty protocol is the default one.
    EXPECT_EQ(parsed("protocol = \"\"\n").protocol, "velmora.plugin/v1");
    // An empty protocol inside the table is treated in the same way as one at the top level.
    EXPECT_EQ(parsed("[plugin]\nprotocol = \"\"\n").protocol, "velmora.plugin/v1");
    // Beside a [plugin] table the top-level protocol is discarded.
    EXPECT_EQ(parsed("protocol = \"other/v9\"\n[plugin]\n").protocol, "velmora.plugin/v1");
}

// `description`, `authors` and `preserves_unvoiced` are known keys in their sections but are
// skipped at the top level, as are wholly unknown keys, even with nested values. The two controls
// use different spellings of the same things: plain strings and one-entry tables, choices as
// tables and as arrays.
TEST(ParseManifest, SectionsAreReadWholeAndUnknownKeysSkipped) {
    const PluginManifest m = parsed(R"(description = "skipped at the top"
authors = ["skipped"]
preserves_unvoiced = true
whatever = { deep = [1, 2] }

[package]
id = "pitch.wobble"
name = "Wobble"
version = "1.2.0"
description = "Adds a wobble"
authors = ["A", "B"]
license = "MIT"
repository = "https://example.invalid/r"
homepage = "https://example.invalid/h"
unknown = 1

[plugin]
stage = "post_pitch"
preserves_unvoiced = true
entry = "main.js"

[fs]
"dict.txt" = "data/dict.txt"
plain = "p.bin"

[[ui.controls]]
key = "depth"
label = "Depth"
type = "number"
min = 0
max = 1.5
default = 0.5
cacheScope = "f0_and_later"
group_index = 9
stages = ["f0"]

[[ui.controls]]
key = "mode"
label = "Mode"
type = { choice = {} }
default = { a = [1, 2.5, "x", true], b = nan }
cacheScope = "mix_only"
help = "How"
group = "G"
groupIndex = 3
choices = [{ value = "soft", label = "Soft" }, ["hard", "Hard", "ignored"]]

[update]
metadata_url = "https://example.invalid/plugin.toml"
)");
    // The sections are optionals, so each one is asserted before it is dereferenced; otherwise a
    // missing section would end the whole test run instead of this test.
    ASSERT_TRUE(m.package);
    EXPECT_EQ(m.package->authors, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(m.package->description, "Adds a wobble");
    EXPECT_EQ(m.package->homepage, "https://example.invalid/h");
    ASSERT_TRUE(m.plugin);
    EXPECT_TRUE(m.plugin->preserves_unvoiced);
    EXPECT_EQ(m.entry, "main.js");
    // The quoted key "dict.txt" stays one key. Without the quotes, TOML would read the dot as a
    // table `dict` with a key `txt`.
    EXPECT_EQ(m.fs, (std::map<std::string, std::string>{{"dict.txt", "data/dict.txt"}, {"plain", "p.bin"}}));
    ASSERT_TRUE(m.ui);
    // The size has to be asserted, since the two references below index into the vector.
    ASSERT_EQ(m.ui->controls.size(), 2u);
    const PluginControl& depth = m.ui->controls[0];
    // The text has the integer `min = 0`, which is accepted for a floating-point field.
    EXPECT_EQ(depth.min, 0.0);
    EXPECT_EQ(depth.max, 1.5);
    // An absent bound stays unset and is not replaced by a number.
    EXPECT_EQ(depth.step, std::nullopt);
    EXPECT_EQ(depth.default_value, base::JsonValue{json(0.5)});
    EXPECT_EQ(depth.group_index, 0u); // snake case is not recognised
    EXPECT_EQ(depth.stages, (std::vector<std::string>{"f0"}));
    const PluginControl& mode = m.ui->controls[1];
    // `type = { choice = {} }` reads the same as `type = "choice"`, the one-entry table form that
    // `role` also accepts.
    EXPECT_EQ(mode.control_type, PluginControlType::Choice);
    EXPECT_EQ(mode.cache_scope, PluginCacheScope::MixOnly);
    // JSON has no way to write NaN, so `b = nan` arrives as null. The integer 1 and the float 2.5
    // keep their kinds inside the array.
    EXPECT_EQ(mode.default_value, base::JsonValue{json::parse(R"({"a": [1, 2.5, "x", true], "b": null})")});
    // The first choice is a table and the second an array read by position, value before label.
    // The array's third element lies past the last field and is dropped.
    EXPECT_EQ(mode.choices, (std::vector<PluginControlChoice>{{"soft", "Soft"}, {"hard", "Hard"}}));
    EXPECT_EQ(mode.group, "G");
    EXPECT_EQ(mode.group_index, 3u);
    ASSERT_TRUE(m.update);
    // Only `metadata_url` was given: the entry URL stays unset, and `enabled` defaults to true.
    EXPECT_EQ(m.update->entry_url, std::nullopt);
    EXPECT_TRUE(m.update->enabled);
}

// A section may also be written as an array whose elements fill the fields in order. With one
// element, `update` gets its metadata_url, and the remaining two fields take their defaults.
TEST(ParseManifest, SectionsByPosition) {
    PluginManifest m = parsed("update = [\"https://u\"]\n");
    ASSERT_TRUE(m.update);
    EXPECT_EQ(m.update->metadata_url, "https://u");
    EXPECT_EQ(m.update->entry_url, std::nullopt);
    EXPECT_TRUE(m.update->enabled);

    // The empty first element of `plugin` is its protocol, which counts as the default one, and
    // the second is its role. In `update` the fourth element has no field to go to and is ignored.
    m = parsed("package = [\"id\", \"Name\", \"3.0\", \"d\", [\"x\"]]\nplugin = [\"\", \"importer\"]\n"
               "update = [\"m\", \"e\", false, \"beyond the last field\"]\n");
    EXPECT_EQ(m.id, "id");
    EXPECT_EQ(m.name, "Name");
    EXPECT_EQ(m.version, "3.0");
    EXPECT_EQ(m.package->authors, std::vector<std::string>{"x"});
    EXPECT_EQ(m.role, PackageRole::Importer);
    EXPECT_EQ(m.update->entry_url, "e");
    EXPECT_FALSE(m.update->enabled);

    // A control of 10 elements (up to cacheScope) reads; trailing fields default.
    m = parsed("[ui]\ncontrols = [[\"k\", \"K\", \"integer\", 1, 2, 1, 0, [], \"h\", \"stem_and_later\"]]\n");
    ASSERT_EQ(m.ui->controls.size(), 1u);
    // The tenth element is the last required one. The failure table below has the same array
    // without it, which is refused with "invalid length 9".
    EXPECT_EQ(m.ui->controls[0].cache_scope, PluginCacheScope::StemAndLater);
    EXPECT_EQ(m.ui->controls[0].help, "h");
    EXPECT_EQ(m.ui->controls[0].group_index, 0u);
}

// Failures of the reader: the message (the report's last line) and where
// the report points.
struct FailureCase {
    // Line and column count from 1. For a wrong value they point at the value and not its key: in
    // `order = 2147483648` the value starts at column 9.
    const char* text;
    const char* message;
    int line;
    int column;
};

// A missing field is reported at the start of its table, which is the header or the opening brace.
// Bad values are reported before missing fields, so `cacheScope = "f0"` fails on the variant
// although `key` is absent too. For arrays, the length in the message is the index of the first
// required element that is missing: three elements give 6, because min, max and step at 3 to 5 may
// be absent and default at 6 may not.
TEST(ParseManifest, ReaderFailuresNameTheProblemAndItsPlace) {
    const FailureCase cases[] = {
        {"[update]\nenabled = false\n", "missing field `metadata_url`", 1, 1},
        {"role = \"Hook\"\n",
         "unknown variant `Hook`, expected one of `language`, `hook`, `importer`, `exporter`", 1, 8},
        {"id = \"x\"\nstage = \"post-pitch\"\n",
         "unknown variant `post-pitch`, expected one of `post_pitch`, `language.plan`, `language.finalize`",
         2, 9},
        {"stage = \"postPitch\"\n",
         "unknown variant `postPitch`, expected one of `post_pitch`, `language.plan`, `language.finalize`", 1,
         9},
        {"runtime = \"js\"\n", "unknown variant `js`, expected `native` or `quickjs`", 1, 11},
        {"role = {}\n", "wanted exactly 1 element, found 0 elements", 1, 8},
        {"role = { hook = {}, language = {} }\n", "wanted exactly 1 element, more than 1 element", 1, 8},
        {"role = { hook = { a = 1 } }\n", "expected empty table", 1, 17},
        {"role = { hook = 1 }\n", "expected table, found integer", 1, 17},
        {"role = 1\n", "wanted string or table", 1, 8},
        {"role = [\"hook\"]\n", "wanted string or table", 1, 8},
        {"order = 2147483648\n", "invalid value: integer `2147483648`, expected i32", 1, 9},
        {"order = \"1\"\n", "invalid type: string \"1\", expected i32", 1, 9},
        {"id = 5\n", "invalid type: integer `5`, expected a string", 1, 6},
        {"order = -inf\n", "invalid type: floating point `-inf`, expected i32", 1, 9},
        {"name = nan\n", "invalid type: floating point `NaN`, expected a string", 1, 8},
        {"version = \"a\\nb\"\nversion2 = 1\nid = [\"x\"]\n", "invalid type: sequence, expected a string", 3,
         6},
        {"enabled_by_default = \"yes\"\n", "invalid type: string \"yes\", expected a boolean", 1, 22},
        {"plugin = \"x\"\n", "invalid type: string \"x\", expected struct PluginSection", 1, 10},
        {"package = 1\n", "invalid type: integer `1`, expected struct PackageSection", 1, 11},
        {"verification = true\n", "invalid type: boolean `true`, expected struct VerificationSection", 1, 16},
        {"ui = 2.5\n", "invalid type: floating point `2.5`, expected struct PluginManifestUi", 1, 6},
        {"update = []\n", "invalid length 0, expected struct PluginUpdate with 3 elements", 1, 10},
        {"fs = 1\n", "invalid type: integer `1`, expected a map", 1, 6},
        {"[fs]\na = 1\n", "invalid type: integer `1`, expected a string", 2, 5},
        {"[package]\nauthors = \"me\"\n", "invalid type: string \"me\", expected a sequence", 2, 11},
        {"[ui]\ncontrols = { key = \"k\" }\n", "invalid type: map, expected a sequence", 2, 12},
        {"[[ui.controls]]\nkey = \"k\"\nlabel = \"K\"\ntype = \"number\"\ndefault = 1\n",
         "missing field `cacheScope`", 1, 1},
        {"[[ui.controls]]\nkey = \"k\"\nlabel = \"K\"\ntype = \"number\"\ncacheScope = \"mix_only\"\n",
         "missing field `default`", 1, 1},
        {"[[ui.controls]]\nlabel = \"K\"\n", "missing field `key`", 1, 1},
        {"[[ui.controls]]\nkey = \"k\"\nlabel = \"K\"\ntype = \"Choice\"\n",
         "unknown variant `Choice`, expected one of `boolean`, `integer`, `number`, `string`, `choice`", 4,
         8},
        {"[[ui.controls]]\ncacheScope = \"f0\"\n",
         "unknown variant `f0`, expected one of `timing_and_later`, `f0_and_later`, `mel_and_later`, "
         "`stem_and_later`, `mix_only`",
         2, 14},
        {"[ui]\ncontrols = [[\"k\", \"K\", \"number\", 0, 1, 0.1, 0, [], \"h\"]]\n",
         "invalid length 9, expected struct PluginControl with 13 elements", 2, 13},
        {"[ui]\ncontrols = [[\"k\", \"K\", \"number\"]]\n",
         "invalid length 6, expected struct PluginControl with 13 elements", 2, 13},
        {"[ui]\ncontrols = [5]\n", "invalid type: integer `5`, expected struct PluginControl", 2, 13},
        {"[[ui.controls]]\nchoices = [[\"only\"]]\n",
         "invalid length 1, expected struct PluginControlChoice with 2 elements", 2, 12},
        {"[[ui.controls]]\nchoices = [{ value = 1, label = \"One\" }]\n",
         "invalid type: integer `1`, expected a string", 2, 22},
        {"[[ui.controls]]\nchoices = [{ label = \"One\" }]\n", "missing field `value`", 2, 12},
        {"[[ui.controls]]\ngroupIndex = -1\n", "invalid value: integer `-1`, expected u32", 2, 14},
        {"[[ui.controls]]\ngroupIndex = 1.0\n", "invalid type: floating point `1.0`, expected u32", 2, 14},
        {"[[ui.controls]]\nmin = \"0\"\n", "invalid type: string \"0\", expected f64", 2, 7},
        {"[[ui.controls]]\ndefault = 1979-05-27\n", "invalid type: datetime, expected any valid JSON value",
         2, 11},
        {"[[ui.controls]]\ndefault = [1, 07:32:00]\n",
         "invalid type: datetime, expected any valid JSON value", 2, 15},
    };
    // The message and the place are checked apart, so the quoted source lines between them do not
    // have to be repeated in every row.
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = failure(c.text);
        EXPECT_EQ(message_of(text), c.message);
        // The line break after the column is part of the comparison; without it an expected column
        // 1 would also accept 12.
        EXPECT_TRUE(text.starts_with("plugin.toml: TOML parse error at line " + std::to_string(c.line) +
                                     ", column " + std::to_string(c.column) + "\n"))
            << text;
    }
}

// In sorted order `id` would come before `stage`, so the first text fails on `stage` only if
// faults are ranked by their place in the file. `zeta` is an unknown key and causes no failure,
// and the [update] table without its required field comes too late to be named.
TEST(ParseManifest, TheFirstFaultInTheFileIsReported) {
    // toml++ sorts keys; "zeta" stands first in the text and is reported first.
    EXPECT_EQ(message_of(failure("zeta = 1\nstage = \"x\"\nid = 2\n[update]\n")),
              "unknown variant `x`, expected one of `post_pitch`, `language.plan`, `language.finalize`");
    // The same check with two keys: `order` sorts after `id` but stands before it in the text.
    EXPECT_EQ(message_of(failure("order = \"z\"\nid = 2\n")), "invalid type: string \"z\", expected i32");
}

// The markers cover the whole value including its quotes, six characters for `"Hook"`. They start
// below column 8, after the seven characters of `role = `.
TEST(ParseManifest, ReportShowsTheLineWithAMarker) {
    EXPECT_EQ(failure("id = \"x\"\nrole = \"Hook\"\n"),
              "plugin.toml: TOML parse error at line 2, column 8\n"
              "  |\n"
              "2 | role = \"Hook\"\n"
              "  |        ^^^^^^\n"
              "unknown variant `Hook`, expected one of `language`, `hook`, `importer`, `exporter`");
}

TEST(ParseManifest, SyntaxErrorsAreReportedWithTheirLine) {
    const std::pair<const char*, int> cases[] = {
        {"id = \n", 1},        {"id = \"a\"\nid = \"b\"\n", 2}, {"[plugin]\nrole = \"hook\"\n[plugin]\n", 3},
        {"a = \"\xff\"\n", 1}, {"a = [1,\n  ,2]\n", 2},
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        const std::string report = failure(text);
        EXPECT_TRUE(
            report.starts_with("plugin.toml: TOML parse error at line " + std::to_string(line) + ", column "))
            << report;
    }
}

// The excerpt holds 40 characters before the fault and 40 from it on: columns 218 to 297, which is
// substr(217, 80). The marker is indented by 41, one more than 40, for the ellipsis in front.
TEST(ParseManifest, NestingTooDeepIsReportedAsASyntaxError) {
    // A table header nested 100,000 deep: refused at its 129th table.
    std::string header = "[t";
    // The count starts at 1 because the header already holds its first `t`. The nth `t` stands at
    // column 2n, so the 129th is at column 258, the one the report names.
    for (int i = 1; i < 100000; ++i) {
        header += ".t";
    }
    header += "]";
    // Of the 200,001-character line only 80 around the fault are quoted.
    EXPECT_EQ(failure("id = \"x\"\n" + header + "\nx = 1\n"),
              "plugin.toml: TOML parse error at line 2, column 258\n"
              "  |\n"
              "2 | \u2026" +
                  header.substr(217, 80) + "\u2026\n  | " + std::string(41, ' ') +
                  "^\nexceeded maximum nesting depth of 128");
}

// A report must stay short however long the source line or the quoted value is. Both are cut by
// code points and not by bytes, which the row with two-byte characters tells apart: its 80 code
// points are 160 bytes.
TEST(ParseManifest, ReportsQuoteAShortExcerptOfALongLine) {
    const std::string x(200000, 'x');
    std::string e; // 100,000 two-byte characters
    for (int i = 0; i < 100000; ++i) {
        e += "\u00e9";
    }
    const struct {
        std::string text;
        // At most 80 code points of the source are shown, not counting the ellipsis. For `role =
        // "` that is 8 characters and 72 of the value; for `order = "` it is 9 and 71.
        std::string line;    // the excerpt the report shows
        // A leading ellipsis counts here as well. In the rows cut at the start, 80 is the ellipsis
        // and 79 characters, which puts the marker under the last character of the line.
        std::size_t marker;  // code points before the marker
        // In the redefinition row the message has 70 characters before the key, so a limit of 160
        // leaves 90 of the x's.
        std::string message; // its last line
    } cases[] = {
        // The fault near the start: cut at the end only. The value the
        // message names is cut too.
        {"role = \"" + x + "\"\n", "role = \"" + x.substr(0, 72) + "\u2026", 7,
         "unknown variant `" + x.substr(0, 80) +
             "\u2026`, expected one of `language`, `hook`, `importer`, `exporter`"},
        {"order = \"" + e + "\"\n", "order = \"" + e.substr(0, 2 * 71) + "\u2026", 8,
         "invalid type: string \"" + e.substr(0, 2 * 80) + "\u2026\", expected i32"},
        // The fault near the end: cut at the start only. The TOML reader's
        // message quotes the key, cut to 160 code points.
        {x + " = 1\n" + x + " = 2\n", "\u2026" + x.substr(0, 76) + " = 2", 80,
         "Error while parsing key-value pair: cannot redefine existing integer '" + x.substr(0, 90) +
             "\u2026"},
        {"name = \"" + x + "\" 5\n", "\u2026" + x.substr(0, 77) + "\" 5", 80,
         "Error while parsing key-value pair: expected a comment or whitespace, saw '5'"},
    };
    for (const auto& c : cases) {
        const std::string report = failure(c.text);
        // The trace is cut as well, so that a report that was not shortened does not flood the
        // test output.
        SCOPED_TRACE(report.substr(0, 400));
        // The limit is in bytes, while the source lines have 200,000 bytes or more.
        EXPECT_LT(report.size(), 800u);
        // A cut through the middle of a two-byte character would leave half of it and make the
        // report invalid UTF-8.
        EXPECT_TRUE(base::is_valid_utf8(report));
        std::vector<std::string> lines;
        // Splits the report at its line breaks. Without a further break, find gives npos, which
        // min turns into the size, and the next start is then past the end and stops the loop. The
        // `<=` keeps an empty last line after a final break, so a stray one would be counted.
        for (std::size_t start = 0; start <= report.size();) {
            const std::size_t end = std::min(report.find('\n', start), report.size());
            lines.push_back(report.substr(start, end - start));
            start = end + 1;
        }
        // The five lines are the place, an empty gutter, the source excerpt, the marker and the
        // message. The checks below index them, so a wrong count has to stop the test.
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[2].substr(1), " | " + c.line);
        // Only the first caret is checked, because how many follow depends on the length of the
        // faulty value.
        EXPECT_TRUE(lines[3].starts_with("  | " + std::string(c.marker, ' ') + "^"));
        EXPECT_EQ(lines[4], c.message);
    }
}

// These rules are checked on values that were read without fault, so their texts have one line
// with no position or excerpt.
TEST(ParseManifest, FileLevelRuleFailures) {
    auto m = parse_manifest("protocol = \"velmora.plugin/v2\"\n");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind, PluginProtocolError::Kind::ProtocolTagMismatch);
    EXPECT_EQ(m.error().text(),
              "plugin protocol mismatch: expected velmora.plugin/v1, got velmora.plugin/v2");
    // The comparison is exact, so a capital letter alone is a mismatch. A protocol inside [plugin]
    // is checked like one at the top level.
    EXPECT_EQ(failure("[plugin]\nprotocol = \"Velmora.plugin/v1\"\n"),
              "plugin protocol mismatch: expected velmora.plugin/v1, got Velmora.plugin/v1");

    // The stage stands at the top level and the role in the table, so the role is not turned into
    // hook and the two conflict. With both inside [plugin], the same values are accepted as a
    // hook.
    m = parse_manifest("stage = \"post_pitch\"\n[plugin]\nrole = \"language\"\n");
    ASSERT_FALSE(m);
    EXPECT_EQ(m.error().kind, PluginProtocolError::Kind::ManifestToml);
    EXPECT_EQ(m.error().text(),
              "plugin.toml: language packages must not set `stage` (they own plan+finalize)");
}

// Each of the four roles is tried with and without a stage. A language package must have none and
// a hook must have one, while importers and exporters are accepted either way.
TEST(ValidateRole, EveryCombination) {
    struct Case {
        PackageRole role;
        std::optional<PluginStage> stage;
        const char* failure; // nullptr: accepted
    };
    const Case cases[] = {
        {PackageRole::Language, PluginStage::LanguagePlan,
         "plugin.toml: language packages must not set `stage` (they own plan+finalize)"},
        {PackageRole::Language, std::nullopt, nullptr},
        {PackageRole::Hook, PluginStage::PostPitch, nullptr},
        {PackageRole::Hook, std::nullopt, "plugin.toml: hook packages require `stage`"},
        {PackageRole::Importer, PluginStage::PostPitch, nullptr},
        {PackageRole::Importer, std::nullopt, nullptr},
        {PackageRole::Exporter, PluginStage::LanguageFinalize, nullptr},
        {PackageRole::Exporter, std::nullopt, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh manifest with only these two fields set reaches combinations that the merge
        // would change before they could be checked, such as a hook without a stage.
        PluginManifest m;
        m.role = c.role;
        m.stage = c.stage;
        // The copy shows that validate_role only judges the manifest and does not repair it,
        // whether it accepts or refuses.
        const PluginManifest before = m;
        const auto result = m.validate_role();
        EXPECT_EQ(m, before);
        if (c.failure) {
            // The error may be read only if there is one, so an unexpected success has to stop the
            // test before the next line.
            ASSERT_FALSE(result) << debug_text(c.role) << " " << debug_text(c.stage);
            EXPECT_EQ(result.error().text(), c.failure);
        } else {
            EXPECT_TRUE(result) << debug_text(c.role) << " " << debug_text(c.stage);
        }
    }
}

// Each text is checked through its factory function. The length mismatch takes the result's length
// first and the context's second, so 3 and 4 would show a swap.
TEST(PluginProtocolError, TextsOfEveryCase) {
    using E = PluginProtocolError;
    EXPECT_EQ(E::request_json("m").text(), "plugin request JSON: m");
    EXPECT_EQ(E::response_json("m").text(), "plugin response JSON: m");
    EXPECT_EQ(E::post_pitch_length_mismatch(3, 4).text(),
              "post-pitch result length 3 does not match context length 4");
    EXPECT_EQ(E::post_pitch_non_finite(7).text(),
              "post-pitch result contains a non-finite sample at frame 7");
    EXPECT_EQ(E::post_pitch_unvoiced_flip(9).text(),
              "post-pitch result violated unvoiced preservation at frame 9");
}

// An unset optional prints as None and a set one as Some(...), with enumerators under their code
// names and not their TOML spellings.
TEST(DebugText, ControlAndEnumerations) {
    EXPECT_EQ(debug_text(PackageRole::Importer), "Importer");
    EXPECT_EQ(debug_text(std::optional<PluginStage>{}), "None");
    EXPECT_EQ(debug_text(std::optional<PluginStage>{PluginStage::LanguageFinalize}),
              "Some(LanguageFinalize)");
    PluginControl c;
    c.key = "depth";
    // The quote inside the label must come out escaped, or the printed string would seem to end
    // early.
    c.label = "De\"pth";
    c.control_type = PluginControlType::Number;
    // An integral double keeps its point, so this prints as Some(0.0), while max and step are left
    // unset and print as None.
    c.min = 0.0;
    // The default is printed as compact JSON without a Some around it. Its keys come out sorted,
    // so `a` precedes `b` although the text here has them the other way round.
    c.default_value = base::JsonValue{json::parse(R"({"b": 1, "a": [0.5]})")};
    c.choices = {{"a", "A"}};
    c.cache_scope = PluginCacheScope::MixOnly;
    c.group_index = 2;
    c.stages = {"f0", "pitch"};
    EXPECT_EQ(
        debug_text(c),
        "PluginControl { key: \"depth\", label: \"De\\\"pth\", control_type: Number, min: Some(0.0), "
        "max: None, step: None, default: {\"a\":[0.5],\"b\":1}, choices: [PluginControlChoice { value: "
        "\"a\", "
        "label: \"A\" }], help: None, cache_scope: MixOnly, group: None, group_index: 2, stages: [\"f0\", "
        "\"pitch\"] }");
}

} // namespace
} // namespace plugin_protocol
