// The first-run check on the tiny voice: the built-in phrase rendered by all
// four models, counts that agree with a render of the same phrase, no file
// written anywhere, and a folder without a bundle.
#include "engine/onnx/tests/ort_run.h"

#include "engine/onnx/first_inference.h"
#include "engine/onnx/zephyron.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace engine::onnx;
namespace fs = std::filesystem;

// Every entry below `root` with its size and modification time.
std::map<std::string, std::string> listing(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto size = entry.is_regular_file() ? entry.file_size() : 0;
        entries[entry.path().string()] =
            std::to_string(size) + "@" + std::to_string(entry.last_write_time().time_since_epoch().count());
    }
    return entries;
}

TEST(FirstInference, RendersTheBuiltInPhraseAndWritesNothing) {
    EXPECT_EQ(kFirstRunScore, "0 800000 xx^xx-k+a=xx/A:0/E:A4]xx\n"
                              "0 800000 xx^k-a+i=xx/A:0/E:A4]xx\n"
                              "800000 1600000 k^a-i+xx=xx/A:0/E:Bb4]xx\n");
    // The data folder holds the bundle; the check runs in a working folder
    // of its own.
    test_support::TempDir data("first-run-data");
    test_support::TempDir work("first-run-work");
    fs::create_directories(data / "models");
    fs::copy(engine::onnx::kit::voice_dir(), data / "models/voice", fs::copy_options::recursive);
    const auto data_before = listing(data.path());
    const auto work_before = listing(work.path());
    const fs::path previous = fs::current_path();
    fs::current_path(work.path());
    const auto counts = run_first_inference(data / "models/voice", engine::onnx::kit::ort_library());
    fs::current_path(previous);
    ASSERT_TRUE(counts) << engine::format_error_chain(counts.error());
    EXPECT_EQ(listing(data.path()), data_before);
    EXPECT_EQ(listing(work.path()), work_before);

    // The same phrase rendered directly: F0 frames and 480 samples a frame.
    LoadOptions options;
    options.ort_lib = engine::onnx::kit::ort_library();
    auto set = ModelSet::load(engine::onnx::kit::voice_dir(), options);
    ASSERT_TRUE(set) << set.error().message();
    const Zephyron zephyron{std::move(*set)};
    auto score = engine::score::Score::parse_lab_from(kFirstRunScore, "input");
    ASSERT_TRUE(score);
    auto render = zephyron.render(*score, false);
    ASSERT_TRUE(render) << render.error().message();
    EXPECT_EQ(counts->first, render->f0.size());
    EXPECT_EQ(counts->second, render->waveform.size());
    EXPECT_EQ(counts->second, counts->first * 480);
    EXPECT_GT(counts->first, 0u);
}

TEST(FirstInference, AFolderWithoutABundleFailsToLoadIt) {
    test_support::TempDir empty("first-run-empty");
    const auto counts = run_first_inference(empty.path(), engine::onnx::kit::ort_library());
    ASSERT_FALSE(counts);
    const std::vector<std::string>& messages = counts.error().messages();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages[0], "load singer bundle `" + empty.path().string() + "`");
    EXPECT_NE(engine::format_error_chain(counts.error()).find("Caused by:"), std::string::npos);
}

} // namespace
