// The root render's settings taken from its arguments: the tone-shaping
// weight of a percentage and the basename of the written files.
#include "engine/cli/load_options.h"
#include "engine/cli/render_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

namespace {

using engine::cli::render_basename;
using engine::cli::tone_weight_from_percent;

// The weight is the percentage over 100, capped at 1, so 250 gives 1 and not 2.5. Infinity is
// above zero and meets the same cap, while NaN compares false with zero and stays unset like the
// negatives.
TEST(ToneWeightFromPercent, AboveZeroScalesAndCapsElseUnset) {
    const struct {
        float percent;
        std::optional<float> weight;
    } cases[] = {
        {250.0f, 1.0f},
        {100.0f, 1.0f},
        {50.0f, 0.5f},
        {1.0f, 0.01f},
        {0.0f, std::nullopt},
        {-0.0f, std::nullopt},
        {-1.0f, std::nullopt},
        {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<float>::infinity(), 1.0f},
    };
    for (const auto& c : cases) {
        // The comparison is exact: 1 percent must give the very float 0.01f, and an unset weight
        // differs from a weight of 0.
        EXPECT_EQ(tone_weight_from_percent(c.percent), c.weight) << c.percent;
    }
}

// A stem wins even over a label name that is not valid UTF-8. Without one, "take.final.lab" loses
// only ".lab", the leading dot of ".lab" starts no extension, and "songs/" has no file name, so
// "output" stands in.
TEST(RenderBasename, StemElseLabelNameWithoutLastExtensionElseOutput) {
    const struct {
        std::optional<std::string> stem;
        std::filesystem::path label;
        std::string basename;
    } cases[] = {
        {std::nullopt, "songs/take.final.lab", "take.final"},
        {std::nullopt, "take.lab", "take"},
        {std::nullopt, "/abs/dir/plain", "plain"},
        {std::nullopt, "songs/.lab", ".lab"},
        {std::nullopt, "songs/\xff\xfe.lab", "output"},
        {std::nullopt, "songs/", "output"},
        {std::nullopt, "..", "output"},
        {"mix", "songs/take.final.lab", "mix"},
        {"mix", "songs/\xff.lab", "mix"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(render_basename(c.stem, c.label), c.basename) << c.label;
    }
}

} // namespace
