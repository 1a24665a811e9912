// Plan and finalize replies are read straight from the reply's tree: every
// engine score and phone plan below, well formed or not, must read from the
// tree exactly as it reads from the plain JSON value of the same text (the
// same record, or the same message), whatever the order of its keys and
// however often a key stands in one object.
#include "base/json_reader.h"
#include "base/record_io.h"
#include "language_protocol/engine_score.h"
#include "language_protocol/phone_plan.h"
#include "plugin_protocol/json_tree.h"
#include "plugin_protocol/json_tree_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace editor::surface::dravito {
namespace {

namespace lp = language_protocol;

// The record read both ways; "ok" or the message.
template <class T> void expect_same_reading(std::string_view text) {
    SCOPED_TRACE(std::string(text));
    auto value = base::parse_json_text(text);
    ASSERT_TRUE(value) << value.error().text();
    auto tree = plugin_protocol::read_json_tree(text);
    ASSERT_TRUE(tree) << tree.error().text();

    const auto from_value = base::from_json_value<T>(value->value);
    const auto from_tree = plugin_protocol::from_json_tree<T>(*tree, 0);
    ASSERT_EQ(from_tree.has_value(), from_value.has_value())
        << (from_value ? "value reading succeeded" : from_value.error().text());
    if (from_value) {
        EXPECT_EQ(*from_tree, *from_value);
    } else {
        EXPECT_EQ(from_tree.error().text(), from_value.error().text());
    }
}

constexpr std::string_view kProvenance =
    R"({"protocol":"velmora.language/v2","moduleId":"m","moduleVersion":"1","bundleHash":"",)"
    R"("selectedLanguage":"vi","route":["vi"]})";

std::string score_with_rows(std::string_view rows) {
    return std::string(
               R"({"kind":"zephyron_sinsy_v1","protocol":"velmora.language/v2","trackId":"voice-1",)") +
           R"("rows":[)" + std::string(rows) + R"(],"diagnostics":[],"provenance":)" +
           std::string(kProvenance) + "}";
}

TEST(ReplyTreeReading, EngineScoresReadAsFromThePlainValue) {
    const std::string contexts =
        R"({"p":["a","b"],"a":[],"b":[],"c":[],"d":[],"e":["C4"],"f":[],"g":[],"h":[],"i":[],"j":["x","y"]})";
    const std::string cases[] = {
        // Well formed: keys in the package's order, one row with contexts.
        score_with_rows(R"({"rowId":"r0","sourcePhoneId":"p0","segmentIndex":0,"start100ns":0,"end100ns":5,)"
                        R"("phoneme":"a","noteId":"n1","scoreStartTick":0,"scoreEndTick":0,"midi":60,)"
                        R"("contexts":)" +
                        contexts + "}"),
        // The times under their aliases, midi null, extra keys, the row as an array.
        score_with_rows(
            R"({"end":9,"start":1,"rowId":"r0","sourcePhoneId":"p0","segmentIndex":0,)"
            R"("phoneme":"a","gapId":"g","scoreStartTick":1,"scoreEndTick":2,"midi":null,"zz":{}})"),
        score_with_rows(R"(["r0","p0",0,0,5,"a",null,"g",0,0,null,null])"),
        // A key given twice: the later member counts, even where it is wrong.
        score_with_rows(R"({"rowId":"r0","rowId":"r1","sourcePhoneId":"p0","segmentIndex":0,"start100ns":0,)"
                        R"("end100ns":5,"phoneme":"a","scoreStartTick":0,"scoreEndTick":0,"midi":1})"),
        score_with_rows(R"({"rowId":"r0","sourcePhoneId":"p0","segmentIndex":0,"start100ns":0,"end100ns":5,)"
                        R"("phoneme":"a","scoreStartTick":0,"scoreEndTick":0,"midi":1,"midi":"x"})"),
        // Two faults in one row: the one whose key sorts first is reported.
        score_with_rows(R"({"rowId":5,"sourcePhoneId":"p0","segmentIndex":0,"start100ns":0,"end100ns":5,)"
                        R"("phoneme":"a","scoreStartTick":0,"scoreEndTick":0,"midi":"x"})"),
        score_with_rows(
            R"({"sourcePhoneId":"p0","segmentIndex":-1,"start100ns":0.5,"end100ns":5,"phoneme":"a",)"
            R"("scoreStartTick":0,"scoreEndTick":0,"midi":1})"),
        // Values out of range or of the wrong kind.
        score_with_rows(R"({"rowId":"r0","sourcePhoneId":"p0","segmentIndex":0,"start100ns":0,"end100ns":5,)"
                        R"("phoneme":"a","scoreStartTick":0,"scoreEndTick":0,"midi":256})"),
        score_with_rows(
            R"({"rowId":"r0","sourcePhoneId":"p0","segmentIndex":0,"start100ns":)"
            R"(18446744073709551615,"end100ns":5,"phoneme":"a","scoreStartTick":0,"scoreEndTick":0})"),
        score_with_rows(R"({"rowId":"r0","sourcePhoneId":"p0","segmentIndex":0,"start100ns":0,"end100ns":5,)"
                        R"("phoneme":"a","scoreStartTick":0,"scoreEndTick":0,"contexts":{"p":[1]}})"),
        score_with_rows(R"("row")"),
        score_with_rows(R"(["r0","p0",0,0,5,"a",null,null,0,0,null,null,1])"),
        score_with_rows(R"(["r0","p0"])"),
        score_with_rows(R"({})"),
        // Diagnostics: severities as text, as a one-key map, repeated, unknown.
        std::string(R"({"kind":"k","protocol":"p","trackId":"t","rows":[],"diagnostics":[)") +
            R"({"severity":"warning","code":"c","message":"m","ownerId":""},)" +
            R"({"severity":{"error":null,"error":null},"code":"c","message":"m"}],"provenance":)" +
            std::string(kProvenance) + "}",
        std::string(R"({"kind":"k","protocol":"p","trackId":"t","rows":[],"diagnostics":[)") +
            R"({"severity":{"error":null,"info":null},"code":"c","message":"m"}],"provenance":)" +
            std::string(kProvenance) + "}",
        std::string(R"({"kind":"k","protocol":"p","trackId":"t","rows":[],"diagnostics":[)") +
            R"({"severity":"loud","code":"c","message":"m"}],"provenance":)" + std::string(kProvenance) + "}",
        std::string(
            R"({"kind":"k","protocol":"p","trackId":"t","rows":[],"diagnostics":[],"provenance":{}})"),
        // The score as an array of its six values, and the wrong kinds of score.
        std::string(R"(["k","p","t",[],[],)") + std::string(kProvenance) + "]",
        R"(["k","p"])",
        R"("score")",
        R"(null)",
        R"(4.5)",
        R"({"rows":true})",
    };
    for (const std::string& text : cases) {
        expect_same_reading<lp::EngineScore>(text);
    }
}

TEST(ReplyTreeReading, PhonePlansReadAsFromThePlainValue) {
    const std::string head = R"({"protocol":"velmora.language/v2","trackSchema":"velmora.track/v2",)"
                             R"("trackId":"voice-1","diagnostics":[],"provenance":)" +
                             std::string(kProvenance) + R"(,"phones":[)";
    const std::string phone = R"({"id":"p0","ownerId":"n1","sourceNoteIds":["n1"],"ownerKind":"note",)"
                              R"("phone":"m","role":"anchor","weight":1,"ghost":false,"vacuum":false,)"
                              R"("start100ns":0,"end100ns":5,"sourceIndex":0,"sourceCount":1,"tone":0,)"
                              R"("vowelSign":0,"metadata":{},"note":{"pitch":60})";
    const std::string cases[] = {
        head + phone + "}]}",
        // Extra keys, one of them twice, and a field twice.
        head + phone + R"(,"x":1,"y":[2],"x":{"b":1,"a":2}}]})",
        head + phone + R"(,"ghost":true}]})",
        // Faults inside a phone, and phones that are no objects.
        head + R"({"id":"p0","role":"loud"}]})",
        head + R"({"id":7,"ownerKind":"gap"}]})",
        head + R"(["p0"]]})",
        head + R"(null]})",
        // The plan's own keys repeated and out of order.
        R"({"phones":[],"trackId":"a","trackId":"b","protocol":"p","trackSchema":"s","diagnostics":[],)"
        R"("provenance":)" +
            std::string(kProvenance) + "}",
    };
    for (const std::string& text : cases) {
        expect_same_reading<lp::PhonePlan>(text);
    }
}

} // namespace
} // namespace editor::surface::dravito
