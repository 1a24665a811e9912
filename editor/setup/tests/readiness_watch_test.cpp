// The readiness watch over temporary runtime and model folders: a runtime or
// a voice model put in place by hand, with no frame drawn meanwhile, asks for
// one.
#include "editor/setup/readiness_watch.h"

#include "editor/models/installed_model.h"
#include "editor/runtime/installed_runtimes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace editor::setup {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

TEST(ReadinessWatch, AsksForAFrameWhenARuntimeOrAVoiceArrivesByHand) {
    const runtime::RuntimeCatalog runtimes =
        *runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    const models::ModelCatalog voices = *models::parse_model_catalog(
        "format = 1\nlicenses = []\n"
        "[[models]]\nid = \"TONE\"\nname = \"Tone\"\nversion = \"1\"\narchive_url = \"\"\nlicenses = []\n");
    struct Case {
        std::string name;
        std::function<void(const fs::path& runtime_dir, const fs::path& models_dir)> place;
    };
    const Case cases[] = {
        {"a runtime copied into a runtimes folder made for it",
         [](const fs::path& runtime_dir, const fs::path&) {
             fs::create_directories(runtime_dir / "onnxruntime");
             write_file(runtime_dir / "onnxruntime" / "libonnxruntime.so", "ELF");
         }},
        {"a voice folder copied into the existing models folder",
         [](const fs::path&, const fs::path& models_dir) {
             fs::create_directories(models_dir / "TONE");
             write_file(models_dir / "TONE" / "info.toml", "version = \"1\"\n");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root{"velmora-watch"};
        const settings::AppSettings settings = settings::AppSettings::defaults_for(1, root.path());
        const fs::path models_dir(settings.models_directory);
        // An old models folder and no runtimes folder: nothing recent that
        // the watch would look at again anyway.
        fs::create_directories(models_dir);
        fs::last_write_time(models_dir, fs::file_time_type::clock::now() - std::chrono::hours(1));
        std::atomic<int> asked{0};
        const ReadinessWatch watch(
            settings, runtimes, voices, [&] { ++asked; }, std::chrono::milliseconds(20));
        EXPECT_TRUE(watch.watches(settings));
        c.place(fs::path(settings.runtime_directory), models_dir);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (asked == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_GT(asked, 0);
        settings::AppSettings elsewhere = settings;
        elsewhere.active_runtime = "onnxruntime-gpu";
        EXPECT_FALSE(watch.watches(elsewhere));
    }
}

} // namespace
} // namespace editor::setup
