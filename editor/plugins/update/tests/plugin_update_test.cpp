// Package updates against a real HTTP server on 127.0.0.1: the check's
// decisions and errors, installs, and failed installs that leave every file
// of the package byte-identical.
#include "editor/http/tests/file_server.h"
#include "editor/plugins/update/plugin_update.h"

#include "base/sha256.h"
#include "base/unicode.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace editor::plugins {
namespace {

namespace fs = std::filesystem;
namespace pp = plugin_protocol;
using http::test::FileServer;

const std::string kEntry = "plugin({id: \"pkg\", role: \"importer\"});\n";
// Must stay below kEntry: within one source file such objects are initialized in the order they
// are declared, and this one reads that string.
const std::string kEntryDigest = base::hex_sha256(kEntry);

// The streamed error() is evaluated only when the expectation fails, so a parsed manifest is never
// asked for its error. A failure is recorded without ending the test, and the caller goes on with
// an empty manifest.
pp::PluginManifest parse(const std::string& text) {
    auto manifest = pp::parse_manifest(text);
    EXPECT_TRUE(manifest) << manifest.error().text() << "\n" << text;
    return manifest ? *manifest : pp::PluginManifest{};
}

// An installed manifest whose [update] table points at `server`.
pp::PluginManifest local_manifest(const FileServer& server, std::string extra = {}) {
    // `extra` stands before the [update] header because TOML assigns the keys after a header to
    // that table.
    return parse("id = \"pkg\"\nrole = \"importer\"\nversion = \"1.0.0\"\nsha256 = \"" + kEntryDigest +
                 "\"\n" + extra + "[update]\nmetadata_url = \"" + server.url("plugin.toml") +
                 "\"\nentry_url = \"" + server.url("entry.js") + "\"\n");
}

// Every file under `dir` with its digest, from sha256sum.
std::string snapshot(const fs::path& dir) {
    // The lone "-" fills $0, so that the folder arrives as $1. Changing into it keeps the listed
    // paths relative, the sort gives a fixed order that find does not promise, and the NUL
    // separators keep unusual file names whole. With no files at all, xargs -r runs nothing and
    // the result is empty.
    return test_support::run({"bash", "-c",
                              "cd \"$1\" && find . -type f -print0 | sort -z | xargs -0r sha256sum", "-",
                              dir.string()})
        .out;
}

// Each case is compared with the same local manifest, version 1.0.0 with kEntryDigest. A case
// therefore shows which single difference makes an update available, and which of the two
// manifests supplies the script address.
TEST(PluginUpdate, CheckDecidesFromVersionsAndDigests) {
    FileServer server;
    const std::string upper = base::ascii_uppercase(kEntryDigest);
    const struct {
        const char* name;
        std::string remote;
        bool available;
        std::string entry_url;
    } cases[] = {
        {"lower remote version", "version = \"0.9.0\"\nsha256 = \"" + kEntryDigest + "\"\n", true,
         "entry.js"},
        {"same version, digest in upper case", "version = \"1.0.0\"\nsha256 = \"" + upper + "\"\n", false,
         "entry.js"},
        {"same version, other digest", "version = \"1.0.0\"\nsha256 = \"" + base::hex_sha256("x") + "\"\n",
         true, "entry.js"},
        {"remote update table without entry_url",
         "version = \"1.0.0\"\nsha256 = \"" + kEntryDigest + "\"\n[update]\nmetadata_url = \"m\"\n", false,
         "entry.js"},
        {"remote entry_url wins",
         "version = \"1.0.0\"\nsha256 = \"" + kEntryDigest +
             "\"\n[update]\nmetadata_url = \"m\"\nentry_url = \"" + server.url("elsewhere.js") + "\"\n",
         false, "elsewhere.js"},
    };
    for (const auto& c : cases) {
        server.put("plugin.toml", "id = \"pkg\"\nrole = \"importer\"\n" + c.remote);
        auto check = check_update(local_manifest(server));
        ASSERT_TRUE(check) << c.name << ": " << check.error().text();
        EXPECT_EQ(check->update_available, c.available) << c.name;
        // The table holds bare file names, and the server's address is added here. Where the
        // remote manifest gives no entry_url, "entry.js" can only come from the local one.
        EXPECT_EQ(check->entry_url, server.url(c.entry_url)) << c.name;
        // apply_update takes the fallback [update] table from `local`, so the check has to hand
        // the manifest on unchanged.
        EXPECT_EQ(check->local, local_manifest(server));
    }
}

// The cases follow the order of the steps in check_update: the request, the parsing, the id, the
// entry path and the digest. Each remote manifest passes the steps before the one it is meant to
// fail.
TEST(PluginUpdate, CheckFailures) {
    FileServer server;
    const std::string digest = "sha256 = \"" + kEntryDigest + "\"\n";
    const std::string metadata = server.url("plugin.toml");
    const struct {
        const char* name;
        const char* remote; // nullptr: nothing served
        std::string extra_remote;
        std::string error_prefix;
    } cases[] = {
        {"not served", nullptr, "", "HTTP " + metadata + ": status code 404"},
        {"not TOML", "id = \"pkg\n", "", "remote manifest: plugin.toml: "},
        {"other protocol", "id = \"pkg\"\nprotocol = \"velmora.plugin/v9\"\n", digest,
         "remote manifest: plugin protocol mismatch: expected velmora.plugin/v1, got velmora.plugin/v9"},
        {"other id", "id = \"other\"\nrole = \"importer\"\n", digest, "remote package id other != local pkg"},
        {"entry climbing out", "id = \"pkg\"\nrole = \"importer\"\nentry = \"../../x.js\"\n", digest,
         "remote manifest: entry must use a package-relative path, got `../../x.js`"},
        {"no digest", "id = \"pkg\"\nrole = \"importer\"\nversion = \"2.0.0\"\n", "",
         "remote manifest: no sha256 digest for the entry script"},
    };
    for (const auto& c : cases) {
        // The previous case's file has to go first, or the case that serves nothing would read it
        // instead of getting a 404. Removing a file that does not exist, as in the first round, is
        // no error.
        fs::remove(server.root() / "plugin.toml");
        if (c.remote != nullptr) {
            server.put("plugin.toml", c.remote + c.extra_remote);
        }
        auto check = check_update(local_manifest(server));
        ASSERT_FALSE(check) << c.name;
        // Only the start is compared, because a parse error continues with the parser's own
        // description.
        EXPECT_TRUE(check.error().text().starts_with(c.error_prefix))
            << c.name << ": " << check.error().text();
    }

    // A manifest may be as long as an entry script: one of 2 MiB is read, one
    // a byte over 10 MiB is not.
    const std::string head = "id = \"pkg\"\nrole = \"importer\"\n" + digest + "# ";
    // `head` ends in "# ", so the padding is one long TOML comment: it adds length without
    // changing what the manifest says.
    server.put("long/plugin.toml", head + std::string(2 * 1024 * 1024, 'x') + "\n");
    // The head and its padding come to exactly kMaxUpdateBody bytes, and the final newline makes
    // it one more.
    server.put("big/plugin.toml", head + std::string(kMaxUpdateBody - head.size(), 'x') + "\n");
    auto long_manifest = local_manifest(server);
    long_manifest.update->metadata_url = server.url("long/plugin.toml");
    auto read = check_update(long_manifest);
    ASSERT_TRUE(read) << read.error().text();
    // The digest equals the local one and `head` names no version, so this also expects a missing
    // version to read as the local 1.0.0.
    EXPECT_FALSE(read->update_available);
    auto big = local_manifest(server);
    big.update->metadata_url = server.url("big/plugin.toml");
    EXPECT_EQ(check_update(big).error().text(),
              "HTTP " + server.url("big/plugin.toml") + ": response body is longer than 10485760 bytes");

    // No request at all without an enabled [update] table (the address would
    // refuse the connection).
    auto no_table = local_manifest(server);
    // Updates can be off in two ways, by a missing table or by a false flag; both must give the
    // same error.
    no_table.update.reset();
    auto off = local_manifest(server);
    off.update->enabled = false;
    off.update->metadata_url = "http://127.0.0.1:1/plugin.toml";
    for (const auto& manifest : {no_table, off}) {
        EXPECT_EQ(check_update(manifest).error().text(), "no [update] block or updates disabled");
    }

    // Neither manifest names an entry address, even with nothing to update.
    server.put("plugin.toml", "id = \"pkg\"\nrole = \"importer\"\n" + digest);
    // The served manifest has no [update] table, so the local entry_url is the last source left.
    // The digest equals the local one, which shows that the missing address is reported before the
    // manifests are compared.
    auto no_entry = local_manifest(server);
    no_entry.update->entry_url.reset();
    EXPECT_EQ(check_update(no_entry).error().text(), "entry download missing URL");
}

TEST(PluginUpdate, ApplyInstallsTheVerifiedEntryAndTheRewrittenManifest) {
    FileServer server;
    test_support::TempDir home;
    const fs::path package = home / "plugins" / "new-package"; // does not exist yet
    const std::string entry = "plugin({id: \"pkg\", role: \"importer\", version: \"2.0.0\"});\n";
    server.put("entry.js", entry);
    // No entry name and no [update] table: the defaults and the local table.
    server.put("plugin.toml",
               "# comment\nid = \"pkg\"\nrole = \"importer\"\nversion = \"2.0.0\"\nsha256 = \"" +
                   base::ascii_uppercase(base::hex_sha256(entry)) + "\"\n");
    // The digest is served in upper case, so neither the check nor the install may depend on its
    // letter case.
    auto check = check_update(local_manifest(server));
    ASSERT_TRUE(check) << check.error().text();
    ASSERT_TRUE(check->update_available);
    auto applied = apply_update(package, *check);
    ASSERT_TRUE(applied) << applied.error().text();

    EXPECT_EQ(test_support::read_file(package / "plugin.iife.js"), entry);
    const pp::PluginManifest installed = parse(test_support::read_file(package / "plugin.toml"));
    EXPECT_EQ(installed.version, "2.0.0");
    // No served line names the entry, so the name must come from the default.
    EXPECT_EQ(installed.entry, "plugin.iife.js");
    // The local table has to survive the install, or the package could not be checked for updates
    // again.
    EXPECT_EQ(installed.update, local_manifest(server).update);
    // The installed file is written from the parsed manifest rather than copied from the download,
    // so the comment in the served text is lost.
    EXPECT_EQ(test_support::read_file(package / "plugin.toml").find("# comment"), std::string::npos);
    // Only the two files: no temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(package), fs::directory_iterator()), 2);
}

TEST(PluginUpdate, FailedInstallsLeaveThePackageByteIdentical) {
    FileServer server;
    test_support::TempDir home;
    const fs::path package = home / "plugins" / "pkg";
    fs::create_directories(package);
    test_support::write_file(package / "plugin.iife.js", kEntry);
    // This need not be a full manifest, because apply_update does not read the installed file; the
    // comment is a marker that any rewrite would remove.
    test_support::write_file(package / "plugin.toml", "id = \"pkg\"\n# original\n");
    // Taken over the whole temporary folder, not just the package, so that a file written beside
    // or above the package shows up too.
    const std::string before = snapshot(home.path());
    // Guards the later comparisons: if the listing command failed and gave nothing, two empty
    // snapshots would be equal.
    ASSERT_NE(before.find("plugin.toml"), std::string::npos);

    server.put("entry.js", "changed");
    server.put("big.js", std::string(kMaxUpdateBody + 1, 'x'));
    // Exactly at the limit, while big.js is one byte over. This body must be accepted in full and
    // get as far as the digest comparison.
    const std::string just_under(kMaxUpdateBody, 'u');
    server.put("under.js", just_under);
    const struct {
        const char* name;
        std::string entry_url;
        std::string sha256;
        std::string error;
    } cases[] = {
        {"wrong digest", server.url("entry.js"), kEntryDigest,
         "SHA-256 mismatch: got " + base::hex_sha256("changed") + ", expected " + kEntryDigest},
        {"over the limit", server.url("big.js"), kEntryDigest,
         "HTTP " + server.url("big.js") + ": response body is longer than 10485760 bytes"},
        {"just under the limit, wrong digest", server.url("under.js"), kEntryDigest,
         "SHA-256 mismatch: got " + base::hex_sha256(just_under) + ", expected " + kEntryDigest},
        {"dropped mid-body", server.url("drop/5000"), kEntryDigest, "HTTP " + server.url("drop/5000") + ": "},
        {"not served", server.url("gone.js"), kEntryDigest,
         "HTTP " + server.url("gone.js") + ": status code 404"},
    };
    for (const auto& c : cases) {
        // The check is filled in by hand, so apply_update is tested without check_update before
        // it. The remote manifest is a copy of the local one, leaving the address and the digest
        // as all that varies.
        UpdateCheck check;
        check.local = local_manifest(server);
        check.remote = check.local;
        check.remote.sha256 = c.sha256;
        check.entry_url = c.entry_url;
        auto applied = apply_update(package, check);
        ASSERT_FALSE(applied) << c.name;
        // A prefix is enough, since the client's wording for a connection dropped mid-body is not
        // fixed here.
        EXPECT_TRUE(applied.error().text().starts_with(c.error)) << c.name << ": " << applied.error().text();
        EXPECT_EQ(snapshot(home.path()), before) << c.name;
    }

    // An entry name that climbs out writes nothing anywhere, even when the
    // download matches its digest.
    UpdateCheck escaping;
    // The served script matches this digest, so the path rule is the only thing left to stop the
    // install.
    escaping.local = local_manifest(server);
    escaping.remote = escaping.local;
    escaping.remote.entry = "../../x.js";
    escaping.remote.sha256 = base::hex_sha256("changed");
    escaping.entry_url = server.url("entry.js");
    EXPECT_EQ(apply_update(package, escaping).error().text(),
              "remote manifest: entry must use a package-relative path, got `../../x.js`");
    EXPECT_EQ(snapshot(home.path()), before);
    // From home/plugins/pkg the two ".." steps lead to home, so this is where the script would
    // have landed.
    EXPECT_FALSE(fs::exists(home / "x.js"));

    // A foreign id is refused by the check, before anything is downloaded.
    server.put("plugin.toml", "id = \"foreign\"\nsha256 = \"" + kEntryDigest + "\"\n");
    EXPECT_EQ(check_update(local_manifest(server)).error().text(), "remote package id foreign != local pkg");
    EXPECT_EQ(snapshot(home.path()), before);
}

// Attacks from a server or a package: each ends in its error within its
// bound and changes nothing in the package or anywhere outside it.
TEST(PluginUpdate, HostileServersAndPackagesChangeNothing) {
    FileServer server;
    test_support::TempDir home;
    test_support::TempDir elsewhere; // where a link planted in the package points
    const fs::path package = home / "plugins" / "pkg";
    fs::create_directories(package);
    test_support::write_file(package / "plugin.iife.js", kEntry);
    test_support::write_file(package / "plugin.toml", "id = \"pkg\"\n# original\n");
    // "assets/autostart.sh" looks package-relative as text and passes that rule; only the write,
    // confined to the package folder, can notice that "assets" leads elsewhere.
    fs::create_directory_symlink(elsewhere.path(), package / "assets");
    // snapshot() would not do here, as it lists regular files only and would miss a change to the
    // link.
    const auto before = test_support::tree_listing(home.path());

    const std::string script = "#!/bin/sh\necho escaped\n";
    server.put("autostart.sh", script);
    const std::string remote = "id = \"pkg\"\nrole = \"importer\"\nversion = \"2.0.0\"\nsha256 = \"" +
                               base::hex_sha256(script) + "\"\n";
    // `entry` goes before the shared keys and the [update] table after them, so that all top-level
    // keys precede the first header. The digest matches the script, which lets this case get as
    // far as the write.
    server.put("linked/plugin.toml", "entry = \"assets/autostart.sh\"\n" + remote +
                                         "[update]\nmetadata_url = \"m\"\n" + "entry_url = \"" +
                                         server.url("autostart.sh") + "\"\n");
    server.put("big/plugin.toml", remote + "# " + std::string(kMaxUpdateBody, 'x') + "\n");
    // 200 bytes, one every quarter of a second: 50 s in all, never silent
    // long enough for the stall limit.
    ASSERT_LT(remote.size(), 190u);
    // The remote text, "# ", the padding and the newline add up to 200 bytes. The assertion above
    // keeps the unsigned subtraction from wrapping: at its largest, 189 bytes, 8 bytes of padding
    // remain.
    server.put("slow/plugin.toml", remote + "# " + std::string(200 - remote.size() - 3, 's') + "\n");

    const struct {
        const char* name;
        std::string metadata;
        std::string error_prefix;
    } attacks[] = {
        {"an entry path through a link in the package", "linked/plugin.toml",
         "I/O: Too many levels of symbolic links (os error 40)"},
        {"a manifest over 10 MiB", "big/plugin.toml",
         "HTTP " + server.url("big/plugin.toml") + ": response body is longer than 10485760 bytes"},
        {"a manifest trickled a byte at a time", "trickle/250/slow/plugin.toml",
         "HTTP " + server.url("trickle/250/slow/plugin.toml") + ": Timeout was reached"},
    };
    for (const auto& attack : attacks) {
        auto manifest = local_manifest(server);
        manifest.update->metadata_url = server.url(attack.metadata);
        const auto start = std::chrono::steady_clock::now();
        auto check = check_update(manifest);
        // A default std::expected<void, ...> would mean success, so the result starts out as an
        // error until one of the branches below sets it.
        std::expected<void, UpdateError> applied = std::unexpected(UpdateError{});
        // The linked entry passes the check and fails in the install, while the oversized and the
        // slow manifest already fail in the check; either error ends up in `applied`.
        if (check) {
            applied = apply_update(package, *check);
        } else {
            applied = std::unexpected(check.error());
        }
        // Measured before the folder listings, so that they do not count. The 45 s allowed below
        // are also less than the 50 s the slow body needs, so a request that waited for all of it
        // would fail.
        const auto took = std::chrono::steady_clock::now() - start;
        const std::string text = applied ? "success" : applied.error().text();
        EXPECT_TRUE(text.starts_with(attack.error_prefix)) << attack.name << ": " << text;
        // A generous bound over the 30 s request limit.
        EXPECT_LT(took, std::chrono::seconds(45)) << attack.name;
        EXPECT_EQ(test_support::tree_listing(home.path()), before) << attack.name;
        // The link's target lies outside `home`, so it is examined separately.
        EXPECT_TRUE(fs::is_empty(elsewhere.path())) << attack.name;
    }
}

} // namespace
} // namespace editor::plugins
