// Tempo and meter points, track extent and gaps in their text forms.

#include "language_protocol/tests/io_helpers.h"
#include "language_protocol/track_components.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace language_protocol {
namespace {

using testing::json_text_error;
using testing::text_error;
using testing::write_text;

// The type name is optional, but a wrong one is an error even when the fields inside would fit, as
// with a MeterPoint holding tick and bpm.
TEST(TrackComponentsText, RecordsReadWithOrWithoutTheirOwnTypeName) {
    EXPECT_EQ(base::from_object_notation<TempoPoint>("TempoPoint(tick: 10, bpm: 90.5)").value(),
              (TempoPoint{10, 90.5}));
    EXPECT_EQ(base::from_object_notation<TempoPoint>("(bpm: 90.5, tick: 10)").value(),
              (TempoPoint{10, 90.5}));
    EXPECT_EQ(text_error<TempoPoint>("MeterPoint(tick: 10, bpm: 90.5)"),
              "Expected struct `TempoPoint` but found `MeterPoint`");
    EXPECT_EQ(base::from_object_notation<MeterPoint>("MeterPoint(tick: 0, beats: 3, beatType: 8)").value(),
              (MeterPoint{0, 3, 8}));
    EXPECT_EQ(base::from_object_notation<TrackExtent>("(startTick: 900, endTick: 100)").value(),
              (TrackExtent{900, 100})); // an end before the start is accepted
    // No positional form.
    EXPECT_NE(text_error<TempoPoint>("(10, 90.5)"), "<ok>");
}

// The wording is compared whole, including the order of the variants offered for a bad gap kind,
// so renaming or reordering them changes this test.
TEST(TrackComponentsText, ReadErrorsNameFieldRecordAndValues) {
    EXPECT_EQ(text_error<TempoPoint>("(tick: 1)"), "Unexpected missing field named `bpm` in `TempoPoint`");
    EXPECT_EQ(text_error<MeterPoint>("(tick: 1, beats: 4, tick: 2, beatType: 4)"),
              "Unexpected duplicate field named `tick` in `MeterPoint`");
    EXPECT_EQ(
        text_error<AuthoredGap>(R"((id: "g", startTick: 0, endTick: 1, kind: rest))"),
        "Unexpected variant named `rest` in enum `GapKind`, expected one of `pau`, `sil`, or `br` instead");
    // A gap kind is a bare identifier in object notation, so the right word in quotes is still
    // refused. JSON writes the same kind as a string.
    EXPECT_NE(text_error<AuthoredGap>(R"((id: "g", startTick: 0, endTick: 1, kind: "sil"))"), "<ok>");
}

// The largest tick, 4294967295, reads and writes unchanged. One more, a negative value and a
// fraction each fail instead of being wrapped or rounded.
TEST(TrackComponentsText, TicksCoverTheUnsigned32BitRange) {
    EXPECT_EQ(base::from_object_notation<TrackExtent>("(startTick: 4294967295, endTick: 0)")->startTick,
              4294967295u);
    EXPECT_EQ(write_text(TrackExtent{4294967295u, 0}), "(startTick:4294967295,endTick:0)");
    for (const char* text : {"(startTick: 4294967296, endTick: 0)", "(startTick: -1, endTick: 0)",
                             "(startTick: 1.5, endTick: 0)"}) {
        EXPECT_NE(text_error<TrackExtent>(text), "<ok>") << text;
    }
}

// The skipped values mix named records, options, tuples, lists and maps. The reader must find
// where each one ends, since bpm stands after the first unknown field and would otherwise be lost.
TEST(TrackComponentsText, UnknownFieldsAreSkippedWhateverTheyHold) {
    auto point = base::from_object_notation<TempoPoint>(
        R"((tick: 5, extra: [Other(a: [1, 2], b: Some((x: "y"))), (1, 2)], bpm: 100.0, more: {"k": None}))");
    ASSERT_TRUE(point) << point.error().text();
    EXPECT_EQ(*point, (TempoPoint{5, 100.0}));
}

// An empty extensions map is left out of both text forms, and a missing one reads back as empty,
// so a gap without extensions keeps its shorter text.
TEST(TrackComponentsText, GapsWriteExtensionsOnlyWhenPresentInKeyOrder) {
    AuthoredGap gap{.id = "g1", .startTick = 10, .endTick = 20, .kind = GapKind::Sil};
    EXPECT_EQ(write_text(gap), R"((id:"g1",startTick:10,endTick:20,kind:sil))");
    EXPECT_EQ(base::to_json(gap), R"({"id":"g1","startTick":10,"endTick":20,"kind":"sil"})");
    EXPECT_TRUE(base::from_object_notation<AuthoredGap>(write_text(gap))->extensions.empty());

    // Keys come out in byte order, whatever order they were read in; a key
    // given twice keeps the later value.
    auto read = base::from_object_notation<AuthoredGap>(
        R"((id: "g1", startTick: 10, endTick: 20, kind: br,
            extensions: {"b": 1, "B": [true, ()], "a": 1.0, "b": "again"}))");
    ASSERT_TRUE(read) << read.error().text();
    // Uppercase B (66) sorts before lowercase a (97) in byte order. The first value of b, 1, is
    // gone, and 1.0 keeps its decimal point so that it does not turn into an integer.
    EXPECT_EQ(write_text(*read), R"((id:"g1",startTick:10,endTick:20,kind:br,)"
                                 R"(extensions:{"B":[true,()],"a":1.0,"b":"again"}))");
    // JSON has no unit value, so the () inside B becomes null, while object notation keeps it.
    // That is why the round trip below goes through object notation.
    EXPECT_EQ(
        base::to_json(*read),
        R"({"id":"g1","startTick":10,"endTick":20,"kind":"br","extensions":{"B":[true,null],"a":1.0,"b":"again"}})");
    EXPECT_EQ(base::from_object_notation<AuthoredGap>(write_text(*read)).value(), *read);
}

TEST(TrackComponentsText, EmptyListsStayEmpty) {
    std::vector<TempoPoint> none;
    EXPECT_EQ(write_text(none), "[]");
    EXPECT_TRUE(base::from_object_notation<std::vector<TempoPoint>>("[]")->empty());
}

// In a pair the tick comes first, then the tempo. A tempo written as the integer 120 reads as
// 120.0, and unknown fields such as note are skipped here too.
TEST(TempoMapJson, LegacyListsTakeObjectsAndPairs) {
    auto map = base::from_json_text<std::vector<TempoPoint>>(
        R"([{"tick": 0, "bpm": 120}, [480, 90.5], {"bpm": 60.0, "tick": 960, "note": [1, {"x": 2}]}])");
    ASSERT_TRUE(map) << map.error().text();
    EXPECT_EQ(*map, (std::vector<TempoPoint>{{0, 120.0}, {480, 90.5}, {960, 60.0}}));

    // An array must hold exactly two elements: one is too few, and a third is an error, not
    // ignored, although unknown fields in an object are skipped.
    EXPECT_EQ(json_text_error<std::vector<TempoPoint>>("[[480]]"),
              "invalid length 1, expected struct TempoPoint with 2 elements");
    EXPECT_NE(json_text_error<std::vector<TempoPoint>>("[[480, 90.5, 1]]"), "<ok>");
    EXPECT_EQ(json_text_error<std::vector<TempoPoint>>(R"(["x"])"),
              R"(invalid type: string "x", expected struct TempoPoint)");
    EXPECT_EQ(json_text_error<std::vector<TempoPoint>>(R"([{"tick": 0}])"), "missing field `bpm`");
    // A repeated known field is an error, unlike a repeated key inside a gap's extensions, where
    // the later value wins.
    EXPECT_EQ(json_text_error<std::vector<TempoPoint>>(R"([{"tick": 0, "bpm": 1, "tick": 2}])"),
              "duplicate field `tick`");
    // The tick is pasted in as a bare JSON number, so each text reaches the reader as a number and
    // not as a string. The limits match those of object notation.
    for (const char* tick : {"-1", "4294967296", "1.5"}) {
        std::string text = std::string(R"([{"tick": )") + tick + R"(, "bpm": 120}])";
        EXPECT_NE(json_text_error<std::vector<TempoPoint>>(text), "<ok>") << tick;
    }
}

// JSON has no numbers for infinity or NaN, so all three become null and the text no longer tells
// them apart. The other fields and the finite tempo are written as usual.
TEST(TrackComponentsJson, NonFiniteTemposAreWrittenAsNull) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<TempoPoint> map{{0, inf}, {1, -inf}, {2, std::numeric_limits<double>::quiet_NaN()}, {3, 0.5}};
    EXPECT_EQ(base::to_json(map), R"([{"tick":0,"bpm":null},{"tick":1,"bpm":null},{"tick":2,"bpm":null},)"
                                  R"({"tick":3,"bpm":0.5}])");
    // The object-notation form keeps them.
    EXPECT_EQ(write_text(map), "[(tick:0,bpm:inf),(tick:1,bpm:-inf),(tick:2,bpm:NaN),(tick:3,bpm:0.5)]");
    auto back = base::from_object_notation<std::vector<TempoPoint>>(write_text(map));
    ASSERT_TRUE(back) << back.error().text();
    // The values are checked one by one because a NaN is unequal to itself, so comparing the whole
    // list with the original would fail even after a perfect round trip.
    EXPECT_EQ((*back)[1].bpm, -inf);
    EXPECT_TRUE(std::isnan((*back)[2].bpm));
}

// Tempos follow ordinary floating-point equality: 0.0 equals -0.0, and one NaN makes a list
// unequal even to its own copy. Code that compares tracks to detect a change would see one every
// time such a value is present.
TEST(TrackComponentsEquality, FloatsNumericallyListsInOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ((TempoPoint{0, 0.0}), (TempoPoint{0, -0.0}));
    std::vector<TempoPoint> with_nan{{0, 120.0}, {960, nan}};
    std::vector<TempoPoint> copy = with_nan;
    EXPECT_NE(with_nan, copy);
    // Two points at one tick keep their order, and order matters.
    std::vector<TempoPoint> same_tick{{0, 120.0}, {0, 90.0}};
    std::vector<TempoPoint> swapped{{0, 90.0}, {0, 120.0}};
    // Points at the same tick are neither merged nor sorted by tempo on the way through text, so
    // both survive in the order given.
    EXPECT_EQ(base::from_object_notation<std::vector<TempoPoint>>(write_text(same_tick)).value(), same_tick);
    EXPECT_NE(same_tick, swapped);

    AuthoredGap a{.id = "g", .kind = GapKind::Pau};
    AuthoredGap b = a;
    // b now has an extension that a lacks, which alone makes the two gaps differ. The steps below
    // give a the same key, so only the stored number decides.
    b.extensions["k"] = base::JsonValue{nlohmann::json(1)};
    EXPECT_NE(a, b);
    // Plain nlohmann::json equality would call 1 and 1.0 equal. The JsonValue comparison is
    // stricter, in line with the two having different texts.
    a.extensions["k"] = base::JsonValue{nlohmann::json(1.0)};
    EXPECT_NE(a, b); // 1 and 1.0 differ
    // Signed 1 and unsigned 1 do count as equal, since both are the integer 1; only integer
    // against floating point is told apart.
    a.extensions["k"] = base::JsonValue{nlohmann::json(1u)};
    EXPECT_EQ(a, b);
}

} // namespace
} // namespace language_protocol
