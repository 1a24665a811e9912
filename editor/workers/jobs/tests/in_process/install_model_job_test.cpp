// The voice-model install job end to end, in a process of its own: the
// voice catalogue is read once, from the portable data folder this suite
// sets up before anything asks for it. Archives are made by Info-ZIP and
// Python's zipfile from the project's tiny voice and served by nginx on
// 127.0.0.1; Python's tomllib reads the install record.
#include "editor/models/model_install.h"

#include "editor/models/tests/model_zip_fixture.h"
#include "editor/workers/jobs/tests/in_process/install_job_suite.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
using models::testing::info_zip;
using models::testing::tiny_voice_files;
using models::testing::tiny_voice_listing;
using test_support::read_file;
using test_support::tree_listing;
using test_support::write_file;
using testing::JobRun;
using testing::sha256_hex;

// Holds one nginx server, one scratch folder and one catalogue for the whole suite: set-up builds
// the archives, then describes them in the catalogue text, then publishes it. Each test installs
// into a subfolder of scratch of its own, so an install in one test does not show up in the models
// folder of another.
class InstallModelJob : public testing::InstallJobSuite {
protected:
    // A catalogue model served as `file` ("" for an address nothing
    // answers), `size` and `sha256` as the catalogue should state them.
    static void add_model(const std::string& id, const std::string& file, std::optional<std::uint64_t> size,
                          std::optional<std::string> sha256) {
        // The id goes into the TOML text unescaped. No archive is ever put at absent.zip, so the
        // server answers a request for it with 404.
        catalogue += fmt::format("\n[[models]]\nid = \"{}\"\nname = \"Voice {}\"\nversion = \"1.0.0\"\n"
                                 "archive_url = \"{}\"\nlicenses = []\n",
                                 id, id, server->url(file.empty() ? "absent.zip" : file));
        // An absent size or digest leaves its key out altogether, since a missing key, not an
        // empty value, is what NOSIZE and NOSHA are about.
        if (size) {
            catalogue += fmt::format("expected_size = {}\n", *size);
        }
        if (sha256) {
            catalogue += fmt::format("sha256 = \"{}\"\n", *sha256);
        }
    }
    static void add_served_model(const std::string& id, const std::string& file) {
        const fs::path served = server->root() / file;
        // Size and digest are measured from the served file, so the archive must be in the
        // server's root before its entry is added; fs::file_size throws if it is not there.
        add_model(id, file, fs::file_size(served), sha256_hex(served));
    }

    static void SetUpTestSuite() {
        start_suite("install-model-job", "models");

        // Upper-case names in a folder named after the model, and decoys.
        auto files = tiny_voice_files("voices/Tone", true);
        // The decoys sit at either end of the list, one before the voice's files and one after.
        // The second states version 0.0.0 where the catalogue says 1.0.0, so an installer that
        // took it for the voice's description would fail the way OLDVER does.
        files.insert(files.begin(), {"extras/t.bin", "a decoy"});
        files.emplace_back("docs/INFO.TOML", "version = \"0.0.0\"\n");
        // A rename cannot cross file systems, so the scratch folder and the server's root have to
        // share one.
        fs::rename(info_zip(scratch->path(), files, "tone.zip"), server->root() / "tone.zip");

        auto without_info = tiny_voice_files("", false);
        // Relies on the description being the first entry of tiny_voice_files, as do the
        // assignments to old_version[0] below.
        without_info.erase(without_info.begin());
        fs::rename(info_zip(scratch->path(), without_info, "noinfo.zip"), server->root() / "noinfo.zip");
        // The catalogue will state the true size and digest of these bytes, so the download passes
        // and the failure comes from reading them as an archive.
        server->put("notzip.zip", std::string(5000, 'z'));
        auto old_version = tiny_voice_files("", false);
        // The same entry is overwritten for each of the next three archives, so they differ from
        // one another in nothing but their description.
        old_version[0].second = "version = \"0.9.0\"\n";
        fs::rename(info_zip(scratch->path(), old_version, "oldver.zip"), server->root() / "oldver.zip");
        old_version[0].second = "name = \"no version\"\n";
        fs::rename(info_zip(scratch->path(), old_version, "nover.zip"), server->root() / "nover.zip");
        // An "info.toml" one byte over the 10 MiB a voice description may hold.
        old_version[0].second = "version = \"1.0.0\"\n#" + std::string((10 << 20) - 19, 'x') + "\n";
        // The sum: 17 characters of version line, a newline and the # make 19, then 10485760 - 19
        // x's and a last newline give 10485761 bytes. The text is valid TOML with the right
        // version, which leaves its size as the one thing to refuse.
        fs::rename(info_zip(scratch->path(), old_version, "biginfo.zip"), server->root() / "biginfo.zip");

        // Top-level keys have to come before the first [[models]] header, because TOML gives any
        // key after a header to that table.
        catalogue = "format = 1\nlicenses = []\n";
        add_served_model("TONE", "tone.zip");
        add_served_model("NOINFO", "noinfo.zip");
        add_served_model("NOTZIP", "notzip.zip");
        add_served_model("OLDVER", "oldver.zip");
        add_served_model("NOVER", "nover.zip");
        add_served_model("BIGINFO", "biginfo.zip");
        // NOSIZE lacks both values and its test expects the complaint about the size, so the size
        // is looked at before the digest.
        add_model("NOSIZE", "tone.zip", std::nullopt, std::nullopt);
        add_model("NOSHA", "tone.zip", fs::file_size(server->root() / "tone.zip"), std::nullopt);
        // With the right size and a well-formed digest of 64 hex digits, this entry gets as far as
        // the comparison with the downloaded bytes.
        add_model("BADSHA", "tone.zip", fs::file_size(server->root() / "tone.zip"), std::string(64, 'A'));
        add_model("ABSENT", "", 1000, std::string(64, 'a'));
        // These ids get a good archive with its true size and digest. Without an entry they could
        // be refused as unknown models, and the check on the id itself would go untested.
        for (const char* id : {"..", ".", "", "a/b", "../escape"}) {
            add_served_model(id, "tone.zip");
        }
        publish_catalogue();
    }

    // Runs the install through the job layer, which is where the "Install cast: " prefix and the
    // titled progress come from. The cancel test calls models::install_model directly instead, to
    // see the error kind and to pass its own file operations.
    static JobRun run_job(const std::string& id, const fs::path& models_dir, bool assign = false,
                          std::uint8_t channel = 0) {
        return testing::run_install_job(job::InstallModel{
            {.model_id = id, .models_directory = models_dir, .assign_to_cast = assign, .channel = channel}});
    }

    // The whole expected content of a models folder after an install, except the install record:
    // callers take velmora-model.toml out of the real listing first. As the maps are compared for
    // equality, a decoy, backup, archive or staging folder left behind fails the test too.
    static std::map<std::string, std::string> installed_listing(const std::string& id) {
        std::map<std::string, std::string> expected;
        expected[id] = "d";
        for (const auto& [name, what] : tiny_voice_listing()) {
            expected[id + "/" + name] = what;
        }
        return expected;
    }
};

TEST_F(InstallModelJob, TheFiveFilesInstallFlatWithTheirRecord) {
    const fs::path models_dir = *scratch / "m-1";
    // The cast flag and channel differ from run_job's defaults, so the outcome checks below show
    // that the request's own values come back.
    const JobRun done = run_job("TONE", models_dir, true, 3);

    // Printing the job's message first matters, because std::get on a failed result would only
    // throw without saying why.
    if (const std::string* failure = failure_message(done.result)) {
        FAIL() << *failure;
    }
    const auto& outcome = std::get<result::InstallModel>(done.result).outcome;
    EXPECT_EQ(outcome.model_id, "TONE");
    EXPECT_EQ(outcome.name, "Voice TONE");
    EXPECT_EQ(outcome.path, models_dir / "TONE");
    // Four parts from five files: info.toml describes the voice and is not counted, as the
    // record's installed_parts shows further down.
    EXPECT_EQ(outcome.parts.size(), 4u);
    EXPECT_TRUE(outcome.assign_to_cast);
    EXPECT_EQ(outcome.channel, 3);

    auto tree = tree_listing(models_dir);
    // tree_listing puts "f:" before a file's content, and substr(2) drops it. If the record were
    // missing, the lookup would give an empty string and substr would throw.
    const std::string record = tree["TONE/velmora-model.toml"].substr(2);
    tree.erase("TONE/velmora-model.toml");
    EXPECT_EQ(tree, installed_listing("TONE"));

    // The items go out as a list of pairs because order is under test: tomllib keeps the file's
    // order, while an nlohmann::json object would sort its keys.
    const auto read = test_support::run_python(R"(
import json, sys, tomllib
print(json.dumps(list(tomllib.loads(sys.stdin.read()).items())))
)",
                                               {}, {.input = record});
    ASSERT_EQ(read.status, 0) << read.err;
    const auto keys = nlohmann::json::parse(read.out);
    const std::vector<std::string> order{"format",          "id",           "version",
                                         "source_url",      "archive_size", "archive_sha256",
                                         "installed_parts", "updated_unix"};
    // Has to stop the test on a mismatch, since the loop and the checks below index keys without a
    // bounds check.
    ASSERT_EQ(keys.size(), order.size()) << record;
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(keys[i][0], order[i]);
    }
    EXPECT_EQ(keys[0][1], 1);
    EXPECT_EQ(keys[1][1], "TONE");
    EXPECT_EQ(keys[2][1], "1.0.0");
    EXPECT_EQ(keys[3][1], server->url("tone.zip"));
    EXPECT_EQ(keys[4][1], fs::file_size(server->root() / "tone.zip"));
    EXPECT_EQ(keys[5][1], sha256_hex(server->root() / "tone.zip"));
    EXPECT_EQ(keys[6][1], nlohmann::json({"timing", "pitch", "mel", "wave"}));
    EXPECT_GT(keys[7][1].get<std::int64_t>(), 1'700'000'000);

    // 0, the download up to 0.95, the extraction from near 0 up to 1, then 1.
    ASSERT_GE(done.progress.size(), 5u);
    testing::expect_every_report_titled(done.progress, "task-install-model");
    std::vector<float> fractions;
    for (const IoProgress& p : done.progress) {
        fractions.push_back(p.fraction);
    }
    EXPECT_EQ(fractions.front(), 0.0f);
    // The list is not sorted as a whole: 0.95 closes the download, and the extraction then starts
    // its own count near 0. The rise is therefore checked only from the report after 0.95, and the
    // assertion on verified + 1 makes sure there is one to read.
    const auto verified = std::find(fractions.begin(), fractions.end(), 0.95f);
    ASSERT_NE(verified, fractions.end());
    ASSERT_NE(verified + 1, fractions.end());
    EXPECT_LT(*(verified + 1), 0.5f);
    EXPECT_TRUE(std::is_sorted(verified + 1, fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0f);
}

TEST_F(InstallModelJob, AReinstallLeavesOnlyTheNewFolderAndAStaleBackupGoesFirst) {
    const fs::path models_dir = *scratch / "m-again";
    fs::create_directories(models_dir / "TONE");
    write_file(models_dir / "TONE/extra.bin", "old");
    // The nested file makes the stale backup a non-empty folder, which neither a plain remove nor
    // a rename onto it can deal with; it has to be deleted as a tree.
    fs::create_directories(models_dir / "TONE.previous/deep");
    write_file(models_dir / "TONE.previous/deep/stale", "stale");

    const JobRun done = run_job("TONE", models_dir);

    ASSERT_TRUE(std::holds_alternative<result::InstallModel>(done.result)) << *failure_message(done.result);
    auto tree = tree_listing(models_dir);
    // erase returns how many entries it removed, so this both checks that the record exists and
    // takes it out before the comparison.
    EXPECT_TRUE(tree.erase("TONE/velmora-model.toml"));
    EXPECT_EQ(tree, installed_listing("TONE"));
}

TEST_F(InstallModelJob, EveryFailureReadsWithTheJobsPrefixAndLeavesTheInstalledModel) {
    // The cases cover the catalogue entry, the download and the archive's contents. Only the start
    // of each text is compared, so NOTZIP can leave the wording after "archive: " open.
    const struct {
        std::string id;
        std::string message; // a prefix of the job's failure text
    } cases[] = {
        {"unknown", "Install cast: unknown model `unknown`"},
        {"NOSIZE", "Install cast: metadata: model archive has no expected size"},
        {"NOSHA", "Install cast: metadata: model archive has no SHA-256"},
        {"BADSHA", "Install cast: download: SHA-256 mismatch for Voice BADSHA"},
        {"ABSENT", "Install cast: download: request " + server->url("absent.zip") + ": status code 404"},
        {"NOINFO", "Install cast: model archive is missing `info.toml`"},
        {"NOTZIP", "Install cast: archive: "},
        {"OLDVER",
         "Install cast: metadata: info.toml version `0.9.0` does not match the catalogue's `1.0.0`"},
        {"NOVER", "Install cast: metadata: info.toml carries no version: it has no \"version\" string"},
        {"BIGINFO", "Install cast: metadata: info.toml carries no version: file is 10485761 bytes, over the "
                    "10485760-byte limit for a voice description"},
    };
    for (const auto& c : cases) {
        const fs::path models_dir = *scratch / ("m-fail-" + c.id);
        // An older model stands in the target folder in each case, so a failure that had already
        // begun to replace it would show in info.toml.
        fs::create_directories(models_dir / c.id);
        write_file(models_dir / c.id / "info.toml", "the old model");
        testing::expect_failure_starting_with(run_job(c.id, models_dir), c.message, c.id);
        EXPECT_EQ(read_file(models_dir / c.id / "info.toml"), "the old model");
    }
}

// A models folder that cannot be made is an I/O failure; a cancel raised
// before the job looks ends it cancelled, without a message.
TEST_F(InstallModelJob, AnUnusableFolderFailsAndARaisedCancelCancels) {
    // The models folder is asked for beneath m-file, and ENOTDIR is what the system reports when a
    // parent in a path is not a folder.
    testing::expect_blocked_folder_fails([](const fs::path& folder) { return run_job("TONE", folder); },
                                         *scratch / "m-file", *scratch / "m-file/models",
                                         "Install cast: I/O: " + base::os_error_text(ENOTDIR));

    testing::expect_cancelled_before_it_starts(
        job::InstallModel{{.model_id = "TONE", .models_directory = *scratch / "m-cancelled"}},
        *scratch / "m-cancelled/TONE");
}

TEST_F(InstallModelJob, HostileIdsFailBeforeAnythingIsTouched) {
    // The listing covers all of scratch, not just m-hostile, because these ids point outside it:
    // "../escape" under m-hostile would land in scratch/escape.
    testing::expect_refused_untouched(
        {"..", ".", "", "a/b", "../escape"},
        [](const std::string& id) { return run_job(id, *scratch / "m-hostile"); },
        [](const std::string& id) {
            return fmt::format("Install cast: metadata: model id `{}` is not a plain folder name", id);
        },
        [] { return tree_listing(scratch->path()); });
}

// Cancels raised from the progress callback: during the download the
// partial file goes and the installed model stays; during the extraction
// the archive and the staging folder stay, and the next attempt rebuilds
// them; once the files are out, a cancel no longer stops the install.
TEST_F(InstallModelJob, CancelsInTheDownloadTheExtractionAndAfterIt) {
    const fs::path models_dir = *scratch / "m-cancel";
    fs::create_directories(models_dir / "TONE");
    write_file(models_dir / "TONE/info.toml", "the old model");
    const models::ModelInstallRequest request{.model_id = "TONE", .models_directory = models_dir};
    const std::map<std::string, std::string> untouched{{"TONE", "d"}, {"TONE/info.toml", "f:the old model"}};

    auto in_download = testing::cancelled_in_the_download(
        [&](auto& cancel, auto progress) { return models::install_model(request, cancel, progress); });
    ASSERT_FALSE(in_download);
    EXPECT_EQ(in_download.error().kind, models::ModelInstallError::Kind::Cancelled);
    EXPECT_EQ(tree_listing(models_dir), untouched);

    std::atomic<std::uint8_t> cancel{0};
    bool verified = false;
    auto in_extraction = models::install_model(request, cancel, [&](float f, std::string_view) {
        // Fractions below 0.95 occur in the download and again in the extraction, so the flag
        // remembers that 0.95 has gone by. With reports of 0.4, 0.95 and 0.01, the first is
        // ignored, the second sets the flag and the third raises the cancel.
        verified = verified || f == 0.95f;
        if (verified && f < 0.95f) {
            cancel = 1; // the first chunk extracted
        }
    });
    ASSERT_FALSE(in_extraction);
    EXPECT_EQ(in_extraction.error().kind, models::ModelInstallError::Kind::Cancelled);
    auto left = tree_listing(models_dir);
    EXPECT_TRUE(left.contains(".TONE.archive"));
    // The cancel lands inside the first file, which is still under its .part name in the staging
    // folder, well away from the installed TONE.
    EXPECT_TRUE(left.contains(".TONE.install/TONE/.info.toml.part"));
    EXPECT_EQ(left["TONE/info.toml"], "f:the old model");

    // If the next attempt reused the staging folder, this file would travel into the installed
    // model and break the final comparison.
    write_file(models_dir / ".TONE.install/TONE/leftover", "left");
    // Has to be lowered by hand, as an install that finds the flag raised ends cancelled.
    cancel = 0;
    models::ModelInstallOptions options;
    options.files.rename = [&](const fs::path& from, const fs::path& to) {
        // Matches only the staged folder moving into place. Moving the old model out of the way
        // has models_dir/TONE as its source, not its target, and passes through without raising
        // the cancel.
        if (from.filename() == "TONE" && to == models_dir / "TONE") {
            cancel = 1; // the user cancels while the folders move
        }
        return base::replace_with_file(from, to);
    };
    auto after = models::install_model(
        request, cancel, [](float, std::string_view) {}, options);
    ASSERT_TRUE(after) << after.error().message();
    auto tree = tree_listing(models_dir);
    EXPECT_TRUE(tree.erase("TONE/velmora-model.toml"));
    EXPECT_EQ(tree, installed_listing("TONE"));
}

} // namespace
} // namespace editor::workers
