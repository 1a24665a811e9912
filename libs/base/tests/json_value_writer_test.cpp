// The JSON-value writer against the text writer: a record written straight
// into a value equals the value its compact text reads back as, kinds and
// float bits included; and the shapes that no record fixture uses.
#include "base/json_reader.h"
#include "base/json_value_writer.h"
#include "base/tests/record_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using fixtures::Doc;

// Same text and kind-strict equality: 1 and 1.0 differ, -0.0 and 0.0 differ.
void expect_same(const nlohmann::json& direct, const std::string& text) {
    // A failed ASSERT leaves only this helper, so the calling test carries on.
    auto read = base::parse_json_text(text);
    ASSERT_TRUE(read) << read.error().text();
    // The == of nlohmann::json compares numbers across kinds, so 1 would equal 1.0; json_equal is
    // needed to tell them apart.
    EXPECT_TRUE(base::json_equal(direct, read->value)) << direct.dump() << "\n" << text;
    EXPECT_EQ(base::to_json_text(direct), base::to_json_text(read->value));
}

TEST(JsonValueWriter, RecordsEqualTheirTextReadBack) {
    Doc doc;
    doc.name = "quote \" nul " + std::string(1, '\0') + " \u1EBF";
    doc.ppq = 4294967295u;
    doc.tempo_bpm = 0.1 + 0.2;
    doc.small = -128;
    doc.medium = 65535;
    doc.signed_medium = 12;
    doc.anchor = fixtures::PitchPoint{-0.0f, 1e-7f};
    doc.params["z"] = nlohmann::json::parse(R"({"b": [1, -2, 2.0, null, true, "s"], "a": {}, "c": []})");
    doc.params["a"] = nlohmann::json(18446744073709551615u);
    // Written as a subtraction because 9223372036854775808 does not fit in a signed literal.
    doc.params["m"] = nlohmann::json(-9223372036854775807LL - 1);
    fixtures::Note n;
    n.id.value = 18446744073709551615u;
    n.lyric = "la";
    n.slur = fixtures::SlurEdge::Stop;
    n.offsets = {INT32_MIN, 0, INT32_MAX};
    // The last point holds a NaN and an infinity, which JSON cannot express as numbers, so the two
    // writers must agree on what takes their place.
    n.points = {{0.58f, -30.f},
                {1.f, 3.4028235e38f},
                {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}};
    n.easing = {0.1f, 0.f, 0.58f, 1.f};
    n.nudge = INT64_MIN;
    doc.notes = {n, fixtures::Note{}};
    expect_same(base::to_json_value(doc).value, base::to_json(doc));

    Doc nan_tempo;
    nan_tempo.tempo_bpm = std::nan("");
    expect_same(base::to_json_value(nan_tempo).value, base::to_json(nan_tempo));
}

TEST(JsonValueWriter, VariantsTuplesAndNesting) {
    base::JsonValueWriter w;
    base::JsonWriter t;
    // Each call runs once on either writer, which keeps the two in step; the lambdas must
    // therefore not change anything else.
    const auto both = [&](auto&& call) {
        call(w);
        call(t);
    };
    both([](auto& x) { x.begin_list(); });
    both([](auto& x) {
        x.element();
        x.begin_variant("Shift");
        x.begin_tuple();
        x.member();
        x.write(std::int32_t{-3});
        x.member();
        x.write(0.1f);
        x.end_tuple();
        x.end_variant();
    });
    both([](auto& x) {
        x.element();
        x.begin_map();
        x.key("b");
        x.begin_list();
        x.element();
        x.write_none();
        x.element();
        x.begin_some();
        // A non-negative number reads back from text as unsigned, so the direct writer must store
        // this signed 7 as unsigned too.
        x.write(std::int64_t{7});
        x.end_some();
        x.end_list();
        x.key("a");
        x.write_variant("Start");
        x.end_map();
    });
    both([](auto& x) { x.end_list(); });
    const nlohmann::json value = w.finish();
    expect_same(value, t.finish());
    // is_number_integer is also true for unsigned values, so the second test is what proves that
    // -3 is stored as signed.
    EXPECT_TRUE(value[0]["Shift"][0].is_number_integer() && !value[0]["Shift"][0].is_number_unsigned());
    // Merely widening 0.1f would give about 0.1000000015 and fail this comparison.
    EXPECT_EQ(value[0]["Shift"][1].get<double>(), 0.1); // the float's shortest text, read as a double
    EXPECT_TRUE(value[1]["b"][1].is_number_unsigned());
}

} // namespace
