// `velmora --diagnostics` over a portable data folder with an installed
// runtime and voice model: the runtime and model keys as Python's json
// reads them.
#include "editor/models/installed_model.h"
#include "editor/runtime/installed_runtimes.h"

#include "editor/test_support/editor_run.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace editor::setup {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

// The report's runtime and model keys, as Python reads the JSON.
nlohmann::json diagnostics_keys(const fs::path& root) {
    // An empty working folder of its own keeps the program from picking up a catalogue from
    // wherever the tests are started.
    TempDir work{"velmora-cwd"};
    test_support::RunOptions options;
    options.extra_env = test_support::portable_env(root);
    options.extra_env.push_back("VELMORA_LOG=off");
    options.working_dir = work.path().string();
    const test_support::RunResult run = test_support::run_velmora({"--diagnostics"}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    // The script indexes the report by name, so an absent key raises KeyError and gives a failing
    // status, while a key that is present with null is passed on as null. That keeps "absent" and
    // "null" apart in the checks below.
    const test_support::RunResult read = test_support::run_python(
        "import json, sys\n"
        "report = json.loads(sys.stdin.read())\n"
        "print(json.dumps({k: report[k] for k in ('active_runtime', 'runtime_version', 'runtime_library', "
        "'model_id', 'model_version', 'model_path')}))\n",
        {}, test_support::RunOptions{.input = run.out});
    EXPECT_EQ(read.status, 0) << read.err << run.out;
    // The checks above do not stop the function. If Python printed nothing, parse throws here and
    // the test fails all the same.
    return nlohmann::json::parse(read.out);
}

TEST(DiagnosticsReport, InstalledRuntimeAndModel) {
    TempDir root{"velmora-portable"};
    const auto runtimes = *runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    const fs::path library = root / "runtimes" / "onnxruntime" / "libonnxruntime.so";
    fs::create_directories(library.parent_path());
    // Any content will do for the library here, but it must not be empty: the second half of the
    // test empties it to make the runtime vanish.
    write_file(library, "ELF");
    write_file(library.parent_path() / "velmora-runtime.toml",
               runtime::format_metadata(runtimes.runtimes[0], library));
    const fs::path model = root / "models" / "TONE";
    fs::create_directories(model);
    write_file(model / "info.toml", "version = \"1.0.0\"\n");
    // Every part has to be there for the model to be reported; the removal of a single one below
    // is enough to lose it.
    for (const models::ModelPart part : models::kModelParts) {
        write_file(model / models::model_part_file_name(part), "onnx");
    }
    write_file(model / "velmora-model.toml",
               "format = 1\nid = \"TONE\"\nversion = \"1.0.0\"\ninstalled_parts = []\n");

    // JSON objects compare by key and value, so the order of the keys does not matter. The paths
    // are compared as text and must match the ones built above exactly.
    EXPECT_EQ(diagnostics_keys(root.path()), nlohmann::json({{"active_runtime", "onnxruntime"},
                                                             {"runtime_version", "1.24.1"},
                                                             {"runtime_library", library.string()},
                                                             {"model_id", "TONE"},
                                                             {"model_version", "1.0.0"},
                                                             {"model_path", model.string()}}));

    // Neither counts any more: the library is empty and the model lacks a part.
    write_file(library, "");
    fs::remove(model / "v.bin");
    // active_runtime keeps its value although no usable library is left. The version becomes null
    // even though velmora-runtime.toml still lies beside the emptied library, and the three model
    // keys become null together, with info.toml and the other parts still in place.
    EXPECT_EQ(diagnostics_keys(root.path()), nlohmann::json({{"active_runtime", "onnxruntime"},
                                                             {"runtime_version", nullptr},
                                                             {"runtime_library", nullptr},
                                                             {"model_id", nullptr},
                                                             {"model_version", nullptr},
                                                             {"model_path", nullptr}}));
}

} // namespace
} // namespace editor::setup
