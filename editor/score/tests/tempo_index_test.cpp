// The indexed conversions give the walk's results to the bit, over maps of
// every shape, and an index follows its map through every change.
#include "editor/score/tempo_index.h"
#include "editor/score/tempo_map.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace editor::score {
namespace {

using PointList = std::vector<TempoPoint>;

const double kNaNDouble = std::numeric_limits<double>::quiet_NaN();
const double kInfinite = std::numeric_limits<double>::infinity();

// Equal to the bit: a conversion must not move a pixel.
::testing::AssertionResult same_bits(double a, double b) {
    if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << a << " vs " << b << " (difference " << a - b << ")";
}

// 20,000 points a few ticks apart with tempos that are no round numbers, so
// that the summed seconds carry rounding.
PointList many_points() {
    PointList map;
    for (std::uint32_t i = 0; i < 20'000; ++i) {
        map.push_back({i * 7 + (i % 3), 40.0 + (i * 37 % 211) / 3.0});
    }
    return map;
}

struct MapCase {
    std::string name;
    std::uint32_t ppq;
    PointList map;
};

std::vector<MapCase> map_cases() {
    return {
        {"one point", 480, {{0, 120.0}}},
        {"one point, not at 0", 480, {{960, 75.0}}},
        {"empty", 480, {}},
        {"points at the same tick", 480, {{0, 100.0}, {480, 70.0}, {480, 80.0}, {480, 95.5}, {1000, 61.0}}},
        {"unsorted, with unusable tempos",
         96,
         {{3000, 133.0}, {0, 90.0}, {700, kNaNDouble}, {1500, -4.0}, {1200, 0.0}}},
        {"two tempos", 480, {{0, 120.0}, {960, 60.0}}},
        {"irregular",
         960,
         {{0, 97.3}, {1, 211.0}, {2, 13.7}, {4801, 180.25}, {4802, 33.3}, {100'000, 250.0}}},
        {"a tempo so slow its segment lasts for ever", 480, {{0, 120.0}, {960, 1e-320}, {1920, 120.0}}},
        {"a tempo so fast its segments last nothing", 1, {{0, 1e308}, {5, 1.7e308}, {9, 60.0}}},
        {"the last tick", 480, {{0, 120.0}, {4'294'967'295u, 30.0}}},
        {"a ppq of 1", 1, {{0, 120.0}, {3, 77.0}}},
        {"a ppq of 0", 0, {{0, 120.0}, {480, 60.0}}},
        {"20,000 points", 480, many_points()},
    };
}

// Ticks on, between, just around and past the map's points, and the edges.
std::vector<double> ticks_around(const PointList& normalized) {
    std::vector<double> ticks = {
        kNaNDouble, -kInfinite,      -1.0,           -0.0, 0.0, 1e-300, 0.5, 1.0, 1e12,
        kInfinite,  4'294'967'295.0, 4'294'967'296.5};
    const std::size_t step = normalized.size() > 100 ? 997 : 1; // some points of a long map
    for (std::size_t i = 0; i < normalized.size(); i += step) {
        const double t = normalized[i].tick;
        for (const double d : {-1.0, -0.5, -1e-9, 0.0, 1e-9, 0.25, 1.0}) {
            ticks.push_back(t + d);
        }
    }
    const double last = normalized.back().tick;
    for (const double d : {2.0, 480.0, 1e6}) {
        ticks.push_back(last + d); // past the last point
    }
    return ticks;
}

TEST(TempoIndex, ConversionsAgreeWithTheWalkToTheBit) {
    for (const MapCase& c : map_cases()) {
        SCOPED_TRACE(c.name);
        const PointList normalized = normalize_tempo_map(c.map);
        const TempoIndex index = index_tempo_map(c.ppq, c.map);
        EXPECT_EQ(index.points, normalized);
        ASSERT_EQ(index.start_seconds.size(), normalized.size());

        std::vector<double> seconds = {kNaNDouble, -1.0, 0.0, 1e-300, 1e-3,     0.5,
                                       1.0,        60.0, 1e9, 1e300,  kInfinite};
        for (const double tick : ticks_around(normalized)) {
            const double walked = tick_to_seconds_normalized(c.ppq, normalized, tick);
            EXPECT_TRUE(same_bits(indexed_tick_to_seconds(index, tick), walked)) << "tick " << tick;
            EXPECT_TRUE(same_bits(tick_to_seconds(c.ppq, c.map, tick), walked)) << "tick " << tick;
            seconds.push_back(walked); // the time on a point, and just around it
            seconds.push_back(std::nextafter(walked, kInfinite));
            seconds.push_back(std::nextafter(walked, 0.0));
        }
        for (const double s : seconds) {
            const double walked = seconds_to_tick_normalized(c.ppq, normalized, s);
            EXPECT_TRUE(same_bits(indexed_seconds_to_tick(index, s), walked)) << "seconds " << s;
            EXPECT_TRUE(same_bits(seconds_to_tick(c.ppq, c.map, s), walked)) << "seconds " << s;
        }
    }
}

TEST(TempoIndex, ARefreshBuildsAgainExactlyWhenTheMapOrThePpqChanged) {
    PointList map = {{0, 120.0}, {960, 60.0}, {1920, 90.0}};
    TempoIndex index;
    EXPECT_TRUE(refresh_tempo_index(index, 480, map)); // a new index is built
    EXPECT_FALSE(refresh_tempo_index(index, 480, map));
    const PointList same_copy = map;
    EXPECT_FALSE(refresh_tempo_index(index, 480, same_copy)); // by value, not by place

    struct Change {
        const char* name;
        std::uint32_t ppq;
        PointList map;
    };
    const Change changes[] = {
        {"a tempo", 480, {{0, 120.0}, {960, 60.000000000000007}, {1920, 90.0}}},
        {"a tick", 480, {{0, 120.0}, {961, 60.0}, {1920, 90.0}}},
        {"a point more", 480, {{0, 120.0}, {960, 60.0}, {1920, 90.0}, {2000, 90.0}}},
        {"a point less", 480, {{0, 120.0}, {960, 60.0}}},
        {"the ppq", 960, {{0, 120.0}, {960, 60.0}, {1920, 90.0}}},
        {"an unusable tempo for another", 960, {{0, 120.0}, {960, 60.0}, {1920, kNaNDouble}}},
        {"back", 480, {{0, 120.0}, {960, 60.0}, {1920, 90.0}}},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(refresh_tempo_index(index, c.ppq, c.map));
        EXPECT_FALSE(refresh_tempo_index(index, c.ppq, c.map));
        const TempoIndex fresh = index_tempo_map(c.ppq, c.map);
        EXPECT_EQ(index.points, fresh.points);
        EXPECT_EQ(index.start_seconds, fresh.start_seconds);
    }
}

// The conversions that take a whole map keep the index of the last one: a
// map edited in place, or another map between two calls, converts as itself.
TEST(TempoIndex, ConversionsOverAMapFollowItsEdits) {
    PointList map = {{0, 120.0}, {960, 60.0}};
    const PointList other = {{0, 200.0}, {100, 50.0}};
    EXPECT_EQ(tick_to_seconds(480, map, 1440.0), 2.0);
    EXPECT_EQ(tick_to_seconds(480, other, 100.0), 100.0 / 480 * 60.0 / 200.0);
    EXPECT_EQ(tick_to_seconds(480, map, 1440.0), 2.0);

    map[1].bpm = 30.0; // in place: same place, same size
    EXPECT_EQ(tick_to_seconds(480, map, 1440.0), 3.0);
    EXPECT_EQ(seconds_to_tick(480, map, 3.0), 1440.0);
    map[1].tick = 480;
    EXPECT_EQ(tick_to_seconds(480, map, 1440.0), 0.5 + 4.0);
    EXPECT_EQ(tick_to_seconds(240, map, 1440.0), 1.0 + 8.0);
    map.push_back({960, 120.0});
    EXPECT_EQ(tick_to_seconds(480, map, 1440.0), 0.5 + 2.0 + 0.5);
}

} // namespace
} // namespace editor::score
