// Whole renders on the tiny voice: timing run or skipped, the four tracks of
// one frame count, silence outside the sung phrases, and timing failures
// wrapped with their phrase.
#include "ort_run.h"

#include "engine/onnx/zephyron.h"

#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace engine::onnx;
namespace fs = std::filesystem;

engine::Score label_score(const char* name) {
    auto score = engine::Score::from_lab_file(kit::data_dir() / "labels" / name);
    EXPECT_TRUE(score) << score.error().message();
    return std::move(*score);
}

std::expected<Zephyron, engine::Error> load(const fs::path& dir, bool with_timing = true) {
    LoadOptions options;
    options.ort_lib = kit::ort_library();
    options.load_timing_model = with_timing;
    auto set = ModelSet::load(dir, options);
    if (!set) {
        return std::unexpected(std::move(set.error()));
    }
    return Zephyron{std::move(*set)};
}

class ZephyronRender : public ::testing::Test {
protected:
    void SetUp() override { kit::init_runtime(); }
};

// The sung samples of a phrase over frames lo..hi start and end with 240
// zeros; everything outside is zero.
void expect_only_phrases_sound(const std::vector<float>& samples,
                               std::vector<std::pair<std::size_t, std::size_t>> phrases) {
    std::vector<bool> may_sound(samples.size(), false);
    for (auto [lo, hi] : phrases) {
        for (std::size_t i = lo * 480 + 240; i < hi * 480 - 240; ++i) {
            may_sound[i] = true;
        }
    }
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (!may_sound[i]) {
            ASSERT_EQ(samples[i], 0.0f) << "sample " << i;
        }
    }
}

TEST_F(ZephyronRender, OneNoteWithAndWithoutTiming) {
    auto zephyron = load(kit::voice_dir());
    ASSERT_TRUE(zephyron) << zephyron.error().message();
    const engine::Score score = label_score("a4.lab");
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "score timing" : "t.bin");
        const auto render = zephyron->render(score, skip);
        ASSERT_TRUE(render) << engine::format_error_chain(engine::ErrorChain(render.error()));
        ASSERT_EQ(render->f0.size(), 140u);
        EXPECT_EQ(render->mel.size(), 14000u);
        ASSERT_EQ(render->waveform.size(), 67200u);
        // t.bin moves the sung label's start from 0.2 s to 0.1 s; it ends
        // at 1.2 s either way.
        const std::size_t lo = skip ? 20 : 10;
        const auto labels = render->score.labels();
        ASSERT_EQ(labels.size(), 3u);
        EXPECT_EQ(labels[1].start, static_cast<std::int64_t>(lo) * 100'000);
        EXPECT_EQ(labels[1].end, 12'000'000);
        for (std::size_t frame = lo; frame < 120; ++frame) {
            EXPECT_NEAR(render->f0[frame], 440.0f, 3.0f) << frame;
        }
        expect_only_phrases_sound(render->waveform, {{lo, 120}});
        EXPECT_GT(*std::max_element(render->waveform.begin(), render->waveform.end()), 0.01f);
    }
}

TEST_F(ZephyronRender, PausesOnlyRendersSilence) {
    auto zephyron = load(kit::voice_dir());
    ASSERT_TRUE(zephyron) << zephyron.error().message();
    const auto render = zephyron->render(label_score("pauses.lab"), false);
    ASSERT_TRUE(render) << engine::format_error_chain(engine::ErrorChain(render.error()));
    EXPECT_EQ(render->f0, std::vector<float>(50, 0.0f));
    EXPECT_EQ(render->mel, std::vector<float>(5000, -7.0f));
    EXPECT_EQ(render->waveform, std::vector<float>(24000, 0.0f));
}

TEST_F(ZephyronRender, TwoPhrasesTwoTones) {
    auto zephyron = load(kit::voice_dir());
    ASSERT_TRUE(zephyron) << zephyron.error().message();
    const auto render = zephyron->render(label_score("two_phrases.lab"), true);
    ASSERT_TRUE(render) << engine::format_error_chain(engine::ErrorChain(render.error()));
    for (std::size_t frame = 20; frame < 70; ++frame) {
        EXPECT_NEAR(render->f0[frame], 440.0f, 3.0f) << frame;
    }
    for (std::size_t frame = 100; frame < 150; ++frame) {
        EXPECT_NEAR(render->f0[frame], 659.255f, 3.0f) << frame;
    }
    expect_only_phrases_sound(render->waveform, {{20, 70}, {100, 150}});
}

TEST_F(ZephyronRender, TimingFailures) {
    auto without = load(kit::voice_dir(), false);
    ASSERT_TRUE(without) << without.error().message();
    const engine::Score score = label_score("a4.lab");
    EXPECT_TRUE(std::holds_alternative<engine::Error::TimingModelUnavailable>(
        without->render(score, false).error().value));
    EXPECT_TRUE(without->render(score, true));

    // A bundle whose t.bin returns one value too few.
    const test_support::TempDir scratch("velmora-zephyron");
    const fs::path bundle = scratch.path() / "voice";
    fs::copy(kit::voice_dir(), bundle);
    fs::copy_file(kit::variant("t_n_minus_1.bin"), bundle / "t.bin", fs::copy_options::overwrite_existing);
    auto short_timing = load(bundle);
    ASSERT_TRUE(short_timing) << short_timing.error().message();
    const auto failed = short_timing->render(score, false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "failed to render phrase 1 (1..2)");
    const std::string chain = engine::format_error_chain(engine::ErrorChain(failed.error()));
    EXPECT_NE(chain.find("timing output shape mismatch"), std::string::npos) << chain;
    EXPECT_NE(chain.find("got [1, 0]"), std::string::npos) << chain;
}

} // namespace
