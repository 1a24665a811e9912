/*
 * Compares whole formatted lines, byte for byte, for the text and JSON forms of the same events,
 * along with timestamps and log file names. Events are built by hand and passed directly to the
 * formatters, so no logging is installed and neither filter nor output is involved. Since the time
 * stamp enters the formatters as ready text, the expected lines do not depend on the clock. Some
 * JSON lines are also parsed by an independent library, to show that a reader recovers the values
 * and their types.
 */
#include "logging/json_line.h"
#include "logging/process_logging.h"
#include "logging/text_line.h"
#include "logging/timestamp.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>

namespace logging {
namespace {

using namespace std::chrono;

// 2026-12-12T18:09:49.123456Z
const Clock::time_point kTime = Clock::time_point(seconds(1797098989) + microseconds(123456));
// Must stay the text of kTime above, because the first test compares the two.
const std::string kStamp = "2026-12-12T18:09:49.123456Z";

std::string text(const Event& e, std::span<const Span* const> spans = {}) {
    return format_text_line(e, spans, kStamp);
}
// An empty stamp selects the log file's form, which has no "timestamp" key; the default gives the
// standard-error form.
std::string json(const Event& e, std::span<const Span* const> spans = {}, std::string_view stamp = kStamp) {
    return format_json_line(e, spans, stamp);
}

TEST(LoggingFormatTest, TimestampsAreUtcWithMicroseconds) {
    EXPECT_EQ(event_timestamp_text(kTime), kStamp);
    // The fraction keeps all six digits even when it is zero.
    EXPECT_EQ(event_timestamp_text(Clock::time_point()), "1970-01-01T00:00:00.000000Z");
    // The last microsecond of a leap day: rounding the fraction up instead of keeping it would
    // show 1 March.
    EXPECT_EQ(event_timestamp_text(Clock::time_point(seconds(1709251199) + microseconds(999999))),
              "2024-02-29T23:59:59.999999Z");
}

TEST(LoggingFormatTest, LogFileNameUsesComponentAndWholeUtcSeconds) {
    // The .123456 of kTime is dropped. With the year first and fixed-width parts, one component's
    // file names sort by start time.
    EXPECT_EQ(log_file_name("velmora", kTime), "velmora-2026-12-12_18-09-49.log.zst");
    EXPECT_EQ(log_file_name("quillstone", Clock::time_point(seconds(1709251199))),
              "quillstone-2024-02-29_23-59-59.log.zst");
    // A clock before the epoch counts as the epoch.
    EXPECT_EQ(log_file_name("quillstone", Clock::time_point(-hours(30))),
              "quillstone-1970-01-01_00-00-00.log.zst");
}

TEST(LoggingFormatTest, ReadyEventInBothForms) {
    const Field fields[] = {{"count", 3}};
    const Event event{Level::Info, "quillstone::studio", "ready", fields};
    // Of the two blanks before INFO, one separates and one pads the level to five characters. The
    // target appears only in the JSON form.
    EXPECT_EQ(text(event), kStamp + "  INFO ready count=3\n");
    EXPECT_EQ(json(event), R"({"timestamp":"2026-12-12T18:09:49.123456Z","level":"INFO",)"
                           R"("fields":{"message":"ready","count":3},"target":"quillstone::studio"})"
                           "\n");
    // The log file's form: the same without timestamp.
    EXPECT_EQ(json(event, {}, ""), R"({"level":"INFO","fields":{"message":"ready","count":3},)"
                                   R"("target":"quillstone::studio"})"
                                   "\n");
}

TEST(LoggingFormatTest, StartupAndFailureEventsOfTheEngine) {
    const Field startup[] = {
        {"version", "0.1.0-beta.3"}, {"process_id", std::uint32_t{4242}}, {"log_format", Debugged{"Json"}}};
    const Event start{Level::Info, "quillstone", "CLI startup", startup};
    // A plain string is quoted in the text form while a Debugged one stands bare, so version has
    // quotes and log_format does not. In JSON both are ordinary strings.
    EXPECT_EQ(text(start),
              kStamp + "  INFO CLI startup version=\"0.1.0-beta.3\" process_id=4242 log_format=Json\n");
    EXPECT_EQ(json(start), R"({"timestamp":"2026-12-12T18:09:49.123456Z","level":"INFO","fields":{"message":)"
                           R"("CLI startup","version":"0.1.0-beta.3","process_id":4242,"log_format":"Json"},)"
                           R"("target":"quillstone"})"
                           "\n");

    // A value with line breaks: the text form prints them as they are, so the event covers several
    // lines, while JSON escapes them and keeps to one line.
    const Field failure[] = {{"error", Debugged{"parse label x\n\nCaused by:\n    failed"}}};
    const Event failed{Level::Error, "quillstone", "CLI command failed", failure};
    EXPECT_EQ(text(failed),
              kStamp + " ERROR CLI command failed error=parse label x\n\nCaused by:\n    failed\n");
    EXPECT_EQ(json(failed, {}, ""), R"({"level":"ERROR","fields":{"message":"CLI command failed","error":)"
                                    R"("parse label x\n\nCaused by:\n    failed"},"target":"quillstone"})"
                                    "\n");
}

TEST(LoggingFormatTest, SpansShowOutermostFirst) {
    const Span studio{"studio", "quillstone::studio", Level::Info, {}};
    const Span request{"request", "quillstone::studio", Level::Info, {{"job", 7}, {"kind", "Render"}}};
    const Span* spans[] = {&studio, &request};
    const Field fields[] = {{"count", 3}};
    const Event event{Level::Warn, "quillstone::studio", "ready", fields};
    // The span names form the prefix "studio:request:", and the innermost span's fields follow the
    // event's own, so count comes before job and kind.
    EXPECT_EQ(text(event, spans), kStamp + "  WARN studio:request: ready count=3 job=7 kind=\"Render\"\n");
    // "span" repeats the last element of "spans". The studio span has no fields, so its object
    // holds just the name, with no stray comma.
    EXPECT_EQ(json(event, spans, ""),
              R"({"level":"WARN","fields":{"message":"ready","count":3},"target":"quillstone::studio",)"
              R"("span":{"job":7,"kind":"Render","name":"request"},)"
              R"("spans":[{"name":"studio"},{"job":7,"kind":"Render","name":"request"}]})"
              "\n");
}

TEST(LoggingFormatTest, LevelsArePaddedToFiveCharacters) {
    const std::pair<Level, std::string> cases[] = {
        {Level::Trace, "TRACE"}, {Level::Debug, "DEBUG"}, {Level::Info, " INFO"},
        {Level::Warn, " WARN"},  {Level::Error, "ERROR"},
    };
    for (const auto& [level, padded] : cases) {
        const Event event{level, "velmora", "m", {}};
        // Padding goes on the left, so Info gives two blanks and then INFO while Error gives one;
        // the JSON form below uses the bare level name.
        EXPECT_EQ(text(event), kStamp + " " + padded + " m\n");
        EXPECT_EQ(json(event, {}, ""), R"({"level":")" + std::string(level_name(level)) +
                                           R"(","fields":{"message":"m"},"target":"velmora"})"
                                           "\n");
    }
}

TEST(LoggingFormatTest, ValuesKeepTheirTypes) {
    // The values are picked for their edges: big is 2^64-1, which does not fit a signed 64-bit
    // integer, whole must keep its ".0", and NaN has no JSON number. Shown and plain strings
    // differ only in the text form, where the plain one is quoted and escaped.
    const Field fields[] = {
        {"neg", -5},
        {"big", std::numeric_limits<std::uint64_t>::max()},
        {"half", 0.5},
        {"whole", 2.0},
        {"nan", std::numeric_limits<double>::quiet_NaN()},
        {"ok", true},
        {"shown", Shown{"a b"}},
        {"quoted", "say \"hi\"\n\ttab\\"},
    };
    const Event event{Level::Info, "velmora", "values", fields};
    EXPECT_EQ(text(event), kStamp +
                               "  INFO values neg=-5 big=18446744073709551615 half=0.5 whole=2.0 nan=NaN "
                               "ok=true shown=a b quoted=\"say \\\"hi\\\"\\n\\ttab\\\\\"\n");
    const std::string line = json(event, {}, "");
    EXPECT_EQ(line, R"({"level":"INFO","fields":{"message":"values","neg":-5,"big":18446744073709551615,)"
                    R"("half":0.5,"whole":2.0,"nan":null,"ok":true,"shown":"a b",)"
                    R"("quoted":"say \"hi\"\n\ttab\\"},"target":"velmora"})"
                    "\n");
    const nlohmann::json parsed = nlohmann::json::parse(line);
    EXPECT_EQ(parsed["fields"]["quoted"], "say \"hi\"\n\ttab\\");
    // Without the ".0", a parser would read 2 as an integer and the field's type would change.
    EXPECT_TRUE(parsed["fields"]["whole"].is_number_float());
    EXPECT_TRUE(parsed["fields"]["big"].is_number_unsigned());
}

TEST(LoggingFormatTest, FloatsAreTheShortestDigitsThatReadBack) {
    // 2^60 holds the digits 1152921504606846976; its shortest form has 16.
    const Field fields[] = {{"big", 1152921504606846976.0}, {"tiny", 1e-7}, {"huge", 1e21}, {"tenth", 0.1}};
    const Event event{Level::Info, "velmora", "floats", fields};
    // Large values are filled up with zeros after the shortest digits, while 1e21 and 1e-7 switch
    // to an exponent.
    EXPECT_EQ(text(event),
              kStamp + "  INFO floats big=1152921504606847000.0 tiny=1e-7 huge=1e21 tenth=0.1\n");
    const std::string line = json(event, {}, "");
    EXPECT_EQ(line, R"({"level":"INFO","fields":{"message":"floats","big":1152921504606847000.0,"tiny":1e-7,)"
                    R"("huge":1e21,"tenth":0.1},"target":"velmora"})"
                    "\n");
    const nlohmann::json parsed = nlohmann::json::parse(line);
    // The printed number is 24 more than 2^60, but neighbouring doubles above it are 256 apart, so
    // parsing returns exactly the value that was logged.
    EXPECT_EQ(parsed["fields"]["big"].get<double>(), 1152921504606846976.0);
    EXPECT_EQ(parsed["fields"]["tiny"].get<double>(), 1e-7);
}

TEST(LoggingFormatTest, TerminalControlsInTextAreMadeVisible) {
    // Holds ESC, BEL, backspace, form feed and DEL, then U+0085 and U+009F from the second control
    // range, and U+00A0 just past its end. The controls come out as visible escapes, so a terminal
    // cannot act on them; U+00A0 and the tab pass through.
    const Event event{Level::Info, "velmora", "a\x1b[31mb\x07\x08\x0c\x7f\xc2\x85\xc2\x9f\xc2\xa0\tend", {}};
    EXPECT_EQ(text(event), kStamp + "  INFO a\\x1b[31mb\\x07\\x08\\x0c\\x7f\\u{85}\\u{9f}\xc2\xa0\tend\n");
    // Shown values are printed without quotes but still have their controls escaped.
    const Field fields[] = {{"path", Shown{"x\x1b[0m"}}};
    const Event shown{Level::Info, "velmora", "m", fields};
    EXPECT_EQ(text(shown), kStamp + "  INFO m path=x\\x1b[0m\n");
}

TEST(LoggingFormatTest, JsonEscapesControlsAndRepairsInvalidUtf8) {
    const Event event{
        Level::Info, "velmora", std::string_view("\x01\x1f\x7f ok \xff\xc3\xa9 \xf0\x9f\x8e\xb5", 15), {}};
    const std::string line = json(event, {}, "");
    // JSON requires escapes only below 0x20, so 0x01 and 0x1f are escaped and 0x7f stays raw. The
    // lone 0xff becomes one U+FFFD without swallowing the valid letter after it, and the emoji
    // stays because this formatter removes no symbols.
    EXPECT_EQ(line,
              "{\"level\":\"INFO\",\"fields\":{\"message\":\"\\u0001\\u001f\x7f ok \xEF\xBF\xBD\xc3\xa9 "
              "\xf0\x9f\x8e\xb5\"},\"target\":\"velmora\"}\n");
    // Parsing restores the escaped controls, but the invalid byte is gone for good: the reader
    // sees U+FFFD in its place.
    EXPECT_EQ(nlohmann::json::parse(line)["fields"]["message"],
              "\x01\x1f\x7f ok \xEF\xBF\xBD\xc3\xa9 \xf0\x9f\x8e\xb5");
}

} // namespace
} // namespace logging
