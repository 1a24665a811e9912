// Engine scores, rows and their label groups: JSON values, object-notation
// text and compact JSON.

#include "language_protocol/engine_score.h"
#include "language_protocol/tests/fixtures.h"
#include "language_protocol/tests/io_helpers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace language_protocol {
namespace {

using testing::from_json_value_text;
using testing::text_error;
using testing::value_error;
using testing::write_text;
using Rows = std::vector<EngineRow>;

// Sets the required fields only: noteId, gapId, midi and contexts stay absent, and segmentIndex
// keeps its default, which the expected texts below show as 0. Those two constants spell out this
// same row, so a change here has to be made in both of them too.
EngineRow bare_row() {
    EngineRow row;
    row.rowId = "r0";
    row.sourcePhoneId = "p0";
    row.start100ns = 100;
    row.end100ns = 200;
    row.phoneme = "a";
    row.scoreStartTick = 0;
    row.scoreEndTick = 120;
    return row;
}

constexpr const char* kBareRowText =
    R"((rowId:"r0",sourcePhoneId:"p0",segmentIndex:0,start100ns:100,end100ns:200,)"
    R"(phoneme:"a",scoreStartTick:0,scoreEndTick:120,midi:None))";
// An absent midi is null here and None in the object notation, while noteId, gapId and contexts
// leave no trace in either form.
constexpr const char* kBareRowJson =
    R"({"rowId":"r0","sourcePhoneId":"p0","segmentIndex":0,"start100ns":100,)"
    R"("end100ns":200,"phoneme":"a","scoreStartTick":0,"scoreEndTick":120,"midi":null})";

TEST(EngineRowForms, MidiIsAlwaysWrittenTheOtherOptionalsOnlyWhenPresent) {
    EXPECT_EQ(write_text(bare_row()), kBareRowText);
    EXPECT_EQ(base::to_json(bare_row()), kBareRowJson);
    EXPECT_EQ(base::from_object_notation<EngineRow>(kBareRowText).value(), bare_row());
    EXPECT_EQ(from_json_value_text<EngineRow>(kBareRowJson).value(), bare_row());
    // Missing midi reads as absent, from either form.
    EXPECT_EQ(
        base::from_object_notation<EngineRow>(R"(EngineRow(rowId:"r0",sourcePhoneId:"p0",segmentIndex:0,)"
                                              R"(start100ns:100,end100ns:200,phoneme:"a",scoreStartTick:0,)"
                                              R"(scoreEndTick:120))")
            .value(),
        bare_row());

    // An empty gapId and a midi of 0 are present values, so a writer that tested for emptiness or
    // zero instead of presence would drop them and fail the checks below.
    EngineRow full = bare_row();
    full.noteId = "n1";
    full.gapId = "";
    full.midi = 0;
    full.contexts = testing::sample_groups("v");
    const std::string text = write_text(full);
    // The searched text spans neighbouring fields, so it checks the order as well: noteId and
    // gapId stand between phoneme and scoreStartTick, and contexts follows midi.
    EXPECT_NE(text.find(R"(phoneme:"a",noteId:Some("n1"),gapId:Some(""),scoreStartTick:0,)"),
              std::string::npos);
    EXPECT_NE(text.find(R"(midi:Some(0),contexts:Some((p:["v0",)"), std::string::npos);
    EXPECT_EQ(base::from_object_notation<EngineRow>(text).value(), full);
    const std::string json = base::to_json(full);
    EXPECT_NE(json.find(R"("phoneme":"a","noteId":"n1","gapId":"","scoreStartTick":0,)"), std::string::npos);
    EXPECT_NE(json.find(R"("midi":0,"contexts":{"p":["v0",)"), std::string::npos);
    EXPECT_EQ(from_json_value_text<EngineRow>(json).value(), full);

    // Absent and 0 must also differ in comparison, or the round trips above could lose the
    // difference unnoticed.
    EngineRow midi_zero = bare_row();
    midi_zero.midi = 0;
    EXPECT_NE(midi_zero, bare_row());
}

TEST(EngineRowForms, TimeAliases) {
    auto row = from_json_value_text<EngineRow>(R"({"rowId": "r0", "sourcePhoneId": "p0", "segmentIndex": 0,
        "start": 100, "end": 200, "phoneme": "a", "scoreStartTick": 0, "scoreEndTick": 120, "midi": null})");
    ASSERT_TRUE(row) << row.error().text();
    EXPECT_EQ(*row, bare_row());
    EXPECT_EQ(base::to_json(*row), kBareRowJson);

    // The two keys are distinct JSON members, so both survive parsing and the row reader is what
    // finds the clash. The message names the field, not the alias, and it comes before any
    // complaint about the missing rowId.
    EXPECT_EQ(value_error<EngineRow>(R"({"start": 100, "start100ns": 100})"), "duplicate field `start100ns`");
    EXPECT_EQ(text_error<EngineRow>(R"((end100ns: 1, end: 1))"),
              "Unexpected duplicate field named `end100ns` in `EngineRow`");
}

// The array form takes the twelve fields by position, and `head` supplies the first six. The
// length in a "too short" message is the index of the first position that may not be left out, not
// the number of items given: with six or seven items, noteId and gapId at 6 and 7 are passed over
// and scoreStartTick at 8 fails, hence 8 both times. Ten items stop at midi, which an array must
// hold although a record may omit it; with eleven, only contexts is absent, and that reads.
TEST(EngineRowForms, ArrayFormLengths) {
    const std::string head = R"("r0", "p0", 0, 100, 200, "a")";
    struct Case {
        std::string items;
        const char* message; // "<ok>" when it reads
    };
    // JSON text of one whole record, spliced in as the twelfth item.
    const std::string groups = base::to_json(testing::sample_groups("v"));
    const std::vector<Case> cases = {
        {head + R"(, null, null, 0, 120, null)", "<ok>"},
        {head + R"(, null, null, 0, 120, null, null)", "<ok>"},
        {head + R"(, "n1", null, 0, 120, 61, )" + groups, "<ok>"},
        {head + R"(, null, null, 0, 120)", "invalid length 10, expected struct EngineRow with 12 elements"},
        {head, "invalid length 8, expected struct EngineRow with 12 elements"},
        {head + R"(, null)", "invalid length 8, expected struct EngineRow with 12 elements"},
        {head + R"(, null, null, 0, 120, null, null, 1)",
         "invalid length 13, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_error<EngineRow>("[" + c.items + "]"), c.message) << c.items;
    }
    EXPECT_EQ(from_json_value_text<EngineRow>("[" + head + R"(, null, null, 0, 120, null])").value(),
              bare_row());
    // Reading without an error does not show where the values went; these checks prove that item
    // eleven became midi and item twelve contexts.
    auto full = from_json_value_text<EngineRow>("[" + head + R"(, "n1", null, 0, 120, 61, )" + groups + "]");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->midi, std::optional<std::uint8_t>(61));
    EXPECT_EQ(full->contexts, testing::sample_groups("v"));
}

TEST(EngineRowForms, ValueRanges) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"255", "<ok>"},
        {"256", "invalid value: integer `256`, expected u8"},
        {"-1", "invalid value: integer `-1`, expected u8"},
        {"60.5", "invalid type: floating point `60.5`, expected u8"},
        {R"("60")", R"(invalid type: string "60", expected u8)"},
    };
    for (const auto& [midi, message] : cases) {
        // The word null occurs once in the bare row's JSON, as the value of midi, so replacing the
        // first match swaps exactly that value: 256 gives `"midi":256`, one above the u8 maximum.
        std::string text = std::string(kBareRowJson);
        text.replace(text.find("null"), 4, midi);
        EXPECT_EQ(value_error<EngineRow>(text), message) << midi;
    }
    // The count 16 covers the quoted name, the colon and the three digits. A whole number written
    // as 100.0 is still a floating point value and is refused for an integer field.
    std::string float_time = kBareRowJson;
    float_time.replace(float_time.find(R"("start100ns":100)"), 16, R"("start100ns":100.0)");
    EXPECT_EQ(value_error<EngineRow>(float_time), "invalid type: floating point `100.0`, expected i64");
    EXPECT_EQ(value_error<Rows>(R"(["r0"])"), R"(invalid type: string "r0", expected struct EngineRow)");
    EXPECT_EQ(value_error<Rows>("{}"), "invalid type: map, expected a sequence");
    // The type name is optional, but a wrong one fails before the missing fields are looked at.
    EXPECT_EQ(text_error<EngineRow>(R"(Row(rowId:"r0"))"), "Expected struct `EngineRow` but found `Row`");
}

TEST(ContextGroupsForms, RecordOrArrayOfElevenLists) {
    ContextGroups groups = testing::sample_groups("v");
    const std::string text = write_text(groups);
    // The fourth value is "xx" because sample_groups puts that filler at each index whose
    // remainder by 4 is 3.
    EXPECT_TRUE(text.starts_with(R"((p:["v0","v1","v2","xx",)")) << text;
    EXPECT_EQ(base::from_object_notation<ContextGroups>(text).value(), groups);
    EXPECT_EQ(base::from_object_notation<ContextGroups>("ContextGroups" + text).value(), groups);

    // The parsed object keeps its keys sorted, which would put p last. The array form goes by
    // field order, so the lists are copied by an explicit key list that starts with p.
    nlohmann::json object = base::parse_json_text(base::to_json(groups))->value;
    nlohmann::json array = nlohmann::json::array();
    for (const char* key : {"p", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) {
        array.push_back(object[key]);
    }
    EXPECT_EQ(base::from_json_value<ContextGroups>(array).value(), groups);
    // Index 10 is the last list, j, so ten remain and the error reports length 10.
    array.erase(10);
    EXPECT_EQ(base::from_json_value<ContextGroups>(array).error().message,
              "invalid length 10, expected struct ContextGroups with 11 elements");
    EXPECT_EQ(value_error<ContextGroups>("7"), "invalid type: integer `7`, expected struct ContextGroups");
    object.erase("j");
    EXPECT_EQ(base::from_json_value<ContextGroups>(object).error().message, "missing field `j`");

    // Readers take any number of values; only validation counts them.
    auto short_groups = base::from_object_notation<ContextGroups>(
        R"((p:[],a:["1"],b:[],c:[],d:[],e:[],f:[],g:[],h:[],i:[],j:[""],other:[1]))");
    ASSERT_TRUE(short_groups) << short_groups.error().text();
    // An empty string counts as a value of its own and is not dropped, and the unknown member
    // `other` did not stop the read.
    EXPECT_EQ(short_groups->j, (std::vector<std::string>{""}));
}

TEST(EngineScoreForms, FieldsAreAllRequired) {
    EngineScore score = testing::realistic_score();
    // Parsed once; each case below edits its own copy, so no removal carries over into the next
    // case.
    base::JsonValue value = base::parse_json_text(to_compact_json(score)).value();
    EXPECT_EQ(base::from_json_value<EngineScore>(value.value).value(), score);

    nlohmann::json no_diagnostics = value.value;
    no_diagnostics.erase("diagnostics");
    EXPECT_EQ(base::from_json_value<EngineScore>(no_diagnostics).error().message,
              "missing field `diagnostics`");
    // With two fields missing, the error names the one that comes first in field order, kind
    // before rows.
    nlohmann::json no_kind_no_rows = value.value;
    no_kind_no_rows.erase("kind");
    no_kind_no_rows.erase("rows");
    EXPECT_EQ(base::from_json_value<EngineScore>(no_kind_no_rows).error().message, "missing field `kind`");

    nlohmann::json extra = value.value;
    // Unknown members are added at two depths, in the score and inside its first row. Both are
    // skipped, and neither turns up again when the score is written.
    extra["future"] = {{"a", {1, 2}}};
    extra["rows"][0]["hint"] = {{"x", nullptr}};
    auto read = base::from_json_value<EngineScore>(extra);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(*read, score);
    EXPECT_EQ(to_compact_json(*read), to_compact_json(score));

    // The sixth item, provenance, is left out at first, so the same array serves the length error
    // and then, once completed, the successful read.
    nlohmann::json array =
        nlohmann::json::array({value.value["kind"], value.value["protocol"], value.value["trackId"],
                               value.value["rows"], value.value["diagnostics"]});
    EXPECT_EQ(base::from_json_value<EngineScore>(array).error().message,
              "invalid length 5, expected struct EngineScore with 6 elements");
    array.push_back(value.value["provenance"]);
    EXPECT_EQ(base::from_json_value<EngineScore>(array).value(), score);
    EXPECT_EQ(value_error<EngineScore>(R"("score")"),
              R"(invalid type: string "score", expected struct EngineScore)");
}

// A default-constructed score writes each of its members, empty strings and lists included, since
// a reader would refuse a score that lacked one.
TEST(EngineScoreForms, EmptyScoresReadAndWrite) {
    EngineScore empty;
    EXPECT_EQ(to_compact_json(empty), R"({"kind":"","protocol":"","trackId":"","rows":[],"diagnostics":[],)"
                                      R"("provenance":{"protocol":"","moduleId":"","moduleVersion":"",)"
                                      R"("bundleHash":"","selectedLanguage":"","route":[]}})");
    // Written without a type name; the reader takes the text both as it is and with the right name
    // in front.
    const std::string text = write_text(empty);
    EXPECT_EQ(base::from_object_notation<EngineScore>(text).value(), empty);
    EXPECT_EQ(base::from_object_notation<EngineScore>("EngineScore" + text).value(), empty);
    EXPECT_EQ(text_error<EngineScore>("PhonePlan" + text),
              "Expected struct `EngineScore` but found `PhonePlan`");
}

TEST(EngineScoreEquality, RowOrderMatters) {
    EngineScore a = testing::realistic_score();
    EngineScore b = a;
    EXPECT_EQ(a, b);
    std::swap(b.rows[0], b.rows[1]);
    EXPECT_NE(a, b);
    b = a;
    // Row 4 has contexts because 4 % 3 is 1. Rows 2, 5, 8 and so on have none, and going through
    // the optional there would be undefined behaviour.
    b.rows[4].contexts->e[7] = "changed";
    EXPECT_NE(a, b);
}

} // namespace
} // namespace language_protocol
