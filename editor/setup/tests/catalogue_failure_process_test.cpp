// A bad catalogue stops the editor program itself: `velmora --diagnostics`
// (which reads both catalogues) started in a temporary working folder that
// holds the bad file prints the message, exits with the configuration
// status and leaves the message in the main thread's panic file.
#include "editor/diagnostics/fatal_configuration_error.h"

#include "editor/test_support/editor_run.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::setup {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Everything the main thread recorded in the panic folder of `root`.
std::string main_thread_panics(const fs::path& root) {
    std::string text;
    std::error_code error;
    // With the error code given, a folder that cannot be opened yields an empty range instead of
    // throwing, so a run that left no panic folder gives an empty string.
    for (const auto& entry : fs::directory_iterator(root / "diagnostics" / "panics", error)) {
        if (entry.path().filename().string().ends_with("_main_.log")) {
            text += test_support::read_file(entry.path());
        }
    }
    return text;
}

struct CatalogueRun {
    test_support::RunResult result;
    std::string panics;
};

// Runs the program to its end before the panic files are read, so that they are complete. `work`
// is where the program looks for a catalogue first; `root` is its portable data folder and
// receives the panic files.
CatalogueRun run_with_catalogue(const fs::path& work, const fs::path& root, const std::string& program) {
    test_support::RunOptions options;
    options.extra_env = test_support::portable_env(root);
    options.extra_env.push_back("VELMORA_LOG=off");
    options.working_dir = work.string();
    CatalogueRun run;
    run.result = test_support::run({program, "--diagnostics"}, options);
    run.panics = main_thread_panics(root);
    return run;
}

// Standard output must be empty, so a report begun before the failure would not pass. The other
// texts are searched for, not compared whole, which leaves room for further lines around them. The
// newline before "panic: " requires that line to start on its own, below an earlier one.
void expect_fatal(const CatalogueRun& run, const std::string& message) {
    EXPECT_EQ(run.result.status, diagnostics::kFatalConfigurationStatus) << run.result.err;
    EXPECT_EQ(run.result.out, "");
    EXPECT_NE(run.result.err.find("velmora: " + message + "\n"), std::string::npos) << run.result.err;
    EXPECT_NE(run.panics.find("thread: main\n"), std::string::npos) << run.panics;
    EXPECT_NE(run.panics.find("\npanic: " + message + "\n"), std::string::npos) << run.panics;
}

TEST(CatalogueFailure, EachFatalTextEndsTheProgram) {
    const std::string model_head = "format = 1\nlicenses = []\n";
    // Valid by itself, so that the format number is all the program can refuse in the case that
    // uses it. The top-level keys have to stand before it: in TOML, a key after the [[models]]
    // header belongs to that model.
    const std::string good_model = "[[models]]\nid = \"TONE\"\nname = \"t\"\nversion = \"1.0.0\"\n"
                                   "archive_url = \"\"\nlicenses = []\n";
    struct Case {
        std::string file; // below the working folder
        std::string text;
        std::string message;
    };
    // Each case is refused at a different check: an absent key, a format number other than 1, an
    // unsupported entry, or an empty list. Both folders, metadata and data, are covered for each
    // of the two catalogues.
    const Case cases[] = {
        {"metadata/runtimes/catalog.toml", "", "ONNX Runtime catalog is valid: missing field `format`"},
        {"metadata/runtimes/catalog.toml", "format = 2\nruntimes = []\n",
         "unsupported ONNX Runtime catalog format 2; expected 1"},
        {"data/runtimes/catalog.toml",
         "format = 1\nruntimes = [{id = \"onnxruntime\", component = \"cpu\", os = \"linux\", arch = "
         "\"x86_64\", version = \"1.24\", archive = \"zip\", url = \"\"}]\n",
         "ONNX Runtime catalog contains an unsupported version or archive"},
        {"metadata/casts/catalog.toml", "format = 1\nmodels = []\n",
         "model catalog must be valid: missing field `licenses`"},
        {"data/models/catalog.toml", "format = 3\nlicenses = []\n" + good_model,
         "unsupported model catalog format 3; expected 1"},
        {"metadata/casts/catalog.toml", model_head + "models = []\n", "model catalog must contain a model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // New folders for each case: a file left in metadata by one case could be found before the
        // one the next case puts in data.
        TempDir work{"velmora-cwd"};
        TempDir root{"velmora-portable"};
        fs::create_directories((work / c.file).parent_path());
        test_support::write_file(work / c.file, c.text);
        expect_fatal(run_with_catalogue(work.path(), root.path(), test_support::velmora_program()),
                     c.message);
    }
}

TEST(CatalogueFailure, NoVoiceCatalogueAnywhere) {
    // The program of the build has the shipped catalogues beside it: a link
    // of it in a folder of its own has none.
    TempDir exe{"velmora-bare-exe"};
    const fs::path program = exe / "velmora";
    std::error_code linked;
    // A hard link has no target path that could lead back to the build's folder, as a symbolic
    // link has. It cannot cross file systems, hence the copy when linking fails.
    fs::create_hard_link(test_support::velmora_program(), program, linked);
    if (linked) {
        fs::copy_file(test_support::velmora_program(), program);
    }
    TempDir work{"velmora-cwd"};
    TempDir root{"velmora-portable"};
    // The message fixes the places searched and their order: two below the working folder, one in
    // the portable folder, and last the one beside the program.
    expect_fatal(run_with_catalogue(work.path(), root.path(), program.string()),
                 fmt::format("model catalog must be available at runtime; searched: {}, {}, {}, {}",
                             (work / "metadata/casts/catalog.toml").string(),
                             (work / "data/models/catalog.toml").string(),
                             (root / "models/catalog.toml").string(),
                             (exe / "metadata/casts/catalog.toml").string()));
}

// The counterpart of the failures above: the same run with an empty working folder succeeds, so it
// is the files placed there that stop the program.
TEST(CatalogueFailure, ShippedCataloguesLetTheProgramStart) {
    TempDir work{"velmora-cwd"};
    TempDir root{"velmora-portable"};
    const CatalogueRun run = run_with_catalogue(work.path(), root.path(), test_support::velmora_program());
    EXPECT_EQ(run.result.status, 0) << run.result.err;
    EXPECT_EQ(run.panics, "");
}

} // namespace
} // namespace editor::setup
