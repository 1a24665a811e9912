// Round trips of a realistic authored track, phone plan and engine score
// through every text form, and the compact JSON bytes they give.

#include "base/blake3.h"
#include "language_protocol/tests/fixtures.h"
#include "language_protocol/tests/io_helpers.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>

#include <string>

namespace language_protocol {
namespace {

using testing::realistic_plan;
using testing::realistic_score;
using testing::realistic_track;

template <class T> void expect_object_notation_round_trip(const T& value) {
    for (base::ObjectNotationSettings settings :
         {testing::kDefinition, testing::kOneLine, testing::kScoreText}) {
        const std::string text = testing::write_text(value, settings);
        auto back = base::from_object_notation<T>(text);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(*back, value);
        EXPECT_EQ(testing::write_text(*back, settings), text);
    }
}

template <class T> void expect_json_round_trip(const T& value) {
    const std::string compact = base::to_json(value);
    auto from_text = base::from_json_text<T>(compact);
    ASSERT_TRUE(from_text) << from_text.error().text();
    EXPECT_EQ(*from_text, value);
    auto parsed = base::parse_json_text(compact);
    ASSERT_TRUE(parsed);
    auto from_value = base::from_json_value<T>(parsed->value);
    ASSERT_TRUE(from_value) << from_value.error().text();
    EXPECT_EQ(*from_value, value);
    EXPECT_EQ(base::to_json(*from_value), compact);
}

TEST(RoundTrip, RealisticRecordsAreWhatTheyClaim) {
    EXPECT_EQ(realistic_track().notes.size(), 36u);
    EXPECT_GT(realistic_plan().phones.size(), 70u);
    EXPECT_GT(realistic_score().rows.size(), 100u);
}

TEST(RoundTrip, ObjectNotation) {
    expect_object_notation_round_trip(realistic_track());
    expect_object_notation_round_trip(realistic_plan());
    expect_object_notation_round_trip(realistic_score());
}

TEST(RoundTrip, Json) {
    expect_json_round_trip(realistic_plan());
    expect_json_round_trip(realistic_score());

    // The authored track's JSON form is an object value in byte order of its keys.
    const AuthoredTrack track = realistic_track();
    base::JsonValue value = to_json_value(track);
    auto back = base::from_json_value<AuthoredTrack>(value.value);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, track);
    EXPECT_EQ(to_json_value(*back), value);

    // The plan written into a JSON value for a finalize request reads back.
    const PhonePlan plan = realistic_plan();
    EXPECT_EQ(base::from_json_value<PhonePlan>(to_json_value(plan).value).value(), plan);

    // Both values are built without text: they equal what their compact text reads back as.
    for (const auto& [value, text] : {std::pair{to_json_value(track), base::to_json(track)},
                                      std::pair{to_json_value(plan), base::to_json(plan)}}) {
        auto read = base::parse_json_text(text);
        ASSERT_TRUE(read);
        EXPECT_EQ(value, *read);
        EXPECT_EQ(base::to_json_text(value.value), base::to_json_text(read->value));
    }
}

TEST(RoundTrip, CompactJsonBytesAreFixed) {
    // Stage-cache keys hash these bytes in both programs: any change to the
    // writer or the records that changes them must be deliberate.
    EXPECT_EQ(base::blake3_hex(to_compact_json(realistic_plan())),
              "8f26a793f0cccd8b339b02d964699aa72d822a2d6d9acd8d5ad56d38ee10d021");
    EXPECT_EQ(base::blake3_hex(to_compact_json(realistic_score())),
              "d6934c82b6a95a7d0f4b4d15c9bd8e7609d8edef1ac83f396c622766fe928c49");
    EXPECT_EQ(base::blake3_hex(base::to_json_text(to_json_value(realistic_track()).value)),
              "6fdc2cf1992c88802b6558a4e746fadc731094d739e0e29b0906d45b7c1ccead");
    EXPECT_EQ(base::blake3_hex(to_json_text(realistic_track()).text),
              "6fdc2cf1992c88802b6558a4e746fadc731094d739e0e29b0906d45b7c1ccead");
    EXPECT_EQ(to_compact_json(realistic_plan()), to_compact_json(realistic_plan()));
}

// Python's json module reads our compact text and, writing it again in its
// own compact form, gives the same bytes: no whitespace, members in the order
// written, the same shortest number forms.
TEST(RoundTrip, PythonJsonAgreesWithTheCompactForm) {
    const std::pair<const char*, std::string> payloads[] = {
        {"plan", to_compact_json(realistic_plan())},
        {"score", to_compact_json(realistic_score())},
        {"track", base::to_json_text(to_json_value(realistic_track()).value)},
    };
    for (const auto& [name, bytes] : payloads) {
        SCOPED_TRACE(name);
        test_support::RunOptions options;
        options.input = bytes;
        const auto python = test_support::run_python(
            "import json, sys\n"
            "text = sys.stdin.buffer.read().decode('utf-8')\n"
            "sys.stdout.buffer.write(json.dumps(json.loads(text), separators=(',', ':'),\n"
            "                                   ensure_ascii=False).encode('utf-8'))\n",
            {}, options);
        ASSERT_EQ(python.status, 0) << python.err;
        EXPECT_EQ(python.out, bytes);
    }
}

} // namespace
} // namespace language_protocol
