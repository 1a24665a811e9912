// Writing manifests: the exact layout, the conditional keys, the one write
// failure, and read-back, both by our reader and by Python's tomllib.
#include "plugin_protocol/plugin_manifest.h"

#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <string>

namespace plugin_protocol {
namespace {

using nlohmann::json;

constexpr const char* kRichManifest = R"(id = "pitch.wobble"
sha256 = "ab"
[package]
id = "pitch.wobble"
name = "Wobble \"W\"\tTab"
version = "1.2.0"
description = "Adds\na wobble \u007F é"
authors = ["A", "B"]
homepage = "https://example.invalid/h"

[plugin]
role = "hook"
stage = "post_pitch"
runtime = "native"
order = -7
preserves_unvoiced = true

[verification]

[fs]
"dict.txt" = "data/dict.txt"
"with space" = "x"
plain = "p.bin"

[[ui.controls]]
key = "depth"
label = "Depth"
type = "number"
min = 0
max = 1e300
step = 0.1
default = 0.5
cacheScope = "f0_and_later"
groupIndex = 2
stages = ["f0", "pitch"]

[[ui.controls]]
key = "mode"
label = "Mode"
type = "choice"
default = { b = [1, -2.5, "x", true, []], a = {} , "c d" = 1e-7}
cacheScope = "mix_only"
help = "How"
group = "G"
choices = [{ value = "soft", label = "Soft" }, { value = "hard", label = "Hard" }]

[update]
metadata_url = "https://example.invalid/plugin.toml"
entry_url = "https://example.invalid/plugin.iife.js"
enabled = false
)";

// What kRichManifest must turn into, byte for byte. The root repeats values the input gave in its
// tables and adds defaults such as `entry`; `min = 0` becomes 0.0, and the `[fs]` and inline table
// keys come out sorted. The choices become tables of their own and have to end their control,
// because a key after such a header would belong to the choice.
constexpr const char* kRichWritten = R"(protocol = "velmora.plugin/v1"
id = "pitch.wobble"
version = "1.2.0"
name = "Wobble \"W\"\tTab"
role = "hook"
stage = "post_pitch"
runtime = "native"
entry = "plugin.iife.js"
sha256 = "ab"
order = -7
enabled_by_default = false

[package]
id = "pitch.wobble"
name = "Wobble \"W\"\tTab"
version = "1.2.0"
description = "Adds\na wobble \u007F é"
authors = ["A", "B"]
homepage = "https://example.invalid/h"

[plugin]
protocol = "velmora.plugin/v1"
role = "hook"
stage = "post_pitch"
runtime = "native"
order = -7
enabled_by_default = false
preserves_unvoiced = true

[verification]

[fs]
"dict.txt" = "data/dict.txt"
plain = "p.bin"
"with space" = "x"

[[ui.controls]]
key = "depth"
label = "Depth"
type = "number"
min = 0.0
max = 1e300
step = 0.1
default = 0.5
cacheScope = "f0_and_later"
groupIndex = 2
stages = ["f0", "pitch"]

[[ui.controls]]
key = "mode"
label = "Mode"
type = "choice"
default = { a = {}, b = [1, -2.5, "x", true, []], "c d" = 1e-7 }
help = "How"
cacheScope = "mix_only"
group = "G"

[[ui.controls.choices]]
value = "soft"
label = "Soft"

[[ui.controls.choices]]
value = "hard"
label = "Hard"

[update]
metadata_url = "https://example.invalid/plugin.toml"
entry_url = "https://example.invalid/plugin.iife.js"
enabled = false
)";

PluginManifest read_back(std::string_view text) {
    auto m = parse_manifest(text);
    EXPECT_TRUE(m.has_value()) << (m ? "" : m.error().text());
    return m ? *m : PluginManifest{};
}

// A failed write gives an empty string. That is itself a readable manifest, as the first fixture
// of ReadsBackToTheSameRecord shows, so the EXPECT here is what brings the failure to light.
std::string written(const PluginManifest& m) {
    auto text = write_manifest(m);
    EXPECT_TRUE(text.has_value()) << (text ? "" : text.error());
    return text ? *text : std::string();
}

TEST(WriteManifest, LayoutOfAFullManifest) {
    const PluginManifest m = read_back(kRichManifest);
    const std::string text = written(m);
    EXPECT_EQ(text, kRichWritten);
    EXPECT_EQ(read_back(text), m);
}

TEST(WriteManifest, ConditionalKeysAndBareHeaders) {
    PluginManifest m = read_back("role = \"importer\"\n[ui]\n[update]\nmetadata_url = \"u\"\n");
    // Defaults filled in by the reader are written out, such as version 1.0.0 and `enabled =
    // true`. An empty id or name keeps its line, while an absent stage, digest or `entry_url` has
    // none. The bare `[ui]` must survive, since an empty section and no section are different
    // records.
    EXPECT_EQ(written(m),
              "protocol = \"velmora.plugin/v1\"\nid = \"\"\nversion = \"1.0.0\"\nname = \"\"\n"
              "role = \"importer\"\nruntime = \"quickjs\"\nentry = \"plugin.iife.js\"\norder = 100\n"
              "enabled_by_default = false\n\n[ui]\n\n[update]\nmetadata_url = \"u\"\nenabled = true\n");
    EXPECT_EQ(read_back(written(m)), m);

    // A record built by hand: no stage, entry or digest, so none is written.
    PluginManifest bare;
    bare.role = PackageRole::Exporter;
    bare.verification = VerificationSection{};
    // The version is empty here, where the parsed record above had 1.0.0: that default comes from
    // the reader, not from the struct. Runtime and order do have values in a fresh record.
    EXPECT_EQ(written(bare),
              "protocol = \"velmora.plugin/v1\"\nid = \"\"\nversion = \"\"\nname = \"\"\n"
              "role = \"exporter\"\nruntime = \"quickjs\"\norder = 100\nenabled_by_default = false\n\n"
              "[verification]\n");
}

TEST(WriteManifest, RefusesWhatTomlCannotHold) {
    PluginManifest m;
    PluginControl c;
    c.key = "k";
    m.ui = PluginManifestUi{{c}};
    auto text = write_manifest(m);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), "unsupported null value in the default of control `k`");

    // A non-finite float in a default reads as null, which cannot be written back.
    m = read_back("[[ui.controls]]\nkey = \"k\"\nlabel = \"K\"\ntype = \"number\"\ndefault = [1, inf]\n"
                  "cacheScope = \"mix_only\"\n");
    // The null now sits inside an array, so the writer must look through nested values to refuse
    // it, not just at the top one.
    EXPECT_EQ(m.ui->controls[0].default_value, base::JsonValue{json::parse("[1, null]")});
    EXPECT_FALSE(write_manifest(m));

    // 2^63 is 9223372036854775808, one above the largest signed 64-bit integer, the range TOML
    // integers are held to. nlohmann::json stores it as unsigned, so it gets as far as the writer.
    m.ui->controls[0].default_value = base::JsonValue{json(std::uint64_t{1} << 63)};
    EXPECT_FALSE(write_manifest(m));
    // A writable default goes back in first, which leaves the id as the one reason to refuse. The
    // byte 0xFF cannot occur in UTF-8, and TOML text must be UTF-8.
    m.ui->controls[0].default_value = base::JsonValue{json(1)};
    m.id = "\xff";
    EXPECT_FALSE(write_manifest(m));
}

TEST(WriteManifest, ReadsBackToTheSameRecord) {
    // Inputs at the edges of what the reader takes: empty text, arrays in place of the `update`
    // and `package` tables, `[fs]` keys that need quotes (a bare `a.b` would nest), bounds of
    // -0.0, nan and -inf, the smallest 64-bit integer and the largest 32-bit group index.
    const char* fixtures[] = {
        "",
        "[plugin]\n",
        "role = \"language\"\nid = \"lang.vi\"\n[plugin]\nrole = \"language\"\nenabled_by_default = true\n",
        "stage = \"language.finalize\"\n[plugin]\nrole = \"exporter\"\n",
        "update = [\"m\"]\npackage = [\"i\"]\n",
        "[fs]\n\"\" = \"empty key\"\n\"a.b\" = \"c\"\n\"\\u0001\" = \"ctl\"\n",
        "[[ui.controls]]\nkey = \"\"\nlabel = \"\"\ntype = \"string\"\ndefault = \"\"\ncacheScope = "
        "\"mix_only\"\n"
        "min = -0.0\nmax = nan\nstep = -inf\n",
        "[[ui.controls]]\nkey = \"k\"\nlabel = \"K\"\ntype = \"integer\"\ndefault = -9223372036854775808\n"
        "cacheScope = \"stem_and_later\"\ngroupIndex = 4294967295\nstages = []\nchoices = []\n",
        "[[ui.controls]]\nkey = \"k\"\nlabel = \"K\"\ntype = \"boolean\"\ndefault = [[{ x = { y = [] } }]]\n"
        "cacheScope = \"timing_and_later\"\n",
        kRichManifest,
    };
    json texts = json::array();
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        const PluginManifest m = read_back(fixture);
        const std::string text = written(m);
        texts.push_back(text);
        const PluginManifest again = read_back(text);
        // NaN bounds differ from themselves; compare them apart.
        if (m.ui && !m.ui->controls.empty() && m.ui->controls[0].max && std::isnan(*m.ui->controls[0].max)) {
            ASSERT_TRUE(again.ui->controls[0].max && std::isnan(*again.ui->controls[0].max));
            EXPECT_EQ(written(again), text);
            continue;
        }
        EXPECT_EQ(again, m) << text;
    }
    // Every written text is TOML to another reader too.
    const auto r = test_support::run_python(
        R"py(
import json, sys, tomllib
for text in json.loads(sys.stdin.read()):
    tomllib.loads(text)
)py",
        {}, test_support::RunOptions{.input = texts.dump(), .extra_env = {}, .working_dir = {}});
    // tomllib.loads raises on bad syntax and the script then exits non-zero, so the status is the
    // whole check; values are compared in the next test.
    EXPECT_EQ(r.status, 0) << r.err;
}

// tomllib's reading of a written manifest, as sorted JSON.
std::string tomllib_json(const std::string& text) {
    // Non-finite floats become strings before the dump, since json.dumps would write NaN or
    // Infinity and nlohmann's parser refuses both. The script decodes raw bytes itself, so neither
    // the locale nor newline translation can alter the manifest. A failed run is reported, and its
    // output is still returned.
    const auto r = test_support::run_python(
        R"py(
import json, math, sys, tomllib
def plain(v):
    if isinstance(v, float) and not math.isfinite(v):
        return repr(v)
    if isinstance(v, dict):
        return {k: plain(x) for k, x in v.items()}
    if isinstance(v, list):
        return [plain(x) for x in v]
    return v
print(json.dumps(plain(tomllib.loads(sys.stdin.buffer.read().decode("utf-8"))), sort_keys=True, ensure_ascii=False))
)py",
        {}, test_support::RunOptions{.input = text, .extra_env = {}, .working_dir = {}});
    EXPECT_EQ(r.status, 0) << r.err << "\n" << text;
    return r.out;
}

TEST(WriteManifest, TomllibReadsTheSameValues) {
    // Written out by hand instead of being taken from the record, so a mistake shared by our
    // reader and our writer would still show.
    const json expected = json::parse(R"({
      "protocol": "velmora.plugin/v1", "id": "pitch.wobble", "version": "1.2.0", "name": "Wobble \"W\"\tTab",
      "role": "hook", "stage": "post_pitch", "runtime": "native", "entry": "plugin.iife.js", "sha256": "ab",
      "order": -7, "enabled_by_default": false,
      "package": {"id": "pitch.wobble", "name": "Wobble \"W\"\tTab", "version": "1.2.0",
                  "description": "Adds\na wobble \u007F é", "authors": ["A", "B"], "homepage": "https://example.invalid/h"},
      "plugin": {"protocol": "velmora.plugin/v1", "role": "hook", "stage": "post_pitch", "runtime": "native",
                 "order": -7, "enabled_by_default": false, "preserves_unvoiced": true},
      "verification": {},
      "fs": {"dict.txt": "data/dict.txt", "plain": "p.bin", "with space": "x"},
      "ui": {"controls": [
        {"key": "depth", "label": "Depth", "type": "number", "min": 0.0, "max": 1e300, "step": 0.1, "default": 0.5,
         "cacheScope": "f0_and_later", "groupIndex": 2, "stages": ["f0", "pitch"]},
        {"key": "mode", "label": "Mode", "type": "choice",
         "default": {"a": {}, "b": [1, -2.5, "x", true, []], "c d": 1e-7}, "help": "How", "cacheScope": "mix_only",
         "group": "G", "choices": [{"value": "soft", "label": "Soft"}, {"value": "hard", "label": "Hard"}]}]},
      "update": {"metadata_url": "https://example.invalid/plugin.toml",
                 "entry_url": "https://example.invalid/plugin.iife.js", "enabled": false}
    })");
    const std::string out = tomllib_json(written(read_back(kRichManifest)));
    const json got = json::parse(out);
    EXPECT_EQ(got, expected) << out;
    // nlohmann::json holds 0 and 0.0 to be equal, so the comparison above would pass with `min =
    // 0`. These checks pin the types: a bound is a float, the group index an integer.
    EXPECT_TRUE(got["ui"]["controls"][0]["min"].is_number_float());
    EXPECT_TRUE(got["ui"]["controls"][0]["groupIndex"].is_number_integer());
}

TEST(WriteManifest, EveryStringEscapeSurvivesTomllib) {
    std::string every;
    // Covers the 127 characters from 0x01 to 0x7F, among them the quote, the backslash, the line
    // breaks and DEL. NUL is left out.
    for (int c = 1; c < 0x80; ++c) {
        every.push_back(static_cast<char>(c));
    }
    every += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    PluginManifest m;
    m.id = every;
    m.fs[every] = every;
    const std::string text = written(m);
    const json got = json::parse(tomllib_json(text));
    EXPECT_EQ(got["id"], every);
    EXPECT_EQ(got["fs"][every], every);
    EXPECT_EQ(read_back(text).id, every);
}

TEST(ParseManifest, AgreesWithTomllibOnSyntax) {
    // Valid for both readers, or refused by both on the same line.
    const std::pair<const char*, int> cases[] = {
        {"a = 1\n", 0},
        {"a = \"\\u00e9\"\nb = 'lit'\nc = \"\"\"\nmulti\"\"\"\nd = 0x1F\ne = 1_000\nf = +inf\n", 0},
        {"[x]\n[x.y]\n[[z]]\n[[z]]\n", 0},
        {"a = \n", 1},
        {"a = 1\na = 2\n", 2},
        {"x = 1\n[t]\nk = 1\n[t]\n", 4},
        {"a = [1,\n  ,2]\n", 2},
        {"a = 01\n", 1},
        {"a = \"unterminated\n", 1},
        {"a = { b = 1,\n}\n", 1},
        {"\n\n[a\n", 3},
        {"a = 1 b = 2\n", 1},
        {"a = \"\\q\"\n", 1},
    };
    for (const auto& [text, line] : cases) {
        SCOPED_TRACE(text);
        // Prints 0, or the line number found in tomllib's message. A message without one would
        // make `group` fail on None and the script exit non-zero, which the ASSERT below catches.
        const auto r = test_support::run_python(
            R"py(
import re, sys, tomllib
try:
    tomllib.loads(sys.stdin.read())
    print(0)
except tomllib.TOMLDecodeError as e:
    print(re.search(r"line (\d+)", str(e)).group(1))
)py",
            {}, test_support::RunOptions{.input = text, .extra_env = {}, .working_dir = {}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, std::to_string(line) + "\n");
        const auto ours = parse_manifest(text);
        if (line == 0) {
            // Good syntax does not make a good manifest. Our reader may still refuse the text on
            // other grounds, so only a syntax error is ruled out.
            EXPECT_TRUE(ours.has_value() || ours.error().text().find("TOML parse error") == std::string::npos)
                << ours.error().text();
        } else {
            ASSERT_FALSE(ours);
            EXPECT_TRUE(ours.error().text().starts_with("plugin.toml: TOML parse error at line " +
                                                        std::to_string(line) + ","))
                << ours.error().text();
        }
    }
}

} // namespace
} // namespace plugin_protocol

namespace plugin_protocol {
namespace {

TEST(ParseManifest, ControlDefaultsReadAsTomllibReadsThem) {
    // tomllib supplies the expected values: 0xFF is 255, 0o17 is 15, 0b101 is 5. In the string
    // with `multi`, the first newline is dropped and the backslash swallows the line break and the
    // indent, which gives `multiline`. nan and inf are absent, as strict JSON could not carry them
    // back.
    const char* defaults[] = {
        "0",
        "-9223372036854775808",
        "0xFF",
        "0o17",
        "0b101",
        "1_000_000",
        "0.1",
        "-0.0",
        "1e-7",
        "6.02E+23",
        "3_141.5927",
        "true",
        "\"tab\\there \\u00e9 \\U0001F3B5 \\\"q\\\"\"",
        "'literal \\n kept'",
        "\"\"\"\nmulti\\\n   line\"\"\"",
        "'''\nraw\nlines'''",
        "[]",
        "[1, [2.5, [\"x\"]], { a = 1 }]",
        "{ z = 1, a = { b = [true, false] }, \"quoted key\" = \"v\" }",
    };
    for (const char* value : defaults) {
        SCOPED_TRACE(value);
        // The type stays `string` even for numbers and tables, so this also relies on the reader
        // not matching a default against its control's type.
        const std::string text =
            std::string("[[ui.controls]]\nkey = \"k\"\nlabel = \"K\"\ntype = \"string\"\ndefault = ") +
            value + "\ncacheScope = \"mix_only\"\n";
        const PluginManifest m = read_back(text);
        ASSERT_TRUE(m.ui && m.ui->controls.size() == 1);
        const auto r = test_support::run_python(
            R"py(
import json, sys, tomllib
print(json.dumps(tomllib.loads(sys.stdin.read())["ui"]["controls"][0]["default"]))
)py",
            {}, test_support::RunOptions{.input = text, .extra_env = {}, .working_dir = {}});
        ASSERT_EQ(r.status, 0) << r.err;
        const base::JsonValue expected{json::parse(r.out)};
        EXPECT_EQ(m.ui->controls[0].default_value, expected) << r.out;
    }
}

} // namespace
} // namespace plugin_protocol
