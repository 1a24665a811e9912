// Reading the engine's timing label back for display, attaching acoustic
// preview phones, and checking F0 curves.
#include "editor/render_data/engine_timing_track.h"
#include "editor/render_data/rendered_f0.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace editor::render_data {
namespace {

// Rows with source phones "p0", "p1", "p1" (two segments), "p2".
language_protocol::EngineScore four_rows() {
    language_protocol::EngineScore score;
    // The two p1 rows carry segments 0 and 1, so four rows name only three distinct source phones;
    // this makes a row's position and its source index differ from the third row on.
    const struct {
        const char* source;
        std::uint32_t segment;
        const char* phoneme;
    } rows[] = {{"p0", 0, "pau"}, {"p1", 0, "k"}, {"p1", 1, "a"}, {"p2", 0, "pau"}};
    for (const auto& row : rows) {
        language_protocol::EngineRow engine_row;
        engine_row.sourcePhoneId = row.source;
        engine_row.segmentIndex = row.segment;
        engine_row.phoneme = row.phoneme;
        score.rows.push_back(engine_row);
    }
    return score;
}

TEST(EngineTimingTrack, ReadsOnePhonePerKeptLine) {
    // Six lines, two of them blank (one bare, one of spaces, a tab and CRLF), leave four for the
    // four rows. The others vary the form: CRLF ending, a leading plus, a tab between the bounds,
    // extra text after them, and no newline at the end.
    const std::string lab = "0 100 xx^xx-pau+k\r\n"
                            "\n"
                            "+100 250\n"
                            " \t \r\n"
                            "250\t400 extra fields\n"
                            "400 900";
    auto track = EngineTimingTrack::from_lab(lab, four_rows());
    ASSERT_TRUE(track) << track.error();
    ASSERT_EQ(track->phones.size(), 4u);
    ASSERT_EQ(track->source_phone_ids.size(), 3u);
    EXPECT_EQ(track->source_phone_count, 3u);
    EXPECT_TRUE(track->acoustic.empty());
    struct Expected {
        const char* phoneme;
        const char* source;
        std::int64_t start, end;
        std::size_t source_index;
        std::uint32_t segment;
    };
    // Source indices follow first appearance: p1 is 1 for both of its rows, so p2 in row 3 gets 2.
    const Expected expected[] = {{"pau", "p0", 0, 100, 0, 0},
                                 {"k", "p1", 100, 250, 1, 0},
                                 {"a", "p1", 250, 400, 1, 1},
                                 {"pau", "p2", 400, 900, 2, 0}};
    // The size assertion above keeps phones[i] in range here.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const EnginePhoneTiming& phone = track->phones[i];
        EXPECT_FALSE(phone.note);
        EXPECT_EQ(*phone.phoneme, expected[i].phoneme);
        EXPECT_EQ(*phone.source_phone_id, expected[i].source);
        EXPECT_EQ(phone.start, expected[i].start);
        EXPECT_EQ(phone.end, expected[i].end);
        EXPECT_EQ(phone.source_index, expected[i].source_index);
        EXPECT_EQ(phone.segment_index, expected[i].segment);
        // Ties the index back to the list: looking it up must give the phone's own id.
        EXPECT_EQ(*track->source_phone_ids[phone.source_index], expected[i].source);
    }
    // Rows of one source phone share its text.
    EXPECT_EQ(track->phones[1].source_phone_id.get(), track->phones[2].source_phone_id.get());
}

TEST(EngineTimingTrack, RefusesLabelsThatDoNotFit) {
    // Each label has one fault, and the full message is compared, row number included. Bounds of
    // 0..0 fail because start must be below end, `3e2` is refused as a whole instead of being read
    // as 3, and the twenty-digit end lies above the 64-bit maximum of 9223372036854775807.
    const struct {
        const char* lab;
        const char* message;
    } cases[] = {
        {"0 1\n1 2\n2 3\n", "engine timing has 3 rows; expected 4 finalized engine rows"},
        {"0 1\n1 2\n2 3\n3 4\n4 5\n", "engine timing has 5 rows; expected 4 finalized engine rows"},
        {"", "engine timing has 0 rows; expected 4 finalized engine rows"},
        {"0 1\n1 2\n0 0\n3 4\n", "timing row 2 has invalid bounds 0..0"},
        {"-5 1\n1 2\n2 3\n3 4\n", "timing row 0 has invalid bounds -5..1"},
        {"0 1\n1 2\n3 2\n3 4\n", "timing row 2 has invalid bounds 3..2"},
        {"0 1\n1\n2 3\n3 4\n", "timing row 1 has no end"},
        {"0 1\n1 2\n2 3\nx 4\n", "timing row 3 start: `x` is not a decimal integer"},
        {"0 1\n1 2\n2 3e2\n3 4\n", "timing row 2 end: `3e2` is not a decimal integer"},
        {"0 1\n1 2\n2 99999999999999999999\n3 4\n",
         "timing row 2 end: `99999999999999999999` is out of the 64-bit integer range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lab);
        auto track = EngineTimingTrack::from_lab(c.lab, four_rows());
        ASSERT_FALSE(track);
        EXPECT_EQ(track.error(), c.message);
    }
}

TEST(EngineTimingTrack, AcousticPhonesCountSegmentsPerSourceIndex) {
    // The label only has to be valid; it gives the track the ids p0, p1 and p2 at indices 0, 1 and
    // 2, against which the acoustic rows are matched.
    auto track = EngineTimingTrack::from_lab("0 1\n1 2\n2 3\n3 4\n", four_rows());
    ASSERT_TRUE(track) << track.error();
    // Three rows name p1, one more than the engine rows have, so the segments must be counted from
    // these rows and not copied from the engine's.
    const std::vector<engine::onnx::PrivateAcousticPreviewRow> rows = {
        {std::nullopt, "pau", "p0", 0, 10},
        {69, "k", "p1", 10, 20},
        {69, "a", "p1", 20, 30},
        {69, "a", "p1", 30, 40},
        {70, "i", "unknown", 40, 50},
        {std::nullopt, "pau", "p2", 50, 60},
    };
    track->set_private_acoustic(rows);
    ASSERT_EQ(track->acoustic.size(), rows.size());
    // The third p1 row has two earlier ones, hence segment 2. The unknown id falls to index 0,
    // where the p0 row already counts, hence {0, 1}.
    const struct {
        std::size_t source_index;
        std::uint32_t segment;
    } expected[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {0, 1}, {2, 0}};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        const EnginePhoneTiming& phone = track->acoustic[i];
        EXPECT_EQ(phone.note, rows[i].note);
        EXPECT_EQ(*phone.phoneme, rows[i].phoneme);
        // The unknown row keeps its own id text although its index points at p0, so for acoustic
        // phones the index need not lead back to the id.
        EXPECT_EQ(*phone.source_phone_id, rows[i].source_phone_id);
        EXPECT_EQ(phone.start, rows[i].start);
        EXPECT_EQ(phone.end, rows[i].end);
        EXPECT_EQ(phone.source_index, expected[i].source_index);
        EXPECT_EQ(phone.segment_index, expected[i].segment);
    }
    EXPECT_EQ(track->phones.size(), 4u); // the engine phones stay

    // An empty span must clear the six phones of the first call, which shows that a call replaces
    // and does not append.
    track->set_private_acoustic({});
    EXPECT_TRUE(track->acoustic.empty());
}

TEST(RenderedF0, AcceptsOnlyFiniteNonNegativeHz) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        const char* name;
        base::FloatArray hz;
        bool valid;
    } cases[] = {
        {"empty", {}, true},
        {"zeros", {0.0f, 0.0f, 0.0f}, true},
        {"negative zero", {-0.0f, 220.0f}, true},
        {"voiced", {110.0f, 440.5f}, true},
        {"infinity", {220.0f, inf}, false},
        {"NaN", {nan, 220.0f}, false},
        {"minus one", {220.0f, -1.0f}, false},
        {"minus infinity", {-inf}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // c is const, so the array is copied into the parameter and c.hz is still whole for the
        // comparisons below.
        auto f0 = RenderedF0::from_hz(c.hz);
        // Stops the test on a mismatch, so that neither the value nor the error is read from a
        // result holding the other.
        ASSERT_EQ(f0.has_value(), c.valid);
        if (c.valid) {
            EXPECT_EQ(f0->values.size(), c.hz.size());
            for (std::size_t i = 0; i < c.hz.size(); ++i) {
                // -0.0f compares equal to 0.0f, so only the sign bit shows that a negative zero
                // came through unchanged.
                EXPECT_EQ(std::signbit(f0->values[i]), std::signbit(c.hz[i]));
                EXPECT_EQ(f0->values[i], c.hz[i]);
            }
            EXPECT_FALSE(f0->extra);
            EXPECT_EQ(f0->frame_period, 0.01);
        } else {
            EXPECT_EQ(f0.error(), "F0 contains non-finite or negative frame data");
        }
    }
}

} // namespace
} // namespace editor::render_data
