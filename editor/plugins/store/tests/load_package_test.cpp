// Loading the fixture packages one by one: records, statuses and the exact
// warning each problem raises; hostile bundles end within the deadline.
#include "editor/plugins/store/plugin_record.h"
#include "editor/plugins/store/tests/package_fixtures.h"

#include "editor/long_names.h"
#include "test_support/build_paths.h"
#include "test_support/file_writes.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace editor::plugins {
namespace {

namespace fs = std::filesystem;
using test::PluginsFolder;

// What one load_package call gave: the record, if there is one, the warnings it appended, and the
// wall time that the deadline test checks.
struct Loaded {
    std::optional<PluginRecord> record;
    std::vector<diagnostics::ParsedLogLine> warnings;
    std::chrono::steady_clock::duration took;
};

// The clock runs around load_package alone, so copying or writing the package beforehand does not
// count towards `took`. The count of guest bytes held by other packages stays at its default here;
// the test of the limit for all packages calls load_package directly to set it.
Loaded load(const fs::path& dir, const PluginStateFile& state = {}) {
    Loaded loaded;
    const auto start = std::chrono::steady_clock::now();
    loaded.record = load_package(dir, state, loaded.warnings);
    loaded.took = std::chrono::steady_clock::now() - start;
    return loaded;
}

// Checks that there is exactly one warning, with the loader's level and target, and returns its
// text for comparison. The checks are EXPECT, so a wrong count is recorded and the test goes on;
// with no warning at all it returns an empty text rather than calling front() on an empty vector.
// Tests also stream it into a failed ASSERT to show why a package did not load.
std::string only_warning(const Loaded& loaded) {
    EXPECT_EQ(loaded.warnings.size(), 1u);
    if (loaded.warnings.empty()) {
        return {};
    }
    const diagnostics::ParsedLogLine& line = loaded.warnings.front();
    EXPECT_EQ(line.level, diagnostics::LogLevel::Warn);
    EXPECT_EQ(line.target, "velmora::plugin-loader");
    return line.text;
}

TEST(LoadPackage, WellFormedPackagesGiveRecordsByRoleAndDigest) {
    PluginsFolder folder;
    const struct {
        const char* fixture;
        const char* id;
        const char* status;
        plugin_protocol::PackageRole role;
    } cases[] = {
        {"lang-vi", "lang.vi.core", "language module", plugin_protocol::PackageRole::Language},
        {"lang-en", "lang.en.core", "language module",
         plugin_protocol::PackageRole::Language}, // upper-case digest
        {"lang-ja", "lang.ja.core", "language module", plugin_protocol::PackageRole::Language}, // no digest
        {"hook-smooth", "hook.smooth", "ready", plugin_protocol::PackageRole::Hook},
        {"importer", "import.demo", "ready", plugin_protocol::PackageRole::Importer},
        {"promise-reply", "promise.reply", "ready", plugin_protocol::PackageRole::Importer},
    };
    for (const auto& c : cases) {
        const fs::path dir = folder.add(c.fixture);
        const Loaded loaded = load(dir);
        // ASSERT rather than EXPECT, because the record is dereferenced below. The message shows
        // the first warning, which names the reason for the refusal.
        ASSERT_TRUE(loaded.record) << c.fixture << ": "
                                   << (loaded.warnings.empty() ? "" : loaded.warnings[0].text);
        EXPECT_TRUE(loaded.warnings.empty()) << c.fixture;
        const PluginRecord& r = *loaded.record;
        EXPECT_EQ(r.dir, dir);
        EXPECT_EQ(r.manifest.id, c.id);
        EXPECT_EQ(r.describe.id, c.id);
        EXPECT_EQ(r.describe.role, c.role);
        EXPECT_TRUE(r.enabled);
        EXPECT_EQ(r.status, c.status) << c.fixture;
        // The digest is compared with that of a separate tool. sha256sum prints 64 lower-case hex
        // digits and then the file name, so the first 64 characters are the digest. It is expected
        // for each case, also where the manifest gives none or spells it in upper case.
        EXPECT_EQ(r.entry_sha256,
                  test_support::run({"sha256sum", (dir / "plugin.iife.js").string()}).out.substr(0, 64))
            << c.fixture;
    }
}

TEST(LoadPackage, DescriptionAndGuestFilesComeFromThePackage) {
    PluginsFolder folder;
    const Loaded smooth = load(folder.add("hook-smooth"));
    ASSERT_TRUE(smooth.record);
    ASSERT_EQ(smooth.record->files.size(), 1u);
    EXPECT_EQ(*smooth.record->files.at("table.bin"), "TABLE");
    EXPECT_EQ(smooth.record->describe.stage, plugin_protocol::PluginStage::PostPitch);

    const Loaded later = load(folder.add("promise-reply"));
    ASSERT_TRUE(later.record);
    EXPECT_EQ(later.record->describe.version, "2.0.0"); // from the reply, not the manifest
    EXPECT_EQ(later.record->describe.name, "Later");
}

TEST(LoadPackage, DisabledPackageRunsNothingAndChecksNoGuestPath) {
    PluginsFolder folder;
    // Its guest path climbs out of the package, which only matters once enabled.
    const fs::path dir = folder.add("disabled");
    const Loaded off = load(dir);
    ASSERT_TRUE(off.record);
    EXPECT_TRUE(off.warnings.empty());
    EXPECT_FALSE(off.record->enabled);
    EXPECT_EQ(off.record->status, "disabled");
    EXPECT_TRUE(off.record->files.empty());
    // Nothing has run to describe the package, so the description is the one made from the
    // manifest, and its list of ops is empty. The digest is still taken, since that needs the
    // entry's bytes but no script.
    EXPECT_EQ(off.record->describe, describe_from_manifest(off.record->manifest));
    EXPECT_TRUE(off.record->describe.ops.empty());
    EXPECT_TRUE(off.record->entry_sha256);

    // With the entry gone a disabled package still gets its record and raises no warning; what it
    // loses is the digest.
    fs::remove(dir / "plugin.iife.js");
    const Loaded missing_entry = load(dir);
    ASSERT_TRUE(missing_entry.record);
    EXPECT_TRUE(missing_entry.warnings.empty());
    EXPECT_FALSE(missing_entry.record->entry_sha256);

    // The enable state overrides the manifest default both ways.
    PluginStateFile state;
    // The choice is keyed by package id, not by folder name: this second copy lies in
    // `disabled-on` but still has the id `hook.off`. Once switched on, the package has its guest
    // path checked and refused, which also proves that the choice took effect.
    state.enabled["hook.off"] = true;
    EXPECT_EQ(only_warning(load(folder.add("disabled", "disabled-on"), state)),
              "plugin `hook.off` file `x` must use a package-relative path, got `../../outside`");
    // Assigning replaces the whole map, so the choice for `hook.off` is gone and this one stands
    // alone. It switches off a package that loads as enabled when no choice is recorded.
    state.enabled = {{"lang.vi.core", false}};
    const Loaded vi_off = load(folder.add("lang-vi"), state);
    ASSERT_TRUE(vi_off.record);
    EXPECT_EQ(vi_off.record->status, "disabled");
}

// A disabled package's entry is read only for its digest: a named pipe
// there (here with a writer that would send a script), or a link to an
// endless device, is not opened for reading and leaves no digest; the
// listing of the packages, before the first frame, does not wait on it.
TEST(LoadPackage, ADisabledPackagesEntryThatIsNoFileIsNotRead) {
    PluginsFolder folder;
    const fs::path dir = folder.add("disabled");
    // Read before the file is removed, so that the pipe put in its place offers the very script
    // the package had. A digest appearing below would then mean that the pipe had been read.
    const std::string script = test_support::read_file(dir / "plugin.iife.js");
    fs::remove(dir / "plugin.iife.js");
    {
        // The feeder has its own scope so that it is destroyed before the pipe is removed and a
        // link takes the same path.
        test_support::PipeFeeder fed(
            dir / "plugin.iife.js", [&] { return script; }, script.size());
        const Loaded piped = load(dir);
        ASSERT_TRUE(piped.record);
        EXPECT_TRUE(piped.warnings.empty());
        EXPECT_EQ(piped.record->status, "disabled");
        EXPECT_FALSE(piped.record->entry_sha256);
    }
    fs::remove(dir / "plugin.iife.js");
    fs::create_symlink("/dev/zero", dir / "plugin.iife.js");
    const Loaded endless = load(dir);
    ASSERT_TRUE(endless.record);
    EXPECT_FALSE(endless.record->entry_sha256);
}

TEST(LoadPackage, WrongDigestKeepsTheRecordButRunsNoScript) {
    PluginsFolder folder;
    const fs::path dir = folder.add("wrong-digest");
    const Loaded loaded = load(dir);
    ASSERT_TRUE(loaded.record);
    EXPECT_EQ(only_warning(loaded), "hash mismatch for plugin `hook.wrong` at " + dir.string());
    const PluginRecord& r = *loaded.record;
    // A mismatch changes the status but not `enabled`, so code that filters on `enabled` alone
    // still sees this record.
    EXPECT_EQ(r.status, "hash mismatch");
    EXPECT_TRUE(r.enabled);
    // Had the bundle run, its console.log (absent here) would have failed the
    // describe handshake and left no record at all.
    EXPECT_EQ(r.describe, describe_from_manifest(r.manifest));
    EXPECT_TRUE(r.files.empty());
    // The digest kept is that of the file as found on disk, not the one the manifest claims.
    EXPECT_EQ(r.entry_sha256,
              test_support::run({"sha256sum", (dir / "plugin.iife.js").string()}).out.substr(0, 64));
}

TEST(LoadPackage, EveryProblemGivesNoRecordAndItsWarning) {
    PluginsFolder folder;
    const fs::path outside = folder.temp / "outside-secret.txt";
    test_support::write_file(outside, "secret");
    const fs::path link_out = folder.add("guest-link-out");
    // The link is made here because its target lies in this run's temporary folder. The path
    // inside the package looks harmless, so the escape shows only once the link is resolved; the
    // expected warning accordingly gives the resolved target.
    fs::create_symlink(outside, link_out / "secret.txt");
    const fs::path no_manifest = folder.plugins() / "no-manifest";
    // An empty folder is enough to be taken for a package, and it fails at the first step, reading
    // its manifest.
    fs::create_directories(no_manifest);

    const auto at = [&](const char* name) { return (folder.plugins() / name).string(); };
    // The texts are compared whole, so they also pin down which check refuses the package. The
    // entry `../lang-vi/plugin.iife.js`, for example, is refused for how it is spelled: no lang-vi
    // package is copied into this folder, and yet the warning is not about a missing file.
    const struct {
        const char* fixture; // nullptr: already in place
        const char* dir;
        std::string warning;
    } cases[] = {
        {nullptr, "no-manifest",
         "read failed " + at("no-manifest") + "/plugin.toml: No such file or directory (os error 2)"},
        {"guest-dotdot", "guest-dotdot",
         "plugin `hook.dotdot` file `up` must use a package-relative path, got `data/../../x`"},
        {"guest-absolute", "guest-absolute",
         "plugin `hook.absolute` file `abs` must use a package-relative path, got `/etc/hostname`"},
        {nullptr, "guest-link-out",
         "plugin `hook.linkout` file `secret` escapes its package or is not a file: " +
             fs::canonical(outside).string()},
        {"entry-escape", "entry-escape",
         "plugin `hook.entryout` file `entry` must use a package-relative path, got "
         "`../lang-vi/plugin.iife.js`"},
        {"id-mismatch", "id-mismatch",
         "manifest id `hook.named` does not match plugin id `hook.other` at " + at("id-mismatch")},
        {"role-mismatch", "role-mismatch",
         "manifest role=importer does not match plugin role=language for `role.clash`"},
        {"protocol-mismatch", "protocol-mismatch",
         "plugin `proto.clash` described protocol `velmora.plugin/v0`, expected `velmora.plugin/v1`"},
        {"error-reply", "error-reply",
         "plugin describe failed " + at("error-reply") + ": describe failed: no describe today"},
        {"non-string", "non-string",
         "plugin describe failed " + at("non-string") + ": get string describe: value is not a string"},
        {"throws-value", "throws-value",
         "plugin describe failed " + at("throws-value") + ": plugin QuickJS bundle: plain text thrown"},
    };
    for (const auto& c : cases) {
        // The two packages prepared above must not be added again: the copy does not overwrite, so
        // a second copy onto existing files would report an error.
        if (c.fixture != nullptr) {
            folder.add(c.fixture);
        }
        const Loaded loaded = load(folder.plugins() / c.dir);
        EXPECT_FALSE(loaded.record) << c.dir;
        EXPECT_EQ(only_warning(loaded), c.warning) << c.dir;
    }
}

// A package whose names are past any honest one: an id of 2000 bytes in its
// manifest (which names it by its id too) and its reply, a name of 30 MB and
// a control's label of 2000 bytes in its reply. It loads with each of the
// five cut to 1024 bytes and one warning.
TEST(LoadPackage, LongNamesAreCutWithOneWarning) {
    PluginsFolder folder;
    const fs::path dir = folder.plugins() / "long-names";
    fs::create_directories(dir);
    const std::string id(2000, 'i');
    test_support::write_file(
        dir / "plugin.toml",
        fmt::format("id = \"{}\"\nrole = \"importer\"\nenabled_by_default = true\n", id));
    // Doubled braces are how fmt writes one literal brace, so the script receives single ones. The
    // long name and label are built by `repeat` inside the script, which keeps the bundle small
    // while the reply grows past 30 MB. The id is pasted in from the same string as the
    // manifest's, so the two agree both at full length and after the cut.
    test_support::write_file(
        dir / "plugin.iife.js",
        fmt::format(
            "globalThis.__velmoraInvoke = async () => JSON.stringify({{protocol: \"velmora.plugin/v1\", "
            "id: \"{}\", version: \"1.0.0\", name: \"N\".repeat(30000000), role: \"importer\", "
            "ops: [\"describe\"], capabilities: [], members: [], preservesUnvoiced: true, "
            "controls: [{{key: \"depth\", label: \"L\".repeat(2000), type: \"number\", default: 0.5, "
            "cacheScope: \"f0_and_later\"}}]}});",
            id));
    const Loaded loaded = load(dir);
    // The failure message is limited to 300 characters, since a warning here could carry one of
    // the long names.
    ASSERT_TRUE(loaded.record) << (loaded.warnings.empty() ? "" : loaded.warnings[0].text.substr(0, 300));
    const std::string cut_id(kMaxNameBytes, 'i');
    EXPECT_EQ(loaded.record->manifest.id, cut_id);
    EXPECT_EQ(loaded.record->describe.id, cut_id);
    EXPECT_EQ(loaded.record->describe.name, std::string(kMaxNameBytes, 'N'));
    ASSERT_EQ(loaded.record->describe.controls.size(), 1u);
    EXPECT_EQ(loaded.record->describe.controls[0].label, std::string(kMaxNameBytes, 'L'));
    // A name within the limit comes through unchanged and does not add to the count of five in the
    // warning.
    EXPECT_EQ(loaded.record->describe.controls[0].key, "depth");
    EXPECT_EQ(only_warning(loaded),
              fmt::format("plugin `{}` at {}: 5 name(s) were longer than 1024 bytes and were cut", cut_id,
                          dir.string()));
}

// The 64-bit type matters: 2048 * kMiB is 2147483648, one more than a 32-bit int can hold.
constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(LoadPackage, FilesOverTheirLimitsFailThePackageBeforeTheyAreRead) {
    PluginsFolder folder;
    // One 2 GiB file under six names.
    const fs::path six =
        folder.add_hook("six",
                        "a = \"big.bin\"\nb = \"big.bin\"\nc = \"./big.bin\"\nd = \"big.bin\"\n"
                        "e = \"big.bin\"\nf = \"big.bin\"\n",
                        {{"big.bin", 2048 * kMiB}});
    // Three files, each under the limit of one file, together over the
    // package's.
    const fs::path many =
        folder.add_hook("many", "d1 = \"d1.bin\"\nd2 = \"d2.bin\"\nd3 = \"d3.bin\"\n",
                        {{"d1.bin", 200 * kMiB}, {"d2.bin", 200 * kMiB}, {"d3.bin", 200 * kMiB}});
    // An entry script, and a manifest, over theirs.
    const fs::path entry = folder.add_hook("entry", "", {{"plugin.iife.js", 300 * kMiB}});
    const fs::path manifest = folder.add_hook("manifest", "");
    // add_hook wrote a normal manifest, which this replaces with one a single byte over the limit:
    // 10 * 1048576 + 1 = 10485761.
    test_support::make_sparse_file(manifest / "plugin.toml", 10 * kMiB + 1);

    // `six` fails at its first name, as 2147483648 bytes is already over the 268435456 for one
    // file. In `many` each file has 209715200 bytes: two make 419430400, still under 536870912,
    // and the third brings the sum to 629145600, so the warning names `d3`. The entry's 300 MiB
    // are 314572800 bytes, over the same number that limits one guest file but reported as an
    // entry script.
    const struct {
        fs::path dir;
        std::string warning;
    } cases[] = {
        {six, "read plugin `hook.six` file `a` at " + fs::canonical(six / "big.bin").string() +
                  ": file is 2147483648 bytes, over the 268435456-byte limit for one guest file"},
        {many,
         "read plugin `hook.many` file `d3` at " + fs::canonical(many / "d3.bin").string() +
             ": file is 209715200 bytes, which brings the package's guest files to 629145600 bytes, over "
             "the 536870912-byte limit for one package"},
        {entry, "read plugin `hook.entry` file `entry` at " +
                    fs::canonical(entry / "plugin.iife.js").string() +
                    ": file is 314572800 bytes, over the 268435456-byte limit for one entry script"},
        {manifest, "read failed " + (manifest / "plugin.toml").string() +
                       ": file is 10485761 bytes, over the 10485760-byte limit for a plug-in manifest"},
    };
    for (const auto& c : cases) {
        const Loaded loaded = load(c.dir);
        EXPECT_FALSE(loaded.record) << c.dir;
        EXPECT_EQ(only_warning(loaded), c.warning);
    }

    // Disabled, the package reads no guest file, and an entry over its
    // limit leaves no digest, as an entry that does not read.
    test_support::write_file(entry / "plugin.toml",
                             "id = \"hook.entry\"\nstage = \"post_pitch\"\nentry = \"plugin.iife.js\"\n"
                             "[fs]\nbig = \"../six/big.bin\"\n");
    const Loaded off = load(entry);
    ASSERT_TRUE(off.record);
    EXPECT_TRUE(off.warnings.empty());
    EXPECT_EQ(off.record->status, "disabled");
    EXPECT_FALSE(off.record->entry_sha256);
}

TEST(LoadPackage, AFileUnderSeveralNamesIsReadOnceAndShared) {
    PluginsFolder folder;
    const fs::path dir = folder.add_hook("names", "a = \"dict.txt\"\nb = \"./dict.txt\"\n"
                                                  "c = \"dict-link.txt\"\nd = \"other.txt\"\n");
    test_support::write_file(dir / "dict.txt", "words");
    test_support::write_file(dir / "other.txt", "words");
    // A relative link target is resolved from the link's own folder, so this points at the
    // package's dict.txt whatever the working directory is.
    fs::create_symlink("dict.txt", dir / "dict-link.txt");
    const Loaded loaded = load(dir);
    ASSERT_TRUE(loaded.record) << only_warning(loaded);
    // The map's values are pointers to buffers: `*files.at(...)` compares the bytes, while
    // comparing two entries directly compares addresses. That is how the checks below tell a
    // shared buffer from an equal one.
    const GuestFileMap& files = loaded.record->files;
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(*files.at("a"), "words");
    EXPECT_EQ(files.at("a"), files.at("c")); // one buffer: the link resolves to the same file
    EXPECT_NE(files.at("a"), files.at("d")); // equal bytes of another file are its own
    EXPECT_EQ(*files.at("d"), "words");
}

TEST(LoadPackage, GuestFilesOfOtherPackagesCountAgainstTheLimitForAll) {
    PluginsFolder folder;
    const fs::path dir = folder.add_hook("rest", "a = \"a.bin\"\nb = \"a.bin\"\n");
    test_support::write_file(dir / "a.bin", "0123456789");
    constexpr std::uint64_t limit = 1024 * kMiB;
    std::vector<diagnostics::ParsedLogLine> warnings;
    // The last argument is the number of bytes other packages already hold. The file adds 10, so
    // the sum is exactly 1073741824, which is still allowed. Both names mean the same file;
    // counted twice it would add 20 and this load would fail.
    const auto fits = load_package(dir, {}, warnings, limit - 10);
    ASSERT_TRUE(fits);
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(held_bytes(fits->files), 10u); // two names, one file
    // One byte more held elsewhere gives 1073741825 and the package is refused. `warnings` was
    // empty after the first load, so entry 0 below belongs to this one.
    EXPECT_FALSE(load_package(dir, {}, warnings, limit - 9));
    EXPECT_EQ(warnings.at(0).text, "read plugin `hook.rest` file `a` at " +
                                       fs::canonical(dir / "a.bin").string() +
                                       ": file is 10 bytes, which brings the guest files of all packages to "
                                       "1073741825 bytes, over the 1073741824-byte limit for all packages");
}

TEST(LoadPackage, ADictionaryOfFortyMegabytesLoadsAndItsPackageReadsItWhole) {
    PluginsFolder folder;
    const fs::path dir =
        folder.add_package(fs::path(VELMORA_SOURCE_DIR) / "editor/tests/data/plugins/lang.vi.test");
    // The test package's own lexicon, its last entry after 40 MB of white
    // space: the package parses the whole file while it describes itself,
    // and a lexicon cut short would not parse.
    const fs::path lexicon = dir / "data" / "lexicon.json";
    std::string text = test_support::read_file(lexicon);
    // The position just after the last comma. JSON allows white space there, so the text stays
    // valid while its last entry moves behind 40,000,000 spaces; a read that stopped early would
    // lose the closing brackets as well.
    const std::size_t last = text.rfind(',') + 1;
    text.insert(last, std::string(40'000'000, ' '));
    test_support::write_file(lexicon, text);

    const Loaded loaded = load(dir);
    ASSERT_TRUE(loaded.record) << only_warning(loaded);
    EXPECT_TRUE(loaded.warnings.empty());
    EXPECT_EQ(loaded.record->status, "language module");
    // Comparing the whole text also catches a change in the padding, which parsing alone would not
    // notice.
    EXPECT_EQ(*loaded.record->files.at("lexicon.json"), text);
}

TEST(LoadPackage, FailingAndHostileBundlesEndWithinTheDeadline) {
    PluginsFolder folder;
    // `detail_prefix` is null for the package whose manifest does not parse: it fails before its
    // script matters, and its warning has another form. For the others the prefix tells the stage
    // that failed, so `loop-load` must end while the bundle is evaluated and `loop-describe` while
    // describe is invoked.
    const struct {
        const char* fixture;
        const char* detail_prefix; // after "plugin describe failed {dir}: "
    } cases[] = {
        {"bad-manifest", nullptr},
        {"never-registers", "get invoke function: "},
        {"throws-error", "plugin QuickJS bundle: bundle refused to load\n"},
        {"loop-load", "plugin QuickJS bundle: "},
        {"loop-describe", "invoke describe: "},
        {"alloc-1gb", "invoke describe: "},
        {"malformed-json", "parse response describe: plugin response JSON: "},
    };
    for (const auto& c : cases) {
        const fs::path dir = folder.add(c.fixture);
        const Loaded loaded = load(dir);
        EXPECT_FALSE(loaded.record) << c.fixture;
        const std::string warning = only_warning(loaded);
        const std::string prefix =
            c.detail_prefix == nullptr
                ? "manifest parse error " + (dir / "plugin.toml").string() + ": plugin.toml: "
                : "plugin describe failed " + dir.string() + ": " + c.detail_prefix;
        // The comparison stops at the prefix, so the wording that follows it is left open; the
        // full warning is printed on failure.
        EXPECT_TRUE(warning.starts_with(prefix)) << c.fixture << "\n" << warning;
        // The bound applies to each package by itself, not to the whole loop.
        EXPECT_LT(loaded.took, std::chrono::seconds(20)) << c.fixture;
    }
}

TEST(LoadPackage, LanguageTagsAndDigests) {
    // The tag is what stands between `lang.` and the next dot: `lang.zh-Hant.x.y` gives `zh-Hant`.
    // `lang.vi` has no further dot and `lang..core` has nothing between the two, so neither has a
    // tag. `language.vi.core` shows that the dot belongs to the prefix.
    const struct {
        const char* id;
        std::optional<std::string> tag;
    } cases[] = {
        {"lang.vi.core", "vi"},
        {"lang.zh-Hant.x.y", "zh-Hant"},
        {"lang.vi", std::nullopt},
        {"lang..core", std::nullopt},
        {"language.vi.core", std::nullopt},
        {"hook.vi.x", std::nullopt},
        {"lang.", std::nullopt},
        {"lang", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(language_tag_from_plugin_id(c.id), c.tag) << c.id;
    }
    EXPECT_EQ(hex_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(LoadPackage, ScriptErrorDetailPrefersTheStackThatHoldsTheMessage) {
    // A stack that already contains the message is used alone, so `boom` is not shown twice. A
    // stack without it gets the message on a line above. If one of the two is missing the other
    // stands by itself, and with neither the error's own text is used.
    const struct {
        std::optional<std::string> message;
        std::optional<std::string> stack;
        const char* expected;
    } cases[] = {
        {"boom", "Error: boom\n    at f", "Error: boom\n    at f"},
        {"boom", "    at f", "boom\n    at f"},
        {"boom", std::nullopt, "boom"},
        {std::nullopt, "    at f", "    at f"},
        {std::nullopt, std::nullopt, "own text"},
    };
    for (const auto& c : cases) {
        ScriptError error{ScriptErrorKind::Exception, "own text", c.message, c.stack};
        EXPECT_EQ(quickjs_error_detail(error), c.expected);
    }
}

} // namespace
} // namespace editor::plugins
