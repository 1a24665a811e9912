// Diagnostics and module provenance: JSON values, object-notation text and
// compact JSON.

#include "language_protocol/diagnostics.h"
#include "language_protocol/tests/fixtures.h"
#include "language_protocol/tests/io_helpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace language_protocol {
namespace {

using testing::from_json_value_text;
using testing::text_error;
using testing::value_error;
using testing::write_text;
using Diagnostics = std::vector<Diagnostic>;

// A severity can be given as a plain string or as an object whose single member is the variant
// name with a null value. Both inputs here use the array form of a diagnostic and leave out its
// two optional texts at the end.
TEST(DiagnosticSeverityJson, StringOrSingleMemberObjectWithNull) {
    for (const char* text : {R"(["warning", "c", "m"])", R"([{"warning": null}, "c", "m"])"}) {
        auto d = from_json_value_text<Diagnostic>(text);
        ASSERT_TRUE(d) << d.error().text();
        EXPECT_EQ(d->severity, DiagnosticSeverity::Warning);
    }
    struct Case {
        const char* severity;
        const char* message; // nullptr: any error
    };
    // An empty object and one with two members give the same message, since exactly one key is
    // required. Variant names are case-sensitive, so "Warning" is refused. The non-null payload
    // only has to fail, whatever the wording.
    const Case cases[] = {
        {R"({"warning": 1})", nullptr},
        {R"({"warning": null, "error": null})", "invalid value: map, expected map with a single key"},
        {R"({})", "invalid value: map, expected map with a single key"},
        {"null", "invalid type: null, expected string or map"},
        {"3", "invalid type: integer `3`, expected string or map"},
        {R"("Warning")", "unknown variant `Warning`, expected one of `info`, `warning`, `error`"},
    };
    for (const Case& c : cases) {
        // The code and message in front are valid, so the error can only come from the severity.
        std::string text = std::string(R"({"code": "c", "message": "m", "severity": )") + c.severity + "}";
        std::string error = value_error<Diagnostic>(text);
        if (c.message) {
            EXPECT_EQ(error, c.message) << c.severity;
        } else {
            EXPECT_NE(error, "<ok>") << c.severity;
        }
    }
}

TEST(DiagnosticJson, OptionalTextsAndArrayForms) {
    // A null ownerId reads as absent and is left out when written. The unknown member extra is
    // skipped together with its nested content.
    auto null_owner = from_json_value_text<Diagnostic>(
        R"({"severity": "info", "code": "c", "message": "m", "ownerId": null, "extra": {"a": [1, {"b": 2}]}})");
    ASSERT_TRUE(null_owner) << null_owner.error().text();
    Diagnostic plain{.severity = DiagnosticSeverity::Info, .code = "c", .message = "m"};
    EXPECT_EQ(*null_owner, plain);
    EXPECT_EQ(base::to_json(*null_owner), R"({"severity":"info","code":"c","message":"m"})");

    // An empty owner is not the same as none: it survives the read, makes the diagnostic unequal
    // to the plain one and is written back as "".
    auto empty_owner = from_json_value_text<Diagnostic>(
        R"({"severity": "info", "code": "c", "message": "m", "ownerId": ""})");
    ASSERT_TRUE(empty_owner);
    EXPECT_EQ(empty_owner->ownerId, std::optional<std::string>(""));
    EXPECT_NE(*empty_owner, plain);
    EXPECT_EQ(base::to_json(*empty_owner), R"({"severity":"info","code":"c","message":"m","ownerId":""})");

    EXPECT_EQ(from_json_value_text<Diagnostic>(R"(["info", "c", "m"])").value(), plain);
    // The array form goes by position. A null has to hold the fourth place, ownerId, so that "p1"
    // lands in the fifth, phoneId.
    auto five = from_json_value_text<Diagnostic>(R"(["error", "c", "m", null, "p1"])");
    ASSERT_TRUE(five);
    EXPECT_EQ(five->phoneId, std::optional<std::string>("p1"));
    EXPECT_FALSE(five->ownerId);

    // Three elements are enough, because the last two are optional, but the message for a short
    // array still names all five. An array that is too long gets a different message.
    EXPECT_EQ(value_error<Diagnostic>(R"(["info", "c"])"),
              "invalid length 2, expected struct Diagnostic with 5 elements");
    EXPECT_EQ(value_error<Diagnostic>(R"(["info", "c", "m", null, null, 1])"),
              "invalid length 6, expected fewer elements in array");
    EXPECT_EQ(value_error<Diagnostic>(R"({"severity": "info", "code": 7, "message": "m"})"),
              "invalid type: integer `7`, expected a string");
    EXPECT_EQ(value_error<Diagnostic>(R"({"severity": "info", "message": "m"})"), "missing field `code`");
    EXPECT_EQ(value_error<Diagnostic>(R"({"severity": "info", "code": "c", "message": "m", "phoneId": 1})"),
              "invalid type: integer `1`, expected a string");
    EXPECT_EQ(value_error<Diagnostic>("true"), "invalid type: boolean `true`, expected struct Diagnostic");
    EXPECT_EQ(value_error<Diagnostics>("null"), "invalid type: null, expected a sequence");
    // The error of a bad element comes through unchanged, without saying which element it was.
    EXPECT_EQ(value_error<Diagnostics>(R"([["info", "c", "m"], ["info"]])"),
              "invalid length 1, expected struct Diagnostic with 5 elements");
}

TEST(DiagnosticText, WrittenWithThreeToFiveFields) {
    Diagnostics list = testing::sample_diagnostics();
    const std::string text = write_text(list);
    // Fields are named here, so the second diagnostic can give phoneId without any placeholder for
    // the missing ownerId. Its empty text is still written, as Some("").
    EXPECT_EQ(
        text,
        R"([(severity:warning,code:"lyric.unknown",message:"no pronunciation for \"xyz\"",ownerId:Some("n3")),)"
        R"((severity:info,code:"route",message:"fell back to en-US",phoneId:Some(""))])");
    EXPECT_EQ(base::from_object_notation<Diagnostics>(text).value(), list);
    EXPECT_EQ(write_text(Diagnostics{}), "[]");
    EXPECT_TRUE(base::from_object_notation<Diagnostics>("[]")->empty());
    EXPECT_EQ(base::to_json(Diagnostics{}), "[]");

    EXPECT_EQ(
        base::from_object_notation<Diagnostic>(R"(Diagnostic(severity: error, code: "c", message: "m"))")
            ->severity,
        DiagnosticSeverity::Error);
    EXPECT_EQ(text_error<Diagnostic>(R"(ModuleProvenance(severity: error, code: "c", message: "m"))"),
              "Expected struct `Diagnostic` but found `ModuleProvenance`");
    // In object notation a severity is a bare lower-case word. Both the capitalised name and the
    // quoted string are refused, although JSON takes the quoted form.
    EXPECT_NE(text_error<Diagnostic>(R"((severity: Error, code: "c", message: "m"))"), "<ok>");
    EXPECT_NE(text_error<Diagnostic>(R"((severity: "error", code: "c", message: "m"))"), "<ok>");
    // The repeated field is refused even though both values are None and would change nothing.
    EXPECT_EQ(
        text_error<Diagnostic>(R"((severity: error, code: "c", message: "m", ownerId: None, ownerId: None))"),
        "Unexpected duplicate field named `ownerId` in `Diagnostic`");
    EXPECT_EQ(
        text_error<Diagnostic>(R"((severity: loud, code: "c", message: "m"))"),
        "Unexpected variant named `loud` in enum `DiagnosticSeverity`, expected one of `info`, `warning`, or "
        "`error` instead");
}

TEST(ModuleProvenanceJson, BundleHashDefaultsButIsNeverNull) {
    // A missing bundleHash reads as an empty string and is then written out, in JSON and in object
    // notation alike. This differs from the optional texts of a diagnostic, which stay out when
    // absent.
    auto no_hash = from_json_value_text<ModuleProvenance>(
        R"({"protocol": "p", "moduleId": "m", "moduleVersion": "1", "selectedLanguage": "ja", "route": [],
            "x": {"y": [null]}})");
    ASSERT_TRUE(no_hash) << no_hash.error().text();
    EXPECT_EQ(no_hash->bundleHash, "");
    EXPECT_EQ(
        base::to_json(*no_hash),
        R"({"protocol":"p","moduleId":"m","moduleVersion":"1","bundleHash":"","selectedLanguage":"ja","route":[]})");
    EXPECT_EQ(
        write_text(*no_hash),
        R"((protocol:"p",moduleId:"m",moduleVersion:"1",bundleHash:"",selectedLanguage:"ja",route:[]))");
    EXPECT_EQ(base::from_object_notation<ModuleProvenance>(
                  R"((protocol:"p",moduleId:"m",moduleVersion:"1",selectedLanguage:"ja",route:[]))")
                  .value(),
              *no_hash);

    // The default applies only when the member is missing. A null that is present must still be a
    // string, so it is an error.
    EXPECT_EQ(
        value_error<ModuleProvenance>(
            R"({"protocol": "p", "moduleId": "m", "moduleVersion": "1", "bundleHash": null, "selectedLanguage": "ja", "route": []})"),
        "invalid type: null, expected a string");
    EXPECT_EQ(value_error<ModuleProvenance>(
                  R"({"protocol": "p", "moduleId": "m", "moduleVersion": "1", "selectedLanguage": "ja"})"),
              "missing field `route`");
    // By position, bundleHash is the fourth of six elements.
    EXPECT_EQ(from_json_value_text<ModuleProvenance>(R"(["p", "m", "1", "h", "ja", ["ja", "en"]])")->route,
              (std::vector<std::string>{"ja", "en"}));
    // The default for bundleHash does not shorten the array form: route comes last and is
    // required, so five elements are too few.
    EXPECT_EQ(value_error<ModuleProvenance>(R"(["p", "m", "1", "h", "ja"])"),
              "invalid length 5, expected struct ModuleProvenance with 6 elements");
    EXPECT_EQ(value_error<ModuleProvenance>(R"(["p", "m", "1", "h", "ja", [], 7])"),
              "invalid length 7, expected fewer elements in array");
    EXPECT_EQ(value_error<ModuleProvenance>(R"("p")"),
              R"(invalid type: string "p", expected struct ModuleProvenance)");
}

TEST(ModuleProvenance, EqualityAndJsonValue) {
    ModuleProvenance a = testing::sample_provenance();
    ModuleProvenance b = a;
    EXPECT_EQ(a, b);
    // The order of the route is part of equality, so swapping its two different languages is
    // enough to make the copies unequal.
    std::swap(b.route[0], b.route[1]);
    EXPECT_NE(a, b);

    base::JsonValue value = to_json_value(a);
    // Printing the JSON value sorts the members, so bundleHash comes first. base::to_json in the
    // test above keeps declaration order and starts with protocol.
    EXPECT_EQ(
        base::to_json_text(value.value),
        R"({"bundleHash":"b3:9f2c","moduleId":"lang.vi","moduleVersion":"1.4.0","protocol":"velmora.language/v2",)"
        R"("route":["vi-VN","en-US"],"selectedLanguage":"vi-VN"})");
    // Reading goes by member name, so the sorted order does not matter and the original comes
    // back.
    EXPECT_EQ(base::from_json_value<ModuleProvenance>(value.value).value(), a);
}

} // namespace
} // namespace language_protocol
