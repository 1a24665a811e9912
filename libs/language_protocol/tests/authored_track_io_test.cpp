// The authored track and its notes in object-notation text and in JSON.

#include "language_protocol/authored_track.h"
#include "language_protocol/tests/fixtures.h"
#include "language_protocol/tests/io_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace language_protocol {
namespace {

using testing::text_error;
using testing::write_text;

// Baseline for the note tests: only the id, the two ticks and the pitch are set, and the members
// left at their defaults are omitted when written. kBareNote must spell exactly this note, so
// change the two together.
AuthoredNote bare_note() {
    AuthoredNote note;
    note.id = "n1";
    note.startTick = 0;
    note.endTick = 480;
    note.pitch = 60;
    return note;
}

// Used both as expected output and as input. The fields stand in declaration order, without spaces
// and without a struct name, which is the form write_text gives.
constexpr const char* kBareNote = R"((id:"n1",startTick:0,endTick:480,pitch:60))";

TEST(AuthoredNoteText, ABareNoteWritesFourFieldsAndReadsBackEqual) {
    EXPECT_EQ(write_text(bare_note()), kBareNote);
    EXPECT_EQ(base::from_object_notation<AuthoredNote>(kBareNote).value(), bare_note());
}

TEST(AuthoredNoteText, FieldsAreWrittenInOrderWithTheirOmissions) {
    AuthoredNote note = bare_note();
    note.lyric = "la";
    // An empty string is a present value, so it is written as language:Some(""). An unset optional
    // would leave the field out.
    note.language = "";
    note.ties = {"t"};
    note.slurs = {"start"};
    note.flags.staccato = true;
    note.dynamic = "pp";
    note.phoneOverride = std::vector<std::string>{"l", "a"};
    // pitchExpression holds JSON as text, while vibrato below holds a JSON value. Both are written
    // as nested object notation rather than as a quoted string, and the null inside the expression
    // becomes ().
    note.pitchExpression = base::JsonText{
        base::to_json_text(nlohmann::json{{"points", nlohmann::json::array()}, {"vibrato", nullptr}})};
    // The member is set, and what it holds is a JSON null. The text shows both facts: Some marks
    // the presence and the inner () is the null, giving vibrato:Some(()).
    note.vibrato = base::JsonValue{nlohmann::json(nullptr)};
    // The extensions map is written without Some, and its keys are quoted because they are data
    // and not field names.
    note.extensions["z"] = base::JsonValue{nlohmann::json(2)};
    const std::string text = write_text(note);
    EXPECT_EQ(text,
              R"((id:"n1",startTick:0,endTick:480,pitch:60,lyric:Some("la"),language:Some(""),ties:["t"],)"
              R"(slurs:["start"],flags:(breath:false,accent:false,staccato:true),dynamic:Some("pp"),)"
              R"(phoneOverride:Some(["l","a"]),pitchExpression:Some({"points":[],"vibrato":()}),)"
              R"(vibrato:Some(()),extensions:{"z":2}))");
    EXPECT_EQ(base::from_object_notation<AuthoredNote>(text).value(), note);
}

// One true flag brings out the whole record, the false ones included. With all three false the
// field is left out, and a note without the field reads back as all false.
TEST(AuthoredNoteText, FlagsAreAllOrNothing) {
    AuthoredNote note = bare_note();
    note.flags.accent = true;
    EXPECT_NE(write_text(note).find("flags:(breath:false,accent:true,staccato:false)"), std::string::npos);
    note.flags.accent = false;
    EXPECT_EQ(write_text(note).find("flags"), std::string::npos);
    auto read = base::from_object_notation<AuthoredNote>(kBareNote);
    EXPECT_FALSE(read->flags.breath || read->flags.accent || read->flags.staccato);
    // A partial flags record fills the rest with false.
    auto partial = base::from_object_notation<AuthoredNote>(
        R"((id:"n1",startTick:0,endTick:480,pitch:60,flags:AuthoredFlags(breath:true)))");
    // An ASSERT is needed because the next check dereferences the result, which holds an error
    // when the read fails.
    ASSERT_TRUE(partial) << partial.error().text();
    // The initializer follows the order breath, accent, staccato, so this is breath alone. The
    // input also shows that the nested record may carry its struct name.
    EXPECT_EQ(partial->flags, (AuthoredFlags{true, false, false}));
}

TEST(AuthoredNoteText, PresentEmptyValuesDifferFromAbsentOnes) {
    auto empty_lyric = base::from_object_notation<AuthoredNote>(
        R"((id:"n1",startTick:0,endTick:480,pitch:60,lyric:Some(""),phoneOverride:Some([])))");
    ASSERT_TRUE(empty_lyric) << empty_lyric.error().text();
    EXPECT_EQ(empty_lyric->lyric, std::optional<std::string>(""));
    // The inner vector is spelled out so that the expected value is an optional holding an empty
    // list, not an optional holding nothing.
    EXPECT_EQ(empty_lyric->phoneOverride,
              std::optional<std::vector<std::string>>(std::vector<std::string>{}));
    EXPECT_NE(*empty_lyric, bare_note());
    EXPECT_EQ(write_text(*empty_lyric),
              R"((id:"n1",startTick:0,endTick:480,pitch:60,lyric:Some(""),phoneOverride:Some([])))");

    // None is accepted on input but is not written back. The note equals one that never had the
    // field, so its text shrinks to kBareNote.
    auto none_lyric =
        base::from_object_notation<AuthoredNote>(R"((id:"n1",startTick:0,endTick:480,pitch:60,lyric:None))");
    ASSERT_TRUE(none_lyric);
    EXPECT_EQ(*none_lyric, bare_note());
    EXPECT_EQ(write_text(*none_lyric), kBareNote);
}

TEST(AuthoredNoteText, ReadFailures) {
    // A case with a message pins the exact wording. A case with nullptr only needs the read to
    // fail, which shows as text_error giving something other than "<ok>".
    struct Case {
        const char* text;
        const char* message; // nullptr: any error
    };
    // A repeated field is refused even when its first value was None. The pitches 256 and -1 lie
    // just outside eight unsigned bits, and 4294967296 is 2^32, one more than a 32-bit tick can
    // hold. The remaining cases give a value of the wrong kind, such as 1 for a boolean or a
    // number as an extension key.
    const Case cases[] = {
        {R"((id:"n1",startTick:0,endTick:480,pitch:60,lyric:None,lyric:Some("a")))",
         "Unexpected duplicate field named `lyric` in `AuthoredNote`"},
        {R"(AuthoredGap(id:"n1",startTick:0,endTick:480,pitch:60))",
         "Expected struct `AuthoredNote` but found `AuthoredGap`"},
        {R"((id:"n1",startTick:0,endTick:480,pitch:256))", nullptr},
        {R"((id:"n1",startTick:0,endTick:480,pitch:-1))", nullptr},
        {R"((id:"n1",startTick:0,endTick:4294967296,pitch:1))", nullptr},
        {R"((id:"n1",startTick:0,endTick:4,pitch:1,flags:(breath:1)))", nullptr},
        {R"((id:"n1",startTick:0,endTick:4,pitch:1,lyric:Some(5)))", nullptr},
        {R"((id:"n1",startTick:0,endTick:4,pitch:1,slurs:"start"))", nullptr},
        {R"((id:"n1",startTick:0,endTick:4,pitch:1,extensions:{1:2}))", nullptr},
    };
    for (const Case& c : cases) {
        std::string error = text_error<AuthoredNote>(c.text);
        if (c.message) {
            EXPECT_EQ(error, c.message) << c.text;
        } else {
            EXPECT_NE(error, "<ok>") << c.text;
        }
    }
    // The largest values still read: 4294967295 is 2^32 - 1 and 255 fills eight bits. The ticks
    // are not compared with each other, so a note that starts after its end is accepted.
    EXPECT_EQ(base::from_object_notation<AuthoredNote>(R"((id:"n",startTick:4294967295,endTick:0,pitch:255))")
                  ->startTick,
              4294967295u);
    // The struct name in front of the parentheses is optional. When it is given it has to match,
    // as the AuthoredGap case above shows.
    auto typed =
        base::from_object_notation<AuthoredNote>(R"(AuthoredNote(id:"n1",startTick:0,endTick:480,pitch:60))");
    EXPECT_EQ(typed.value(), bare_note());
    // An unknown field is skipped whole, even with nested records whose own fields differ in type.
    // The result equals the bare note, so the skipped value is not kept in extensions either.
    auto skipped = base::from_object_notation<AuthoredNote>(
        R"((id:"n1",old:[Mark(a:1),Mark(a:[2,3])],startTick:0,endTick:480,pitch:60))");
    EXPECT_EQ(skipped.value(), bare_note());
}

TEST(AuthoredTrackText, MissingFieldsAreNamedInDeclarationOrder) {
    AuthoredTrack track = testing::realistic_track();
    track.notes.resize(2);
    std::string text = write_text(track);
    // Cuts the text from the first ",gaps:" to its end and closes the struct again. This drops
    // whatever follows the gaps as well, and it relies on no earlier field or note text containing
    // ",gaps:".
    std::string no_gaps = text.substr(0, text.find(",gaps:")) + ")";
    EXPECT_EQ(text_error<AuthoredTrack>(no_gaps), "Unexpected missing field named `gaps` in `AuthoredTrack`");
    // Both trackId and notes are absent here. Only trackId is reported, since it is declared
    // first.
    EXPECT_EQ(text_error<AuthoredTrack>(R"((schema:"",ppq:1,tempoMap:[],meterMap:[],)"
                                        R"(extent:(startTick:0,endTick:0),languageRoute:[],gaps:[]))"),
              "Unexpected missing field named `trackId` in `AuthoredTrack`");
}

TEST(AuthoredTrackText, AnySchemaAndNoExtensionsReadAndWrite) {
    // The reader checks structure and not meaning: an empty schema, a ppq of 0 and an extent
    // ending at 5 after starting at 10 all read without an error.
    const char* text = R"((schema:"",trackId:"voice-3",ppq:0,tempoMap:[],meterMap:[],)"
                       R"(extent:(startTick:10,endTick:5),languageRoute:[],notes:[],gaps:[]))";
    auto track = base::from_object_notation<AuthoredTrack>(text);
    ASSERT_TRUE(track) << track.error().text();
    EXPECT_TRUE(track->extensions.empty());
    // The empty lists are written as [], because those fields are required on reading. Only the
    // empty extensions are left out.
    EXPECT_EQ(write_text(*track), text);
    AuthoredTrack other = *track;
    other.schema = "velmora.track/v1";
    EXPECT_NE(other, *track);
    EXPECT_EQ(base::from_object_notation<AuthoredTrack>(write_text(other)).value(), other);
}

TEST(AuthoredTrackEquality, JsonKindsAndNaNMatter) {
    AuthoredNote a = bare_note();
    AuthoredNote b = bare_note();
    // The two expressions differ only in 1 against 1.0. nlohmann's own comparison treats those
    // numbers as equal, but note equality must keep them apart because they are written
    // differently.
    a.pitchExpression = base::JsonText{base::to_json_text(nlohmann::json{{"points", {{{"cents", 1}}}}})};
    b.pitchExpression = base::JsonText{base::to_json_text(nlohmann::json{{"points", {{{"cents", 1.0}}}}})};
    EXPECT_NE(a, b);

    AuthoredTrack track = testing::realistic_track();
    AuthoredTrack copy = track;
    EXPECT_EQ(track, copy);
    // NaN is not equal to itself, so a track that holds one differs even from its own copy.
    // Equality therefore cannot confirm a round trip for such a track. The index needs at least
    // two tempo entries in the fixture.
    copy.tempoMap[1].bpm = std::numeric_limits<double>::quiet_NaN();
    AuthoredTrack copy_of_copy = copy;
    EXPECT_NE(copy, copy_of_copy);
}

// The sorting holds at each level, so endTick comes before startTick and bpm before tick. Object
// notation keeps declaration order instead, while the rules for leaving fields out are the same in
// both.
TEST(AuthoredTrackJson, MembersInByteOrderWithTheSameOmissions) {
    AuthoredTrack track;
    track.schema = "velmora.track/v2";
    track.trackId = "voice-1";
    track.ppq = 480;
    track.tempoMap = {{0, 120.0}};
    track.extent = {0, 960};
    track.languageRoute = {"ja"};
    AuthoredNote note = bare_note();
    note.lyric = "ra";
    note.flags.breath = true;
    // JSON has no infinity, so the number turns into null when the expression is made into text,
    // and the expected output has "vibrato":null.
    note.pitchExpression = base::JsonText{base::to_json_text(nlohmann::json{
        {"points", nlohmann::json::array()}, {"vibrato", std::numeric_limits<double>::infinity()}})};
    track.notes = {bare_note(), note};
    track.gaps = {{.id = "g1", .startTick = 480, .endTick = 960, .kind = GapKind::Sil}};
    base::JsonValue value = to_json_value(track);
    const std::string expected =
        R"({"extent":{"endTick":960,"startTick":0},"gaps":[{"endTick":960,"id":"g1","kind":"sil","startTick":480}],)"
        R"("languageRoute":["ja"],"meterMap":[],"notes":[{"endTick":480,"id":"n1","pitch":60,"startTick":0},)"
        R"({"endTick":480,"flags":{"accent":false,"breath":true,"staccato":false},"id":"n1","lyric":"ra",)"
        R"("pitch":60,"pitchExpression":{"points":[],"vibrato":null},"startTick":0}],"ppq":480,)"
        R"("schema":"velmora.track/v2","tempoMap":[{"bpm":120.0,"tick":0}],"trackId":"voice-1"})";
    // Two routes to the same text: the first builds a JSON value and prints it, the second goes
    // from the track to text in one call. A change to the members or their order has to reach
    // both.
    EXPECT_EQ(base::to_json_text(value.value), expected);
    EXPECT_EQ(to_json_text(track).text, expected);
    // The number kinds matter, not just the values: ppq must stay an integer and bpm a float, or
    // 120.0 would lose its fraction in the text.
    EXPECT_TRUE(value.value["ppq"].is_number_integer());
    EXPECT_TRUE(value.value["tempoMap"][0]["bpm"].is_number_float());
}

// Every field present and absent, awkward text and numbers.
AuthoredTrack every_field_track() {
    // One test below pins each byte written for this track, so an edit here also means updating
    // both literals there.
    AuthoredTrack track;
    track.schema = "velmora.track/v2";
    track.trackId = "voice-\"7\"";
    track.ppq = 960;
    // These tempos separate the two written forms. 1e-7 keeps its exponent in JSON but becomes
    // 0.0000001 in object notation, and NaN becomes null in JSON but stays NaN in object notation.
    track.tempoMap = {
        {0, 120.0}, {1920, 97.125}, {3840, 1e-7}, {5760, std::numeric_limits<double>::quiet_NaN()}};
    track.meterMap = {{0, 3, 4}, {2880, 7, 8}};
    track.extent = {17, 4'294'967'295u};
    track.languageRoute = {"vi", "ja"};
    // The keys go in as zeta, then Alpha, and b, then a. They come out as Alpha, zeta and a, b,
    // since upper-case letters sort before lower-case ones in byte order.
    track.extensions["zeta"] = base::JsonValue{nlohmann::json{{"b", 1}, {"a", -2.5}}};
    track.extensions["Alpha"] = base::JsonValue{nlohmann::json("\x01")};
    AuthoredNote full = bare_note();
    full.lyric = "say \"hi\" \\ back\tslash\x01\x1f\x7f ch\xc3\xa0o \xe6\xad\x8c \xf0\x9f\x8e\xb5";
    full.language = "";
    full.ties = {"n0", "n\\2"};
    full.slurs = {"start"};
    full.flags = {.breath = true, .accent = false, .staccato = true};
    full.dynamic = "pp";
    full.phoneOverride = std::vector<std::string>{"ch", "\xc3\xa0", ""};
    // 0.1f is a float widened to double, which is why the output shows 0.10000000149011612. 1e21
    // keeps its exponent in JSON and is written out in full, ending in .0, in object notation.
    full.pitchExpression = base::JsonText{base::to_json_text(nlohmann::json{
        {"points", {{0.0, -30.0}, {0.5, 12.5}, {1.0, 0.1f}}}, {"Vibrato", nullptr}, {"depth", 1e21}})};
    full.vibrato = base::JsonValue{nlohmann::json{{"rate", 5.5}, {"depth", 25}, {"off", false}}};
    full.extensions["k"] = base::JsonValue{nlohmann::json::array({1, "two", nullptr})};
    AuthoredNote empty_texts = bare_note();
    // An empty id is still written, because the id is a required field. The empty lyric and the
    // empty phone list are present optionals and come out as Some("") and Some([]).
    empty_texts.id = "";
    empty_texts.lyric = "";
    empty_texts.phoneOverride = std::vector<std::string>{};
    empty_texts.vibrato = base::JsonValue{nlohmann::json(nullptr)};
    track.notes = {full, bare_note(), empty_texts};
    // The second gap starts at 500 and ends at 480, and its id contains a quote. Writing does not
    // check or reorder the ticks. Only this gap has extensions, so the first one shows the field
    // left out.
    track.gaps = {{.id = "g0", .startTick = 0, .endTick = 17, .kind = GapKind::Pau},
                  {.id = "g\"1",
                   .startTick = 500,
                   .endTick = 480,
                   .kind = GapKind::Br,
                   .extensions = {{"why", base::JsonValue{nlohmann::json("breath")}}}}};
    return track;
}

// The text written straight has the bytes of the JSON value's text.
TEST(AuthoredTrackJson, TextWrittenStraightHasTheBytesOfTheValueText) {
    // Compares the two writers with each other and not with a fixed text, so it works for any
    // track, and a change made to only one of them shows up.
    const auto same_bytes = [](const AuthoredTrack& track) {
        EXPECT_EQ(to_json_text(track).text, base::to_json_text(to_json_value(track).value));
    };
    // A default track covers the empty lists and texts, where a separator could easily be
    // misplaced.
    same_bytes(AuthoredTrack{});

    AuthoredTrack track = every_field_track();
    same_bytes(track);

    // Many notes, each a little different.
    for (std::uint32_t i = 0; i < 3000; ++i) {
        // The conditions on i mix the optional fields: even notes have a lyric, every seventh an
        // accent and every fifth a pitch expression. The combinations repeat every 210 notes, so
        // 3000 notes cover them all many times. The last tick, 2999 * 480 + 360 = 1439880, is far
        // below the 32-bit limit.
        AuthoredNote note = bare_note();
        note.id = "n" + std::to_string(i);
        note.startTick = i * 480;
        note.endTick = i * 480 + 360;
        // The remainder keeps the pitch within 0 to 127 before the cast to eight bits; for
        // example, note 130 gets pitch 2.
        note.pitch = static_cast<std::uint8_t>(i % 128);
        if (i % 2 == 0) {
            note.lyric = i % 3 == 0 ? "xin" : "ch\xc3\xa0o";
        }
        note.flags.accent = i % 7 == 0;
        if (i % 5 == 0) {
            note.pitchExpression =
                base::JsonText{base::to_json_text(nlohmann::json{{"points", {{0.0, i * 0.01}}}})};
        }
        track.notes.push_back(std::move(note));
    }
    same_bytes(track);
}

// Every field present, in both written forms, byte for byte: the plan
// request's track in byte order of the member names, and the stored
// definition's in declaration order.
TEST(AuthoredTrackText, EveryFieldWritesTheseBytesInBothForms) {
    const AuthoredTrack track = every_field_track();
    // Sorting moves extensions to the front of the track here, while the object-notation text
    // below ends with them. The NaN tempo at tick 5760 is the "bpm":null near the end.
    EXPECT_EQ(to_json_text(track).text, "{\"extensions\":{\"Alpha\":\"\\u0001\",\"zeta\":{\"a\":-2.5,\"b\":1}"
                                        "},\"extent\":{\"endTick\":4294967295"
                                        ",\"startTick\":17},\"gaps\":[{\"endTick\":17,\"id\":\"g0\",\"kind\":"
                                        "\"pau\",\"startTick\":0},{\"endTick\""
                                        ":480,\"extensions\":{\"why\":\"breath\"},\"id\":\"g\\\"1\",\"kind\":"
                                        "\"br\",\"startTick\":500}],\"languag"
                                        "eRoute\":[\"vi\",\"ja\"],\"meterMap\":[{\"beatType\":4,\"beats\":3,"
                                        "\"tick\":0},{\"beatType\":8,\"beats\""
                                        ":7,\"tick\":2880}],\"notes\":[{\"dynamic\":\"pp\",\"endTick\":480,"
                                        "\"extensions\":{\"k\":[1,\"two\",null]"
                                        "},\"flags\":{\"accent\":false,\"breath\":true,\"staccato\":true},"
                                        "\"id\":\"n1\",\"language\":\"\",\"lyric"
                                        "\":\"say \\\"hi\\\" \\\\ back\\tslash\\u0001\\u001f\x7F ch\xC3\xA0o "
                                        "\xE6\xAD\x8C \xF0\x9F\x8E\xB5\",\"ph"
                                        "oneOverride\":[\"ch\",\"\xC3\xA0\",\"\"],\"pitch\":60,"
                                        "\"pitchExpression\":{\"Vibrato\":null,\"depth\":1e"
                                        "21,\"points\":[[0.0,-30.0],[0.5,12.5],[1.0,0.10000000149011612]]},"
                                        "\"slurs\":[\"start\"],\"startTick\":0,"
                                        "\"ties\":[\"n0\",\"n\\\\2\"],\"vibrato\":{\"depth\":25,\"off\":"
                                        "false,\"rate\":5.5}},{\"endTick\":480,\"i"
                                        "d\":\"n1\",\"pitch\":60,\"startTick\":0},{\"endTick\":480,\"id\":"
                                        "\"\",\"lyric\":\"\",\"phoneOverride\":["
                                        "],\"pitch\":60,\"startTick\":0,\"vibrato\":null}],\"ppq\":960,"
                                        "\"schema\":\"velmora.track/v2\",\"tempoMap"
                                        "\":[{\"bpm\":120.0,\"tick\":0},{\"bpm\":97.125,\"tick\":1920},{"
                                        "\"bpm\":1e-7,\"tick\":3840},{\"bpm\":null"
                                        ",\"tick\":5760}],\"trackId\":\"voice-\\\"7\\\"\"}");
    // Field names and the gap kinds pau and br are bare words here, whereas keys inside extensions
    // and JSON values are quoted. Those inner keys are still in byte order, although the fields
    // around them follow declaration order.
    EXPECT_EQ(write_text(track),
              "(schema:\"velmora.track/"
              "v2\",trackId:\"voice-\\\"7\\\"\",ppq:960,tempoMap:[(tick:0,bpm:120.0),(tick:1920"
              ",bpm:97.125),(tick:3840,bpm:0.0000001),(tick:5760,bpm:NaN)],meterMap:[(tick:0,beats:3,"
              "beatType:4),(tick:"
              "2880,beats:7,beatType:8)],extent:(startTick:17,endTick:4294967295),languageRoute:[\"vi\","
              "\"ja\"],notes:["
              "(id:\"n1\",startTick:0,endTick:480,pitch:60,lyric:Some(\"say \\\"hi\\\" \\\\ "
              "back\\tslash\\u{1}\\u{1f}\\"
              "u{7f} ch\xC3\xA0o \xE6\xAD\x8C "
              "\xF0\x9F\x8E\xB5\"),language:Some(\"\"),ties:[\"n0\",\"n\\\\2\"],slurs:[\""
              "start\"],flags:(breath:true,accent:false,staccato:true),dynamic:Some(\"pp\"),phoneOverride:"
              "Some([\"ch\","
              "\"\xC3\xA0\",\"\"]),pitchExpression:Some({\"Vibrato\":(),\"depth\":1000000000000000000000.0,"
              "\"points\":["
              "[0.0,-30.0],[0.5,12.5],[1.0,0.10000000149011612]]}),vibrato:Some({\"depth\":25,\"off\":false,"
              "\"rate\":5."
              "5}),extensions:{\"k\":[1,\"two\",()]}),(id:\"n1\",startTick:0,endTick:480,pitch:60),(id:\"\","
              "startTick:0"
              ",endTick:480,pitch:60,lyric:Some(\"\"),phoneOverride:Some([]),vibrato:Some(()))],gaps:[(id:"
              "\"g0\",startT"
              "ick:0,endTick:17,kind:pau),(id:\"g\\\"1\",startTick:500,endTick:480,kind:br,extensions:{"
              "\"why\":\"breath"
              "\"})],extensions:{\"Alpha\":\"\\u{1}\",\"zeta\":{\"a\":-2.5,\"b\":1}})");
}

} // namespace
} // namespace language_protocol

namespace language_protocol {
namespace {

// A stored definition whose note carries its pitch expression with spaces,
// members out of order and numbers in other forms.
constexpr const char* kLooseDefinition =
    "(schema:\"velmora.track/v2\",trackId:\"voice-1\",ppq:480,tempoMap:[(tick:0,bpm:120.0)],meterMap:[],"
    "extent:(startTick:0,endTick:960),languageRoute:[\"ja\"],"
    "notes:[(id:\"n1\",startTick:0,endTick:480,pitch:60,"
    "pitchExpression:Some( { \"vibrato\" : { \"rate_hz\" : 5.50, \"depth_cents\" : 2.5e1, \"fade_in\" : -0.0 "
    ","
    " \"delay\" : 0 } , \"points\" : [ { \"position\" : 1E-1 , \"cents\" : -12.500 } ,"
    " { \"cents\" : 3 , \"position\" : 0.9000 } ] } ))],gaps:[])";

// The same note as JSON text, as a module reads a plan request.
constexpr const char* kLooseRequest =
    R"({"extent":{"endTick":960,"startTick":0},"gaps":[],"languageRoute":["ja"],"meterMap":[],)"
    R"("notes":[{"endTick":480,"id":"n1","pitch":60,"startTick":0,)"
    R"("pitchExpression":{ "vibrato" : { "rate_hz" : 5.50, "depth_cents" : 2.5e1, "fade_in" : -0.0 ,)"
    R"( "delay" : 0 } , "points" : [ { "position" : 1E-1 , "cents" : -12.500 } ,)"
    R"( { "cents" : 3 , "position" : 0.9000 } ] } }],)"
    R"("ppq":480,"schema":"velmora.track/v2","tempoMap":[{"bpm":120.0,"tick":0}],"trackId":"voice-1"})";

// The request both give.
constexpr const char* kCanonicalRequest =
    R"({"extent":{"endTick":960,"startTick":0},"gaps":[],"languageRoute":["ja"],"meterMap":[],)"
    R"("notes":[{"endTick":480,"id":"n1","pitch":60,"pitchExpression":{"points":[{"cents":-12.5,"position":0.1},)"
    R"({"cents":3,"position":0.9}],"vibrato":{"delay":0,"depth_cents":25.0,"fade_in":-0.0,"rate_hz":5.5}},)"
    R"("startTick":0}],"ppq":480,"schema":"velmora.track/v2","tempoMap":[{"bpm":120.0,"tick":0}],"trackId":"voice-1"})";

// Rewriting changes the spelling of a number but not its kind: 2.5e1 becomes 25.0, 1E-1 becomes
// 0.1 and 5.50 becomes 5.5, while 3 and 0 stay integers and -0.0 keeps its sign. Three ways of
// reading must all end in the same bytes.
TEST(AuthoredTrackJson, ALoosePitchExpressionIsWrittenInItsCompactForm) {
    auto stored = base::from_object_notation<AuthoredTrack>(kLooseDefinition);
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(to_json_text(*stored).text, kCanonicalRequest);
    EXPECT_EQ(base::to_json_text(to_json_value(*stored).value), kCanonicalRequest);

    auto read = base::from_json_text<AuthoredTrack>(kLooseRequest);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(to_json_text(*read).text, kCanonicalRequest);
    auto from_value = testing::from_json_value_text<AuthoredTrack>(kLooseRequest);
    ASSERT_TRUE(from_value) << from_value.error().message;
    EXPECT_EQ(to_json_text(*from_value).text, kCanonicalRequest);
}

// A pitch expression that is not JSON, or nests too deep, is refused with
// the reader's message; a member given twice keeps the later one.
TEST(AuthoredNoteText, AMalformedPitchExpressionIsRefused) {
    // The brackets are balanced, 200 opened and 200 closed, so nesting depth is the only reason to
    // refuse this text.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // Both heads stop where the expression begins. The object-notation one needs "))" after it, to
    // close Some and then the note, and the JSON one needs a single "}".
    const std::string note_head = R"((id:"n1",startTick:0,endTick:480,pitch:60,pitchExpression:Some()";
    const std::string json_head = R"({"endTick":480,"id":"n1","pitch":60,"startTick":0,"pitchExpression":)";
    struct Case {
        std::string expression;
        std::string text_message;
        std::string json_message;
    };
    // The two readers differ on a trailing comma: object notation accepts [1,], so its expected
    // result is "<ok>", while JSON refuses it.
    const Case cases[] = {
        {R"({"points":[}]})", "Expected a value", "expected value"},
        {R"({"points":[] "vibrato":1})", "Expected comma", "expected `,` or `}`"},
        {R"({"points":[1,]})", "<ok>", "trailing comma"},
        {deep, "Nesting limit exceeded", "recursion limit exceeded"},
    };
    for (const Case& c : cases) {
        // The trace is cut to 40 characters because the deeply nested case is 400 characters long.
        SCOPED_TRACE(c.expression.substr(0, 40));
        EXPECT_EQ(text_error<AuthoredNote>(note_head + c.expression + "))"), c.text_message);
        EXPECT_EQ(testing::json_text_error<AuthoredNote>(json_head + c.expression + "}"), c.json_message);
    }

    // Inside the expression the later points replaces the earlier one, so [2.0] remains and stays
    // a float. This differs from the note's own fields, where object notation refuses a repeated
    // lyric.
    const std::string twice = R"({"points":[1],"points":[2.0]})";
    // base::to_json writes the note in declaration order, with id first, unlike to_json_text on a
    // track, which sorts the members.
    constexpr const char* kTwiceNote =
        R"({"id":"n1","startTick":0,"endTick":480,"pitch":60,"pitchExpression":{"points":[2.0]}})";
    auto stored = base::from_object_notation<AuthoredNote>(note_head + twice + "))");
    ASSERT_TRUE(stored) << stored.error().text();
    EXPECT_EQ(base::to_json(*stored), kTwiceNote);
    auto read = base::from_json_text<AuthoredNote>(json_head + twice + "}");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(base::to_json(*read), kTwiceNote);
}

} // namespace
} // namespace language_protocol
