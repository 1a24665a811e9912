// The readiness watch over temporary runtime and model folders: a runtime or
// a voice model put in place by hand, or a voice's info.toml fixed in place,
// with no frame drawn meanwhile, asks for one; a change the wizard would not
// show asks for none. The watches' fallback interval is an hour: what they
// see, they hear of from the disk.
#include "editor/setup/readiness_watch.h"

#include "editor/models/installed_model.h"
#include "editor/runtime/installed_runtimes.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace editor::setup {
namespace {

namespace fs = std::filesystem;
using test_support::write_file;

const runtime::RuntimeCatalog& test_runtimes() {
    static const runtime::RuntimeCatalog runtimes =
        *runtime::parse_runtime_catalog(runtime::builtin_runtime_catalog_text());
    return runtimes;
}

const models::ModelCatalog& test_voices() {
    static const models::ModelCatalog voices = *models::parse_model_catalog(
        "format = 1\nlicenses = []\n"
        "[[models]]\nid = \"TONE\"\nname = \"Tone\"\nversion = \"1\"\narchive_url = \"\"\nlicenses = []\n");
    return voices;
}

// A voice folder for the catalogue's "TONE" whose info.toml gives `version`.
void put_voice(const fs::path& models_dir, std::string_view version) {
    fs::create_directories(models_dir / "TONE");
    write_file(models_dir / "TONE" / "info.toml", fmt::format("version = \"{}\"\n", version));
    for (const models::ModelPart part : models::kModelParts) {
        write_file(models_dir / "TONE" / models::model_part_file_name(part), "onnx");
    }
}

// Each folder under `root`, and `root`, modified an hour ago.
void age(const fs::path& root) {
    const auto an_hour_ago = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory()) {
            fs::last_write_time(entry.path(), an_hour_ago);
        }
    }
    fs::last_write_time(root, an_hour_ago);
}

// A folder's times, as stat gives them.
std::pair<std::timespec, std::timespec> folder_times(const fs::path& folder) {
    struct stat info {};
    EXPECT_EQ(::stat(folder.c_str(), &info), 0) << folder;
    return {info.st_mtim, info.st_ctim};
}

bool same_times(const std::pair<std::timespec, std::timespec>& a,
                const std::pair<std::timespec, std::timespec>& b) {
    return a.first.tv_sec == b.first.tv_sec && a.first.tv_nsec == b.first.tv_nsec &&
           a.second.tv_sec == b.second.tv_sec && a.second.tv_nsec == b.second.tv_nsec;
}

TEST(ReadinessWatch, AsksForAFrameWhenARuntimeOrAVoiceArrivesByHand) {
    struct Case {
        std::string name;
        // The disk before the watch starts, set an hour back.
        std::function<void(const fs::path& models_dir)> before;
        std::function<void(const fs::path& runtime_dir, const fs::path& models_dir)> place;
        bool in_place = false; // the change moves no folder's time
    };
    const Case cases[] = {
        {"a runtime copied into a runtimes folder made for it", [](const fs::path&) {},
         [](const fs::path& runtime_dir, const fs::path&) {
             fs::create_directories(runtime_dir / "onnxruntime");
             write_file(runtime_dir / "onnxruntime" / "libonnxruntime.so", "ELF");
         }},
        {"a voice folder copied into the existing models folder", [](const fs::path&) {},
         [](const fs::path&, const fs::path& models_dir) { put_voice(models_dir, "1"); }},
        {"a voice folder unpacked elsewhere and moved in", [](const fs::path&) {},
         [](const fs::path&, const fs::path& models_dir) {
             const fs::path unpacked = models_dir.parent_path() / "unpacked";
             put_voice(unpacked, "1");
             fs::rename(unpacked / "TONE", models_dir / "TONE");
         }},
        {"a voice's info.toml fixed in place",
         [](const fs::path& models_dir) { put_voice(models_dir, "1.0"); },
         [](const fs::path&, const fs::path& models_dir) {
             write_file(models_dir / "TONE" / "info.toml", "version = \"1\"\n");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test_support::TempDir root{"velmora-watch"};
        const settings::AppSettings settings = settings::AppSettings::defaults_for(1, root.path());
        const fs::path models_dir(settings.models_directory);
        // An old models folder and no runtimes folder: nothing recent.
        fs::create_directories(models_dir);
        c.before(models_dir);
        age(models_dir);
        const auto models_times = folder_times(models_dir);
        const auto voice_times = c.in_place ? folder_times(models_dir / "TONE") : models_times;
        std::atomic<int> asked{0};
        const ReadinessWatch watch(
            settings, test_runtimes(), test_voices(), [&] { ++asked; }, std::chrono::hours(1));
        EXPECT_TRUE(watch.watches(settings));
        // The watch's first look, at its start, is past: what follows it
        // can only hear of the change.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        c.place(fs::path(settings.runtime_directory), models_dir);
        if (c.in_place) {
            EXPECT_TRUE(same_times(models_times, folder_times(models_dir)));
            EXPECT_TRUE(same_times(voice_times, folder_times(models_dir / "TONE")));
        }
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

// Files the wizard does not show (a voice still without its vocoder, a
// stray file), written just now: the watch hears of them and asks for no
// frame, so an idle editor stays idle. The vocoder written last completes
// the voice, and that asks for one frame.
TEST(ReadinessWatch, ChangesTheWizardWouldNotShowAskForNothing) {
    test_support::TempDir root{"velmora-watch"};
    const settings::AppSettings settings = settings::AppSettings::defaults_for(1, root.path());
    const fs::path models_dir(settings.models_directory);
    fs::create_directories(models_dir);
    std::atomic<int> asked{0};
    const ReadinessWatch watch(
        settings, test_runtimes(), test_voices(), [&] { ++asked; }, std::chrono::hours(1));
    // The voice without its vocoder is made elsewhere and moved in whole: a
    // look between writing it complete here and taking its vocoder away
    // would see a voice come and go.
    const test_support::TempDir elsewhere{"velmora-unpacked"};
    const fs::path unpacked = elsewhere.path();
    put_voice(unpacked, "1");
    fs::rename(unpacked / "TONE" / "v.bin", models_dir / "v.bin.part");
    fs::rename(unpacked / "TONE", models_dir / "TONE");
    const fs::path vocoder = models_dir / "TONE" / "v.bin";
    write_file(models_dir / "notes.txt", "later");
    // Past two of the watch's least gaps between looks: it has looked since.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(asked, 0);
    fs::rename(models_dir / "v.bin.part", vocoder);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (asked == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    EXPECT_EQ(asked, 1);
}
} // namespace
} // namespace editor::setup
