// Phone plans and planned phones: JSON values, object-notation text, compact
// JSON and JSON values written for a finalize request.

#include "language_protocol/phone_plan.h"
#include "language_protocol/tests/fixtures.h"
#include "language_protocol/tests/io_helpers.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace language_protocol {
namespace {

using testing::from_json_value_text;
using testing::json_text_error;
using testing::text_error;
using testing::value_error;
using testing::write_text;
using Phones = std::vector<PlannedPhone>;

// The required members of a planned phone, ready to be wrapped in braces.
constexpr const char* kRequired = R"("id": "p1", "ownerId": "n1", "ownerKind": "note", "phone": "a",)"
                                  R"( "role": "anchor", "weight": 1, "ghost": false, "vacuum": false,)"
                                  R"( "start100ns": 0, "end100ns": 10, "sourceIndex": 0, "tone": 2,)"
                                  R"( "vowelSign": 0, "metadata": null, "note": null)";

// The extra text goes directly after the last required member, so it has to bring its own leading
// comma, as in `, "velocity": 0`.
std::string phone_json(const std::string& more = "") {
    return std::string("{") + kRequired + more + "}";
}

// Must equal what kRequired reads to. Fields not set here, such as ownerKind, sourceCount and the
// start time, rest on the record's defaults, so a changed default shows up as a failed comparison.
PlannedPhone minimal_phone() {
    PlannedPhone phone;
    phone.id = "p1";
    phone.ownerId = "n1";
    phone.phone = "a";
    phone.role = PhoneRole::Anchor;
    phone.weight = 1.0;
    phone.end100ns = 10;
    phone.tone = 2;
    return phone;
}

// What the writer makes of the minimal phone: sourceCount appears although the input lacked it,
// the weight 1 becomes 1.0, and the empty sourceNoteIds and absent velocity are left out.
constexpr const char* kMinimalCompact =
    R"({"id":"p1","ownerId":"n1","ownerKind":"note","phone":"a","role":"anchor","weight":1.0,"ghost":false,)"
    R"("vacuum":false,"start100ns":0,"end100ns":10,"sourceIndex":0,"sourceCount":1,"tone":2,"vowelSign":0,)"
    R"("metadata":null,"note":null})";

TEST(PlannedPhoneJson, DefaultsAndOmissions) {
    auto phone = from_json_value_text<PlannedPhone>(phone_json());
    ASSERT_TRUE(phone) << phone.error().text();
    EXPECT_EQ(*phone, minimal_phone());
    EXPECT_EQ(phone->sourceCount, 1u);
    EXPECT_EQ(base::to_json(*phone), kMinimalCompact);

    // An empty source list and a null velocity read as the defaults.
    auto same = from_json_value_text<PlannedPhone>(phone_json(R"(, "sourceNoteIds": [], "velocity": null)"));
    ASSERT_TRUE(same) << same.error().text();
    EXPECT_EQ(*same, minimal_phone());
    EXPECT_EQ(base::to_json(*same), kMinimalCompact);

    // A present velocity of 0 is written.
    auto zero = from_json_value_text<PlannedPhone>(phone_json(R"(, "velocity": 0, "sourceCount": 3)"));
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->velocity, std::optional<double>(0.0));
    // The integer 0 was read into a floating point field, so it comes back as 0.0. The neighbours
    // in the searched text pin its place between vacuum and start100ns.
    EXPECT_NE(base::to_json(*zero).find(R"("vacuum":false,"velocity":0.0,"start100ns")"), std::string::npos);
    EXPECT_NE(base::to_json(*zero).find(R"("sourceCount":3,)"), std::string::npos);
}

TEST(PlannedPhoneJson, AliasesForTheTimes) {
    std::string text = phone_json();
    // The counts 12 and 10 are the lengths of the two names with their quotes, so the values after
    // them stay untouched.
    text.replace(text.find(R"("start100ns")"), 12, R"("start")");
    text.replace(text.find(R"("end100ns")"), 10, R"("end")");
    auto phone = from_json_value_text<PlannedPhone>(text);
    ASSERT_TRUE(phone) << phone.error().text();
    EXPECT_EQ(*phone, minimal_phone());
    EXPECT_EQ(base::to_json(*phone), kMinimalCompact);
    EXPECT_EQ(write_text(*phone).find(R"("start":)"), std::string::npos);

    // phone_json already holds the long names, so the alias is the second mention of the same
    // field. Equal values do not excuse the repeat.
    EXPECT_EQ(value_error<PlannedPhone>(phone_json(R"(, "start": 0)")), "duplicate field `start100ns`");
    EXPECT_EQ(value_error<PlannedPhone>(phone_json(R"(, "end": 10)")), "duplicate field `end100ns`");
}

TEST(PlannedPhoneJson, ExtraKeysAreKeptAndWrittenAfterNoteInByteOrder) {
    // zeta comes first in the input, so the order checked below is the writer's and not the order
    // of arrival.
    auto phone = from_json_value_text<PlannedPhone>(phone_json(R"(, "zeta": 1, "alpha": {"inner": null})"));
    ASSERT_TRUE(phone) << phone.error().text();
    ASSERT_EQ(phone->extraKeys.size(), 2u);
    EXPECT_EQ(phone->extraKeys.at("zeta"), base::JsonValue{nlohmann::json(1)});

    const std::string compact = base::to_json(*phone);
    EXPECT_TRUE(compact.ends_with(R"("metadata":null,"note":null,"alpha":{"inner":null},"zeta":1})"))
        << compact;
    const std::string text = write_text(*phone);
    // In object notation null becomes (), also inside the value of an extra key, and it reads back
    // as null.
    EXPECT_TRUE(text.ends_with(R"("metadata":(),"note":(),"alpha":{"inner":()},"zeta":1})")) << text;
    EXPECT_EQ(base::from_object_notation<PlannedPhone>(text).value(), *phone);

    PhonePlan plan = testing::realistic_plan();
    plan.phones = {*phone};
    base::JsonValue value = to_json_value(plan);
    const nlohmann::json& member = value.value["phones"][0];
    EXPECT_TRUE(member["alpha"]["inner"].is_null());
    EXPECT_TRUE(member["zeta"].is_number_integer());
    // Extra keys become direct members of the phone's JSON object; the name of the map that holds
    // them must not leak into the output.
    EXPECT_FALSE(member.contains("extraKeys"));
}

TEST(PlannedPhoneJson, ValueKindsAreChecked) {
    // Each case builds a phone whose required member is given with a wrong
    // value. From JSON text, a variant that is neither a string nor a map of
    // one key fails with the text reader's "expected value", as in every
    // record read from text.
    struct Case {
        // A whole member, key and value, since the key is cut out of it again to find the place it
        // belongs.
        std::string member;
        std::string message;
        std::string text_message{}; // empty: the same as `message`
    };
    // Numbers convert one way: the integer 2 is fine as a weight, but 1.0 is refused for
    // sourceIndex. The value 4294967296 is one above the largest u32. A variant name may stand
    // alone or as the one key of a map whose value is null, and its spelling is case-sensitive.
    const std::vector<Case> cases = {
        {R"("ownerKind": "gap")", "<ok>"},
        {R"("ownerKind": {"gap": null})", "<ok>"},
        {R"("ownerKind": {"gap": 0})", "invalid type: integer `0`, expected unit"},
        {R"("ownerKind": {})", "invalid value: map, expected map with a single key", "expected value"},
        {R"("ownerKind": {"gap": null, "note": null})", "invalid value: map, expected map with a single key",
         "expected value"},
        {R"("ownerKind": "Gap")", "unknown variant `Gap`, expected `note` or `gap`"},
        {R"("role": 1)", "invalid type: integer `1`, expected string or map", "expected value"},
        {R"("ghost": 1)", "invalid type: integer `1`, expected a boolean"},
        {R"("sourceIndex": -1)", "invalid value: integer `-1`, expected u32"},
        {R"("sourceIndex": 4294967296)", "invalid value: integer `4294967296`, expected u32"},
        {R"("sourceIndex": 1.0)", "invalid type: floating point `1.0`, expected u32"},
        {R"("weight": null)", "invalid type: null, expected f64"},
        {R"("weight": 2)", "<ok>"},
        {R"("id": 5)", "invalid type: integer `5`, expected a string"},
        {R"("sourceNoteIds": "n1")", R"(invalid type: string "n1", expected a sequence)"},
        {R"("velocity": "fast")", R"(invalid type: string "fast", expected f64)"},
    };
    for (const auto& [member, message, text_message] : cases) {
        // Put the member in place of the one of the same name.
        std::string key = member.substr(0, member.find(':'));
        // The key keeps its quotes, so `"id"` cannot match inside `"ownerId"`.
        std::string text = std::string("{") + kRequired + "}";
        std::size_t at = text.find(key);
        // The optional members sourceNoteIds and velocity are not in kRequired, so they are
        // inserted right after the opening brace.
        if (at == std::string::npos) {
            text.insert(1, member + ", ");
        } else {
            // The old value ends at the first comma or brace after its colon. This works because
            // the values in kRequired are plain scalars; a list, an object or a string with a
            // comma there would be cut in the middle. For role, the text from the key's first
            // quote to the end of "anchor" is replaced.
            std::size_t end = text.find_first_of(",}", text.find(':', at));
            text.replace(at, end - at, member);
        }
        // Both readers get the same text, and they may differ just where a case gives a
        // text_message of its own.
        EXPECT_EQ(value_error<PlannedPhone>(text), message) << text;
        EXPECT_EQ(json_text_error<PlannedPhone>(text), text_message.empty() ? message : text_message) << text;
    }
}

TEST(PlannedPhoneJson, RequiredFieldsAndShapes) {
    std::string no_metadata = phone_json();
    // The 18 characters include the leading comma, so the rest is still valid JSON. Null is
    // accepted as metadata, but leaving the member out is not.
    no_metadata.replace(no_metadata.find(R"(, "metadata": null)"), 18, "");
    EXPECT_EQ(value_error<PlannedPhone>(no_metadata), "missing field `metadata`");
    // Many fields are missing here, and the first in field order, id, is the one reported.
    EXPECT_EQ(value_error<PlannedPhone>(R"({"ownerId": "n1", "note": null})"), "missing field `id`");
    // Unlike a plan or an engine row, a phone has no array form, so the sequence is refused
    // whatever it holds.
    EXPECT_EQ(value_error<PlannedPhone>("[1, 2]"), "invalid type: sequence, expected struct PlannedPhone");
    EXPECT_EQ(value_error<Phones>(R"([[]])"), "invalid type: sequence, expected struct PlannedPhone");
    EXPECT_EQ(value_error<Phones>(R"({"id": "p"})"), "invalid type: map, expected a sequence");
}

// Module replies are read from JSON text: there, as in object-notation text,
// a named field given twice is refused (a parsed JSON value keeps only the
// later member, so the text is read in one pass).
TEST(PlannedPhoneJsonText, ReadsAsTheValueDoesAndRefusesRepeatedFields) {
    // The extra keys make this more than the minimal case: both routes have to collect them alike,
    // and the comparison of the written JSON confirms it.
    const std::string extras = phone_json(R"(, "zeta": 1, "alpha": {"inner": null})");
    auto from_text = base::from_json_text<PlannedPhone>(extras);
    ASSERT_TRUE(from_text) << from_text.error().text();
    EXPECT_EQ(*from_text, from_json_value_text<PlannedPhone>(extras).value());
    EXPECT_EQ(base::to_json(*from_text), base::to_json(from_json_value_text<PlannedPhone>(extras).value()));

    // A field is refused on its second mention even when the values agree, as with the repeated
    // null for note, and an alias counts as a mention. Keys that are not fields fall under the
    // last rule in the list.
    const std::pair<std::string, std::string> cases[] = {
        {phone_json(R"(, "id": "p2")"), "duplicate field `id`"},
        {phone_json(R"(, "start": 0)"), "duplicate field `start100ns`"},
        {phone_json(R"(, "metadata": {})"), "duplicate field `metadata`"},
        {phone_json(R"(, "note": null, "note": null)"), "duplicate field `note`"},
        {"[1, 2]", "invalid type: sequence, expected struct PlannedPhone"},
        {R"("p1")", R"(invalid type: string "p1", expected struct PlannedPhone)"},
        {"null", "invalid type: null, expected struct PlannedPhone"},
        {R"({"ownerId": "n1", "note": null})", "missing field `id`"},
        {phone_json(R"(, "zeta": 1, "zeta": 2)"), "<ok>"}, // an extra key: the later value wins
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(json_text_error<PlannedPhone>(text), message) << text;
    }
    // Inside a plan's list, as a module's reply holds it.
    EXPECT_EQ(json_text_error<Phones>("[" + phone_json() + ", " + phone_json(R"(, "ghost": true)") + "]"),
              "duplicate field `ghost`");
}

TEST(PlannedPhoneText, AMapWithQuotedKeysAndBareEnumerations) {
    PlannedPhone phone = minimal_phone();
    phone.sourceNoteIds = {"n1", "n2"};
    phone.ownerKind = PhoneOwnerKind::Gap;
    phone.role = PhoneRole::Breath;
    phone.velocity = -0.5;
    phone.metadata = base::JsonValue{nlohmann::json{{"b", 1.5}, {"a", nlohmann::json::array({1, "x"})}}};
    // Although it is a record, a phone is written as a map in braces with quoted keys, which
    // leaves room for arbitrary extra keys. Enumerations are bare words, an optional number is
    // wrapped in Some, and the metadata's keys come out sorted although b was entered first.
    const std::string text = write_text(phone);
    EXPECT_EQ(text, R"({"id":"p1","ownerId":"n1","sourceNoteIds":["n1","n2"],"ownerKind":gap,"phone":"a",)"
                    R"("role":breath,"weight":1.0,"ghost":false,"vacuum":false,"velocity":Some(-0.5),)"
                    R"("start100ns":0,"end100ns":10,"sourceIndex":0,"sourceCount":1,"tone":2,"vowelSign":0,)"
                    R"("metadata":{"a":[1,"x"],"b":1.5},"note":()})");
    EXPECT_EQ(base::from_object_notation<PlannedPhone>(text).value(), phone);

    std::string quoted_role = text;
    // The first "breath" in the text is the role, since no earlier value holds that word; quoting
    // it turns the identifier into a string, which the reader refuses for an enumeration.
    quoted_role.replace(quoted_role.find("breath"), 6, R"("breath")");
    EXPECT_EQ(text_error<PlannedPhone>(quoted_role), "Expected identifier");
    // The two usual habits of a record, parentheses and unquoted keys, both fail for a phone.
    EXPECT_EQ(text_error<PlannedPhone>(R"((id: "p1"))"), "Expected opening `{`");
    EXPECT_EQ(text_error<PlannedPhone>(R"({id: "p1"})"), "Expected string");

    // Repeated extra keys: the later value wins; fields repeated through an alias fail.
    auto later =
        base::from_object_notation<PlannedPhone>(text.substr(0, text.size() - 1) + R"(,"k":1,"k":[2]})");
    ASSERT_TRUE(later) << later.error().text();
    EXPECT_EQ(later->extraKeys.at("k"), base::JsonValue{nlohmann::json::array({2})});
    // Cutting off the last character removes the closing brace, so another member can be appended.
    // The text already holds end100ns, and the alias `end` is counted as the same field.
    EXPECT_EQ(text_error<PlannedPhone>(text.substr(0, text.size() - 1) + R"(,"end":10})"),
              "Unexpected duplicate field named `end100ns` in `PlannedPhone`");
    EXPECT_EQ(text_error<PlannedPhone>(R"({"id":"p1","note":()})"),
              "Unexpected missing field named `ownerId` in `PlannedPhone`");
    // An extra value is stored as JSON, whose object keys are strings, so the nested map with the
    // number 1 as a key cannot be kept.
    EXPECT_EQ(text_error<PlannedPhone>(text.substr(0, text.size() - 1) + R"(,"odd":{1:2}})"),
              "Expected a string map key");
}

TEST(PhonePlanJson, ObjectAndArrayForms) {
    PhonePlan plan = testing::realistic_plan();
    base::JsonValue value = to_json_value(plan);
    // Compares against the whole sample plan, so gap phones, extra keys and absent velocities all
    // have to survive the round trip.
    EXPECT_EQ(base::from_json_value<PhonePlan>(value.value).value(), plan);

    // The six values of an array, and an unknown key of the plan that is dropped.
    nlohmann::json array =
        nlohmann::json::array({value.value["protocol"], value.value["trackSchema"], value.value["trackId"],
                               value.value["phones"], value.value["diagnostics"], value.value["provenance"]});
    EXPECT_EQ(base::from_json_value<PhonePlan>(array).value(), plan);
    // An unknown key is skipped, whereas the surplus array item further down is an error, because
    // a position without a field has no name to skip by.
    nlohmann::json extended = value.value;
    extended["comment"] = {{"nested", {1, 2}}};
    EXPECT_EQ(base::from_json_value<PhonePlan>(extended).value(), plan);
    EXPECT_EQ(base::to_json(base::from_json_value<PhonePlan>(extended).value()), to_compact_json(plan));

    // Index 5 is the last item, provenance, so the five that remain are in their right places and
    // the length alone is at fault.
    nlohmann::json five = array;
    five.erase(5);
    EXPECT_EQ(base::from_json_value<PhonePlan>(five).error().message,
              "invalid length 5, expected struct PhonePlan with 6 elements");
    nlohmann::json seven = array;
    seven.push_back(nullptr);
    EXPECT_EQ(base::from_json_value<PhonePlan>(seven).error().message,
              "invalid length 7, expected fewer elements in array");
    EXPECT_EQ(value_error<PhonePlan>("17"), "invalid type: integer `17`, expected struct PhonePlan");
    // Both phones and provenance are gone; phones comes first in field order and is the one named.
    nlohmann::json no_phones = value.value;
    no_phones.erase("phones");
    no_phones.erase("provenance");
    EXPECT_EQ(base::from_json_value<PhonePlan>(no_phones).error().message, "missing field `phones`");
}

TEST(PhonePlanText, RecordWithPhoneMapsInside) {
    PhonePlan plan = testing::realistic_plan();
    // One phone and no diagnostics keep the text short enough to match its beginning and its end
    // by hand.
    plan.phones.resize(1);
    plan.diagnostics.clear();
    const std::string text = write_text(plan);
    // Two styles meet here: the plan is a record in parentheses with bare field names, and each
    // phone inside it is a map in braces with quoted keys.
    EXPECT_TRUE(text.starts_with(R"((protocol:"velmora.language/v2",trackSchema:"velmora.track/v2",)"
                                 R"(trackId:"voice-1",phones:[{"id":"n1.0","ownerId":"n1",)"))
        << text;
    EXPECT_NE(text.find(R"(diagnostics:[],provenance:(protocol:)"), std::string::npos);
    EXPECT_EQ(base::from_object_notation<PhonePlan>(text).value(), plan);
    EXPECT_EQ(base::from_object_notation<PhonePlan>("PhonePlan" + text).value(), plan);
    EXPECT_EQ(text_error<PhonePlan>("EngineScore" + text),
              "Expected struct `PhonePlan` but found `EngineScore`");
    // The bracket is checked before any field, so the message is about the opening and not about
    // missing members.
    EXPECT_EQ(text_error<PhonePlan>(R"([protocol: ""])"), "Expected opening `(` for struct `PhonePlan`");
    EXPECT_EQ(text_error<PhonePlan>(R"((protocol: "", trackSchema: "", trackId: "", phones: []))"),
              "Unexpected missing field named `diagnostics` in `PhonePlan`");
    // The closing parenthesis is cut off to append a field the plan does not know. Its value, a
    // list holding a nested record, must be skipped as a whole for the rest to read correctly.
    auto extra = base::from_object_notation<PhonePlan>(text.substr(0, text.size() - 1) + ",note:[(a:1)])");
    EXPECT_EQ(extra.value(), plan);
}

TEST(PhonePlanEquality, NaNAndOrder) {
    PhonePlan plan = testing::realistic_plan();
    PhonePlan copy = plan;
    EXPECT_EQ(plan, copy);
    // NaN is unequal to itself, so a plan that holds one differs even from its own copy. The
    // second copy is taken after the change, which leaves the NaN as the sole cause of the
    // difference.
    copy.phones[3].weight = std::numeric_limits<double>::quiet_NaN();
    PhonePlan copy_of_copy = copy;
    EXPECT_NE(copy, copy_of_copy);
    copy = plan;
    // The same has to hold through an optional: two present NaN values still compare as unequal.
    copy.phones[1].velocity = std::numeric_limits<double>::quiet_NaN();
    copy_of_copy = copy;
    EXPECT_NE(copy, copy_of_copy);
    copy = plan;
    // The first phone is a consonant, for which the sample plan sets no velocity.
    copy.phones[0].velocity = 0.0;
    EXPECT_NE(copy, plan); // absent against present
}

TEST(PhonePlanCompactJson, NonFiniteNumbersAreNull) {
    PhonePlan plan = testing::realistic_plan();
    plan.phones.resize(1);
    plan.diagnostics.clear(); // their texts hold spaces
    // JSON has no spelling for infinity or NaN, so both turn into null and cannot be read back: a
    // null weight is refused, and a null velocity reads as absent.
    plan.phones[0].weight = std::numeric_limits<double>::infinity();
    plan.phones[0].velocity = std::numeric_limits<double>::quiet_NaN();
    const std::string compact = to_compact_json(plan);
    // The velocity is present and still written as null, unlike an absent one, which leaves no
    // member at all.
    EXPECT_NE(compact.find(R"("weight":null,"ghost":false,"vacuum":false,"velocity":null,)"),
              std::string::npos)
        << compact;
    EXPECT_EQ(compact.find(' '), std::string::npos);
    base::JsonValue value = to_json_value(plan);
    // The value form follows the same rule as the compact text, so the two outputs agree.
    EXPECT_TRUE(value.value["phones"][0]["weight"].is_null());
    // The object-notation form keeps them.
    EXPECT_NE(write_text(plan).find(R"("weight":inf)"), std::string::npos);
}

TEST(PlannedPhoneText, FieldErrorsCarryTheirPosition) {
    // An intact phone, read at the end of the test to show that the reader takes a correct text
    // and not just that it fails on broken ones.
    const std::string phone = write_text(testing::realistic_plan().phones.at(0));
    // The same key twice: the error stands where the second key was read, on line 2.
    const std::string twice = "{\"id\": \"x\",\n \"id\": \"y\"}";
    // The reader stops at the repeated key, before it could notice that the other required fields
    // are missing.
    auto duplicate = base::from_object_notation<PlannedPhone>(twice);
    ASSERT_FALSE(duplicate);
    EXPECT_TRUE(duplicate.error().text().starts_with("2:")) << duplicate.error().text();
    EXPECT_TRUE(
        duplicate.error().text().ends_with(": Unexpected duplicate field named `id` in `PlannedPhone`"));
    // A map without its required keys: the error stands at the closing brace.
    auto missing = base::from_object_notation<PlannedPhone>("\n{ }");
    ASSERT_FALSE(missing);
    // The expected text stops at the quote before the field name, so the test fixes the position
    // but not which missing field is named.
    EXPECT_TRUE(missing.error().text().starts_with("2:3-2:4: Unexpected missing field named `"))
        << missing.error().text();
    EXPECT_TRUE(base::from_object_notation<PlannedPhone>(phone)) << phone;
}

} // namespace
} // namespace language_protocol
