// Setup readiness over temporary runtime and model folders: the runtime of
// the setting active_runtime and the first complete catalogue model, the
// default one preferred.
#include "editor/setup/setup_readiness.h"

#include "editor/models/installed_model.h"
#include "editor/runtime/installed_runtimes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace editor::setup {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// Writes every file a model needs, whatever the version: whether it counts as complete depends on
// `version` being the catalogue's. The parts are left empty, since their presence is enough here,
// unlike a runtime's library. A folder that exists already is written over.
void put_complete_model(const fs::path& folder, std::string_view version) {
    fs::create_directories(folder);
    write_file(folder / "info.toml", fmt::format("version = \"{}\"\n", version));
    for (const models::ModelPart part : models::kModelParts) {
        write_file(folder / models::model_part_file_name(part), "");
    }
}

// The folder takes the entry's id, which is what the setting active_runtime is matched with. The
// library gets some content because an empty one does not count as installed.
void put_installed_runtime(const fs::path& runtime_dir, const runtime::RuntimeMetadata& entry) {
    const fs::path folder = runtime_dir / entry.id;
    fs::create_directories(folder);
    write_file(folder / "libonnxruntime.so", "ELF");
    write_file(folder / "velmora-runtime.toml",
               runtime::format_metadata(entry, folder / "libonnxruntime.so"));
}

// Members are initialised in the order they are declared, so `root` has to stay first: the
// settings and both folders are built from its path. GoogleTest makes a new fixture for each test,
// so no test sees another's files.
struct SetupReadinessTest : ::testing::Test {
    TempDir root{"velmora-ready"};
    settings::AppSettings settings = settings::AppSettings::defaults_for(1, root.path());
    runtime::RuntimeCatalog runtimes =
        *runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    // The default model, B, stands second, so that preferring it can be told from taking the first
    // entry. Each model has a version of its own.
    models::ModelCatalog voices = *models::parse_model_catalog(
        "format = 1\nlicenses = []\n"
        "[[models]]\nid = \"A\"\nname = \"A\"\nversion = \"1\"\narchive_url = \"\"\nlicenses = []\n"
        "[[models]]\nid = \"B\"\nname = \"B\"\nversion = \"2\"\narchive_url = \"\"\nlicenses = []\ndefault = "
        "true\n"
        "[[models]]\nid = \"C\"\nname = \"C\"\nversion = \"3\"\narchive_url = \"\"\nlicenses = []\n");
    fs::path models_dir = root / "models";
    fs::path runtime_dir = root / "runtimes";

    // Reads the fixture's settings as they are at the call, so a test can change them between two
    // calls.
    SetupReadiness ready() const { return readiness(settings, runtimes, voices); }
};

TEST_F(SetupReadinessTest, FreshFoldersHaveNeither) {
    // The tests put files below models_dir and runtime_dir, while readiness looks where the
    // settings point; the two must be the same folders.
    EXPECT_EQ(settings.models_directory, models_dir.string());
    EXPECT_EQ(settings.runtime_directory, runtime_dir.string());
    EXPECT_EQ(ready(), SetupReadiness{});
}

TEST_F(SetupReadinessTest, ModelChoice) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> installed; // folder, version
        std::optional<std::string> want;
    };
    // Without B, the catalogue's order decides and not the order of installing: C is put in place
    // before A, yet A is chosen. Versions are compared as exact text, so "2.0" is not "2", and
    // neither "1 " nor "v2" matches. Folder names must match in case too, which needs a file
    // system that tells "b" from "B".
    const Case cases[] = {
        {"default installed", {{"A", "1"}, {"B", "2"}, {"C", "3"}}, "B"},
        {"default missing, first complete other", {{"C", "3"}, {"A", "1"}}, "A"},
        {"default at another version", {{"B", "2.0"}, {"C", "3"}}, "C"},
        {"only incomplete ones", {{"A", "1 "}, {"B", "v2"}}, std::nullopt},
        {"folder names differ in case", {{"b", "2"}, {"c", "3"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the models of the case before; for a folder that does not exist this does
        // nothing.
        fs::remove_all(models_dir);
        for (const auto& [folder, version] : c.installed) {
            put_complete_model(models_dir / folder, version);
        }
        const SetupReadiness got = ready();
        EXPECT_EQ(got.model_path, c.want ? std::optional(models_dir / *c.want) : std::nullopt);
    }
}

TEST_F(SetupReadinessTest, TheSettingDefaultModelPathIsNotConsulted) {
    // This copy of B is complete and has the catalogue's version, so only its place outside the
    // models folder can rule it out.
    put_complete_model(root / "elsewhere" / "B", "2");
    settings.default_model_path = (root / "elsewhere" / "B").string();
    EXPECT_FALSE(ready().model_path);
}

TEST_F(SetupReadinessTest, RuntimeOfTheActiveRuntimeSettingNotOfTheProviders) {
    put_complete_model(models_dir / "C", "3");
    // No runtime: the model alone.
    EXPECT_EQ(ready(), (SetupReadiness{std::nullopt, models_dir / "C"}));

    put_installed_runtime(runtime_dir, runtimes.runtimes[0]); // onnxruntime
    // A provider that differs from the active runtime: the library found must still be the one of
    // the setting active_runtime.
    settings.timing_provider = studio_protocol::InferenceProvider::Cuda;
    settings.active_runtime = "onnxruntime";
    EXPECT_EQ(ready().runtime_library, runtime_dir / "onnxruntime" / "libonnxruntime.so");
    settings.active_runtime = "onnxruntime-gpu";
    // The installed onnxruntime does not stand in for another id.
    EXPECT_FALSE(ready().runtime_library);
    // A library dropped into the runtime directory serves any id.
    write_file(runtime_dir / "libonnxruntime.so", "ELF");
    EXPECT_EQ(ready().runtime_library, runtime_dir / "libonnxruntime.so");
}

// Readiness over folders whose modification times lie an hour back, as
// after an install long ago: each change below is seen at the next call,
// also one that moves no folder's time (a file fixed in place) and one whose
// folder's time is set back again at once.
struct ReadinessFollowsTheDiskTest : SetupReadinessTest {
    // Taken once for each test, so that every ageing sets the very same instant and a folder's
    // time is equal before and after a change that is followed by one.
    const fs::file_time_type an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);

    void age(const fs::path& folder) {
        // last_write_time throws for a path that does not exist.
        if (fs::exists(folder)) {
            fs::last_write_time(folder, an_hour_ago);
        }
    }
    // Every folder the readiness reads, set to the same instant an hour back.
    void age_all() {
        for (const fs::path& dir : {runtime_dir, models_dir}) {
            age(dir);
            if (fs::exists(dir)) {
                for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
                    age(entry.path());
                }
            }
        }
    }
};

TEST_F(ReadinessFollowsTheDiskTest, EveryChangeOfTheFolders) {
    fs::create_directories(models_dir);
    fs::create_directories(runtime_dir);
    age_all();
    EXPECT_EQ(ready(), SetupReadiness{});

    struct Step {
        std::string name;
        std::function<void()> change;
        SetupReadiness want;
        bool keep_time = false; // set the changed folders' times back at once
    };
    // The steps build on each other, each starting from the disk the one before left. C is chosen
    // until B's version becomes "2", and again once B lacks v.bin. After C loses t.bin no model is
    // left, so the runtime steps expect none.
    const Step steps[] = {
        {"a complete model installed",
         [&] { put_complete_model(models_dir / "C", "3"); },
         {std::nullopt, models_dir / "C"}},
        {"the default model installed with another version",
         [&] { put_complete_model(models_dir / "B", "2.0"); },
         {std::nullopt, models_dir / "C"}},
        {"the default model's info.toml fixed in place",
         [&] { write_file(models_dir / "B" / "info.toml", "version = \"2\"\n"); },
         {std::nullopt, models_dir / "B"}},
        {"a part of the default model deleted",
         [&] { fs::remove(models_dir / "B" / "v.bin"); },
         {std::nullopt, models_dir / "C"}},
        {"a part deleted, its folder's time restored",
         [&] { fs::remove(models_dir / "C" / "t.bin"); },
         {},
         true},
        {"the active runtime installed",
         [&] { put_installed_runtime(runtime_dir, runtimes.runtimes[0]); },
         {runtime_dir / "onnxruntime" / "libonnxruntime.so", std::nullopt}},
        {"the runtime's library emptied in place",
         [&] { write_file(runtime_dir / "onnxruntime" / "libonnxruntime.so", ""); },
         {}},
        {"the runtime's library written again in place",
         [&] { write_file(runtime_dir / "onnxruntime" / "libonnxruntime.so", "ELF"); },
         {runtime_dir / "onnxruntime" / "libonnxruntime.so", std::nullopt}},
        {"another runtime chosen in the settings", [&] { settings.active_runtime = "onnxruntime-gpu"; }, {}},
        {"the models folder replaced by one with a complete model",
         [&] {
             // The new folder is staged below the same root, as a rename cannot cross file
             // systems, and the old one goes first because a rename onto a folder with content
             // fails. No runtime is expected: the setting still names onnxruntime-gpu.
             put_complete_model(root / "staged" / "A", "1");
             fs::remove_all(models_dir);
             fs::rename(root / "staged", models_dir);
         },
         {std::nullopt, models_dir / "A"}},
    };
    settings.active_runtime = "onnxruntime";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        age_all();
        // This call before the change matters: an answer kept from it would be out of date at the
        // check after the change and show there.
        ASSERT_EQ(ready(), readiness(settings, runtimes, voices));
        step.change();
        if (step.keep_time) {
            // Deleting t.bin moved the time of C's folder; this puts back the instant it had at
            // the call above, so the folder times no longer tell of the change.
            age_all();
        }
        EXPECT_EQ(ready(), step.want);
    }
}

} // namespace
} // namespace editor::setup
