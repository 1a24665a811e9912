// The MusicXML note pass and the adapter's import: pitches, durations,
// voices and chords on channels, lyrics and slur marks, tempo points by pass,
// rescaling, warnings, text encodings.

#include "editor/im_export/musicxml/musicxml_adapter.h"
#include "editor/im_export/musicxml/musicxml_text.h"
#include "editor/im_export/tests/musicxml_test_support.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <random>

namespace editor::im_export {
namespace {

using testing::measure;
using testing::partwise;
using testing::pitched;
using testing::utf8;
using testing::warning_codes;

// Imports small MusicXML documents and compares the resulting scores, warnings and decoded text
// with exact expected values. Most tests build a document from measure and pitched snippets, send
// it through xml_imported and compare the notes as text lines, which puts position, pitch,
// channel, lyric and slur into one string. A failed import is recorded as a test failure together
// with the document, and an empty import is returned so that the calling test can go on. Later
// tests call the decoder and the adapter directly, for text encodings, import options and probing.
MusicXmlImport xml_imported(const std::string& doc) {
    auto result = import_musicxml(utf8(doc));
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message) << "\n" << doc;
    return result ? std::move(*result) : MusicXmlImport{};
}

// Drops the warnings, so a test that cares about them has to use xml_imported and look at the
// result itself.
std::string notes_of(const std::string& doc) {
    return testing::note_lines(xml_imported(doc).score);
}

// The attributes come before the body, so the divisions are in force from the first note. With the
// default of 480 divisions, a duration in the document equals its length in ticks, since the score
// has 480 ticks per quarter.
std::string one_part(std::string_view body,
                     std::string_view attributes = "<attributes><divisions>480</divisions></attributes>") {
    return partwise({measure(1, std::string(attributes) + std::string(body))});
}

// Expected lines are grouped by channel and then run in time. That is why the voice 2 note of the
// last case comes last although it starts at tick 0.
TEST(MusicXmlImport, PitchesDurationsAndDivisions) {
    struct Case {
        const char* name;
        std::string doc;
        const char* notes; // start-end:midi:channel:lyric:slur per note
    };
    // A pitch is 12 * (octave + 1) plus step and alter: B flat 3 is 48 + 11 - 1 = 58, and a C in
    // octave 0 is 12. Ticks are source positions times 480 over the divisions. With 960 divisions
    // the second note runs from 1 to 4, which gives 0.5 and 2 and rounds to ticks 1 and 2. In the
    // case with two divisions values, the scale stays at the first, 2, so the default length of 4
    // units becomes 960 ticks.
    const Case cases[] = {
        {"C4 is 60, alter 1 gives 61, an unreadable octave is 4, a missing one 0",
         one_part(pitched('C', 4, 480) +
                  "<note><pitch><step>C</step><alter>1</alter><octave>4</octave></pitch><duration>480</"
                  "duration></note>"
                  "<note><pitch><step>C</step><octave>four</octave></pitch><duration>480</duration></note>"
                  "<note><pitch><step>C</step></pitch><duration>480</duration></note>"),
         "0-480:60:0:~none:\n480-960:61:0:~none:\n960-1440:60:0:~none:\n1440-1920:12:0:~none:\n"},
        {"steps, flats, a fractional alter reads 0, lower case and bounds",
         one_part("<note><pitch><step>B</step><alter>-1</alter><octave>3</octave></pitch><duration>1</"
                  "duration></note>"
                  "<note><pitch><step>G</step><alter>0.5</alter><octave>4</octave></pitch><duration>1</"
                  "duration></note>"
                  "<note><pitch><step>a</step><octave>4</octave></pitch><duration>1</duration></note>"
                  "<note><pitch><step>G</step><octave>9</octave></pitch><duration>1</duration></note>"
                  "<note><pitch><step>C</step><octave>-1</octave></pitch><duration>1</duration></note>"),
         "0-1:58:0:~none:\n1-2:67:0:~none:\n2-3:60:0:~none:\n3-4:127:0:~none:\n4-5:0:0:~none:\n"},
        {"divisions 1: a duration of 1 is 480 ticks",
         one_part(pitched('D', 4, 1) + pitched('E', 4, 2),
                  "<attributes><divisions>1</divisions></attributes>"),
         "0-480:62:0:~none:\n480-1440:64:0:~none:\n"},
        {"divisions 960: 1 gives 1 tick (half up), 3 gives 2",
         one_part(pitched('C', 4, 1) + pitched('C', 4, 3),
                  "<attributes><divisions>960</divisions></attributes>"),
         "0-1:60:0:~none:\n1-2:60:0:~none:\n"},
        {"a note without duration lasts a quarter at the current divisions",
         one_part("<note><pitch><step>C</step><octave>4</octave></pitch></note>" + pitched('D', 4, 2),
                  "<attributes><divisions>2</divisions></attributes>"),
         "0-480:60:0:~none:\n480-960:62:0:~none:\n"},
        {"a later divisions only changes the default length",
         partwise({measure(1, "<attributes><divisions>2</divisions></attributes>" + pitched('C', 4, 2)) +
                   measure(2, "<attributes><divisions>4</divisions></attributes>"
                              "<note><pitch><step>D</step><octave>4</octave></pitch></note>" +
                                  pitched('E', 4, 2))}),
         "0-480:60:0:~none:\n480-1440:62:0:~none:\n1440-1920:64:0:~none:\n"},
        {"rests and forward move the cursor, backup moves it back (not below 0)",
         one_part("<note><rest/><duration>480</duration></note>" + pitched('C', 4, 480) +
                  "<forward><duration>480</duration></forward>" + pitched('D', 4, 480) +
                  "<backup><duration>99999</duration></backup>" + pitched('E', 4, 240, "<voice>2</voice>")),
         "480-960:60:0:~none:\n1440-1920:62:0:~none:\n0-240:64:1:~none:\n"},
    };
    // The last case adds up as follows: the rest fills 0 to 480, C ends at 960, forward leads to
    // 1440 and D ends at 1920. The backup of 99999 stops at 0, where E starts.
    for (const Case& c : cases) {
        EXPECT_EQ(notes_of(c.doc), c.notes) << c.name;
    }
}

// Channels are handed out in the order in which a new pair of part and voice appears. Voice 1 of
// the second part therefore gets channel 2 and does not join voice 1 of the first part on channel
// 0.
TEST(MusicXmlImport, VoicesPartsAndChordsTakeChannels) {
    // Two voices of one part, then a second part whose voice 1 is new.
    const std::string two_voices = partwise(
        {measure(1, pitched('C', 4, 480, "<voice>1</voice>") + "<backup><duration>480</duration></backup>" +
                        pitched('E', 4, 480, "<voice>2</voice>")),
         measure(1, pitched('G', 4, 480, "<voice>1</voice>"))});
    MusicXmlImport result = xml_imported(two_voices);
    EXPECT_EQ(testing::note_lines(result.score), "0-480:60:0:~none:\n0-480:64:1:~none:\n0-480:67:2:~none:\n");
    EXPECT_TRUE(result.warnings.empty());

    // A three-note chord: the second and third notes on channels of their
    // own, starting with the first, the cursor moved once.
    const std::string chord = one_part(pitched('C', 4, 480) + pitched('E', 4, 480, "<chord/>") +
                                       pitched('G', 4, 480, "<chord/>") + pitched('A', 4, 480));
    // A4 checks that the chord leaves the voice intact: it follows on channel 0 at tick 480, not
    // at 1440 as it would if each chord note moved the cursor.
    result = xml_imported(chord);
    EXPECT_EQ(testing::note_lines(result.score),
              "0-480:60:0:~none:\n480-960:69:0:~none:\n0-480:64:1:~none:\n0-480:67:2:~none:\n");
    // One warning for each note that had to leave the voice's channel; the first note of the chord
    // stays and gives none.
    EXPECT_EQ(warning_codes(result.warnings),
              (std::vector<std::string>{"chord-channel-split", "chord-channel-split"}));
    EXPECT_EQ(result.warnings[0].message, "MusicXML chord note mapped to a separate Velmora channel");

    // Twenty voices: keys after the sixteenth share channel 15.
    std::string many;
    // The backup is as long as the note, so all twenty voices start at tick 0 and compete for the
    // same time.
    for (int v = 1; v <= 20; ++v) {
        many += pitched('C', 4, 480, fmt::format("<voice>{}</voice>", v)) +
                "<backup><duration>480</duration></backup>";
    }
    // Voices 1 to 16 fill channels 0 to 15, and voices 17 to 20 are mapped to 15 as well. Sixteen
    // notes are left of twenty.
    result = xml_imported(one_part(many));
    std::vector<int> channels;
    for (const score::Note& note : result.score.notes) {
        channels.push_back(note.channel.value);
    }
    // Channel 15 is monophonic: its first note takes [0, 480) and the rest
    // find no room and are dropped without a warning.
    EXPECT_EQ(channels, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    EXPECT_TRUE(result.warnings.empty());
}

TEST(MusicXmlImport, LyricsSlursAndMarks) {
    auto lyric = [](std::string_view syllabic, std::string_view text) {
        return fmt::format("<lyric number=\"1\"><syllabic>{}</syllabic><text>{}</text></lyric>", syllabic,
                           text);
    };
    struct Case {
        const char* name;
        std::string extra; // inside the note
        const char* line;
    };
    // The last field is ( for Start, ) for Stop and empty for no mark. The cases pin an order of
    // precedence: a slur element is looked at first, then a tie, then the syllabic. A slur without
    // a type still shuts out the tie, so the Stop of that tie is lost and `begin` gives the Start.
    const Case cases[] = {
        {"middle with an underscore becomes -", lyric("middle", "_"), "0-480:60:0:-:\n"},
        {"middle with a syllable stays", lyric("middle", "la"), "0-480:60:0:la:\n"},
        {"end without text is -, marked Stop", "<lyric><syllabic>end</syllabic></lyric>", "0-480:60:0:-:)\n"},
        {"begin marks Start", lyric("begin", "Hal"), "0-480:60:0:Hal:(\n"},
        {"an empty tie stop gives Stop", "<notations><tied type=\"start\"/></notations><tie type=\"stop\"/>",
         "0-480:60:0:~none:)\n"},
        {"a slur without type hides the tie, syllabic decides",
         "<tie type=\"stop\"/><notations><slur number=\"1\"/></notations>" + lyric("begin", "a"),
         "0-480:60:0:a:(\n"},
        {"slur start beats syllabic end",
         "<notations><slur type=\"start\"/></notations>" + lyric("end", "lo"), "0-480:60:0:lo:(\n"},
        {"the last lyric text of the note wins",
         "<lyric number=\"1\"><text>one</text></lyric><lyric number=\"2\"><text>two</text></lyric>",
         "0-480:60:0:two:\n"},
        {"entities and CDATA in lyrics", "<lyric><text>R&amp;B <![CDATA[<x>]]></text></lyric>",
         "0-480:60:0:R&B <x>:\n"},
    };
    for (const Case& c : cases) {
        // Each case is a single quarter note C4, so only the lyric and slur fields of the line
        // differ between cases.
        EXPECT_EQ(notes_of(one_part(pitched('C', 4, 480, c.extra))), c.line) << c.name;
    }

    const std::string marks =
        one_part(pitched('C', 4, 480,
                         "<notations><articulations><accent/><staccato/><breath-mark/></articulations>"
                         "<dynamics><mf/></dynamics></notations>"));
    // The note is copied out, because the import it comes from is a temporary that ends with this
    // statement. at() throws when no note was imported, which fails the test instead of reading
    // past the end.
    const score::Note note = xml_imported(marks).score.notes.at(0);
    EXPECT_TRUE(note.accent);
    EXPECT_TRUE(note.staccato);
    EXPECT_TRUE(note.breath);
    EXPECT_EQ(note.dynamic, "mf");
}

TEST(MusicXmlImport, TempoMeterAndTitle) {
    // A tempo with time-only 2 inside a repeated measure counts at the
    // second pass only; divisions 2 rescales its tick.
    const std::string doc =
        "<score-partwise><work><work-title>Song &amp; Dance</work-title></work><part id=\"P1\">" +
        measure(1, "<attributes><divisions>2</divisions><time><beats>3</beats><beat-type>8</beat-type></time>"
                   "</attributes><direction><sound tempo=\"100\"/></direction>" +
                       pitched('C', 4, 2)) +
        measure(2, "<barline><repeat direction=\"forward\"/></barline>"
                   "<direction><sound tempo=\"90\" time-only=\"2\"/></direction>"
                   "<sound tempo=\"+75.5\" time-only=\"x, 1\"/><sound tempo=\"0\"/><sound tempo=\" 80\"/>" +
                       pitched('D', 4, 2) + "<barline><repeat direction=\"backward\"/></barline>") +
        "</part></score-partwise>";
    // With 2 divisions each note is 480 ticks. Measure 1 covers 0 to 480, and the repeated measure
    // 2 covers 480 to 960 on its first pass and 960 to 1440 on its second.
    const MusicXmlImport result = xml_imported(doc);
    EXPECT_EQ(result.score.name, "Song & Dance");
    EXPECT_EQ(result.score.time_beats, 3u);
    EXPECT_EQ(result.score.time_beat_type, 8u);
    EXPECT_EQ(result.score.ppq, 480u);
    // The tempo 75.5 is read despite its plus sign and belongs to pass 1, because the unreadable x
    // in its list is skipped. 90 belongs to pass 2. The tempo 0 and the one with a leading space
    // add no point.
    EXPECT_EQ(result.score.tempo_map, (std::vector<score::TempoPoint>{{0, 100.0}, {480, 75.5}, {960, 90.0}}));
    // The single tempo value agrees with the first point of the map, not with the last one read.
    EXPECT_EQ(result.score.tempo_bpm, 100.0);
    EXPECT_EQ(testing::note_lines(result.score),
              "0-480:60:0:~none:\n480-960:62:0:~none:\n960-1440:62:0:~none:\n");

    // Meter numbers that do not read leave the meter; zero becomes 1.
    const MusicXmlImport meter = xml_imported(
        one_part(pitched('C', 4, 1),
                 "<attributes><time><beats>3+2</beats><beat-type>0</beat-type></time></attributes>"));
    EXPECT_EQ(meter.score.time_beats, 4u);
    EXPECT_EQ(meter.score.time_beat_type, 1u);
}

TEST(MusicXmlImport, Warnings) {
    // Unsupported notations once per name, unpitched notes each time, an
    // empty score at the end.
    const std::string doc = one_part(
        "<note><grace/><pitch><step>C</step><octave>4</octave></pitch></note>"
        "<note><grace "
        "slash=\"yes\"/><unpitched><display-step>E</display-step></unpitched><duration>1</duration></note>"
        "<note><unpitched/><duration>1</duration></note><harmony><root><root-step>C</root-step></root></"
        "harmony>"
        "<note><rest/><duration>1</duration><notations><tuplet "
        "type=\"start\"/><ornaments><trill-mark/></ornaments>"
        "</notations></note><figured-bass><figure/></figured-bass>");
    const MusicXmlImport result = xml_imported(doc);
    // Warnings come in document order. The first grace note gives the first entry; the second one
    // adds none, so the two unpitched notes follow directly and `harmony` is at index 3.
    EXPECT_EQ(
        warning_codes(result.warnings),
        (std::vector<std::string>{"unsupported-notation", "unpitched-note-filtered",
                                  "unpitched-note-filtered", "unsupported-notation", "unsupported-notation",
                                  "unsupported-notation", "unsupported-notation"}));
    EXPECT_EQ(result.warnings[0].message, "MusicXML `grace` notation is not represented in Velmora");
    EXPECT_EQ(result.warnings[1].message, "MusicXML unpitched note was not imported into the vocal score");
    EXPECT_EQ(result.warnings[3].message, "MusicXML `harmony` notation is not represented in Velmora");
    // The grace note itself imports with a quarter's length.
    EXPECT_EQ(testing::note_lines(result.score), "0-480:60:0:~none:\n");

    const MusicXmlImport rests = xml_imported(one_part("<note><rest/><duration>1</duration></note>"));
    EXPECT_TRUE(rests.score.notes.empty());
    // ASSERT ends the test here if there is no warning, before warnings[0] would read from an
    // empty vector.
    ASSERT_EQ(rests.warnings.size(), 1u);
    EXPECT_EQ(rests.warnings[0], (IoWarning{"empty-score", "MusicXML contained no pitched notes"}));
}

TEST(MusicXmlImport, TimewiseDocuments) {
    // Here the parts are nested in the measure. The result has to match a partwise document: both
    // parts start at tick 0, and the second takes the next channel.
    const std::string doc = "<score-timewise><part-list/><measure number=\"1\"><part id=\"P1\">" +
                            pitched('C', 4, 480) + "</part><part id=\"P2\">" + pitched('E', 4, 480) +
                            "</part></measure></score-timewise>";
    EXPECT_TRUE(MusicXmlAdapter().probe(utf8(doc), FormatHint::auto_detect()).has_value());
    EXPECT_EQ(notes_of(doc), "0-480:60:0:~none:\n0-480:64:1:~none:\n");
}

// Placing notes in bulk gives what adding them one by one to the document
// gives: overlapping notes of one voice are pushed and cut the same way.
TEST(MusicXmlImport, OverlappingNotesArePlacedLikeTheScoreDoes) {
    // The fixed seed makes the 20 rounds repeatable, and the round number printed on failure
    // identifies the document.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        std::string body;
        score::ScoreDocument expected;
        // Follows the position the importer should have reached. Durations need no rescaling,
        // because one_part sets 480 divisions.
        std::uint32_t cursor = 0;
        for (int i = 0; i < 40; ++i) {
            // At least 1, so no note of zero length is generated. Lengths up to 900 against
            // backups up to 1499 make overlaps frequent.
            const std::uint32_t d = 1 + random() % 900;
            if (random() % 3 == 0) {
                const std::uint32_t back = random() % 1500;
                body += fmt::format("<backup><duration>{}</duration></backup>", back);
                // The comparison comes first because the subtraction is unsigned and would wrap: a
                // backup of 700 at position 500 must give 0.
                cursor = back > cursor ? 0 : cursor - back;
            }
            body += pitched('C', 4, d);
            // The notes name no voice and so share one key, the first of the document, which is
            // channel 0. C4 is MIDI key 60.
            expected.add_note_on_channel(cursor, cursor + d, 60, score::MidiChannel{0});
            // The cursor moves by the written length, even where the score pushes or cuts the note
            // it has just been given.
            cursor += d;
        }
        const MusicXmlImport result = xml_imported(one_part(body));
        EXPECT_EQ(testing::note_lines(result.score), testing::note_lines(expected)) << round;
        // Equal lines could still hide a different use of ids; comparing next_id makes sure that
        // both ways consumed the same number.
        EXPECT_EQ(result.score.next_id, expected.next_id);
    }
}

TEST(MusicXmlImport, Utf16AndByteOrderMarksImportLikeUtf8) {
    // The lyric holds a character of two UTF-8 bytes and one outside the basic plane, which UTF-16
    // can only write as a surrogate pair.
    const std::string doc =
        one_part(pitched('C', 4, 480, "<lyric><text>h\xC3\xA9 \xF0\x9F\x8E\xB5</text></lyric>"));
    const std::string expected = notes_of(doc);
    // The baseline is checked against a literal first. Otherwise all encodings could agree on the
    // same wrong text and the test would pass.
    ASSERT_EQ(expected, "0-480:60:0:h\xC3\xA9 \xF0\x9F\x8E\xB5:\n");
    // This is U+FEFF in UTF-8. Converted together with the document, it becomes the byte order
    // mark of each UTF-16 form, since a conversion that names its byte order adds none of its own.
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {"UTF-8 with a mark", utf8(bom + doc)},
        {"UTF-16LE", testing::iconv_to("UTF-16LE", doc)},
        {"UTF-16BE", testing::iconv_to("UTF-16BE", doc)},
        {"UTF-16LE with a mark", testing::iconv_to("UTF-16LE", bom + doc)},
        {"UTF-16BE with a mark", testing::iconv_to("UTF-16BE", bom + doc)},
    };
    for (const Case& c : cases) {
        auto result = import_musicxml(c.bytes);
        // The message after << is evaluated only when the assertion fails, so error() is not
        // called on a successful import.
        ASSERT_TRUE(result.has_value()) << c.name << ": " << result.error().message;
        EXPECT_EQ(testing::note_lines(result->score), expected) << c.name;
        // The probe has to recognise the root element in each encoding too, or a document that
        // imports would not be claimed.
        EXPECT_TRUE(MusicXmlAdapter().probe(c.bytes, FormatHint::music_xml()).has_value()) << c.name;
    }
}

TEST(MusicXmlText, DecodingRules) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        const char* name;
        Bytes bytes;
        std::string result; // the text, or "error: ..."
    };
    // Error offsets count from the start of the payload, mark included, so a rejected FF FE is
    // reported at byte 0. The lone low surrogate fails at byte 3 because the zero bytes before it
    // are valid UTF-8. The pair D83C DC00 is 0x10000 + 0x3C * 0x400 = U+1F000, which is F0 9F 80
    // 80 in UTF-8.
    const Case cases[] = {
        {"empty", {}, "error: empty MusicXML payload"},
        {"UTF-8", {'<', 'a', '/', '>'}, "<a/>"},
        {"UTF-8 mark skipped", {0xEF, 0xBB, 0xBF, '<', 'a', '/', '>'}, "<a/>"},
        {"invalid UTF-8",
         {'<', 'a', 0xC3, '>'},
         "error: MusicXML is not valid UTF-8 or UTF-16 (invalid UTF-8 sequence at byte 2)"},
        {"LE without mark", {'<', 0, 'a', 0}, "<a"},
        {"BE without mark", {0, '<', 0, 'a'}, "<a"},
        {"LE mark, odd last byte ignored", {0xFF, 0xFE, '<', 0, 'a', 0, 'x'}, "<a"},
        {"BE mark with a second U+FEFF dropped", {0xFE, 0xFF, 0xFE, 0xFF, 0, '<'}, "<"},
        {"surrogate pair", {0xFF, 0xFE, 0x3C, 0xD8, 0x00, 0xDC}, "\xF0\x9F\x80\x80"},
        {"unpaired surrogate falls back to UTF-8 and fails",
         {0xFF, 0xFE, '<', 0, 0x00, 0xD8},
         "error: MusicXML is not valid UTF-8 or UTF-16 (invalid UTF-8 sequence at byte 0)"},
        {"lone low surrogate without mark falls back to UTF-8",
         {'<', 0, 0x00, 0xDC},
         "error: MusicXML is not valid UTF-8 or UTF-16 (invalid UTF-8 sequence at byte 3)"},
        {"a mark on fewer than four bytes is not UTF-16",
         {0xFF, 0xFE, '<'},
         "error: MusicXML is not valid UTF-8 or UTF-16 (invalid UTF-8 sequence at byte 0)"},
    };
    for (const Case& c : cases) {
        auto text = decode_musicxml_text(c.bytes);
        // The prefix makes a failure comparable with the expected text in one column.
        EXPECT_EQ(text ? *text : "error: " + text.error(), c.result) << c.name;
    }
}

TEST(MusicXmlImport, AdapterFinishesWithBothSwitches) {
    // "~" is unrolled to "-" before slurs are inferred; notes without vocal
    // text are filtered; MIDI would allow neither.
    const std::string doc = one_part(pitched('C', 4, 480, "<lyric><text>la</text></lyric>") +
                                     pitched('D', 4, 480, "<lyric><text>~</text></lyric>") +
                                     pitched('E', 4, 480, "<lyric><text>?!</text></lyric>"));
    ImportOptions options;
    options.hint = FormatHint::music_xml();
    options.auto_slur = true;
    options.unroll_lyrics = true;
    options.filter_unvoiced = true;
    // The call goes through the adapter because the switches are applied there; import_musicxml
    // takes only the bytes.
    auto result = MusicXmlAdapter().import_score(utf8(doc), options);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    EXPECT_EQ(result->format_id, "musicxml");
    EXPECT_EQ(result->format_label, "MusicXML");
    // The order of the steps shows in the second note: its `~` has become `-`, and only then does
    // it count as a continuation of `la`, giving ( on the first note and ) on the second. The
    // third note, at 960, has punctuation only and is gone.
    EXPECT_EQ(testing::note_lines(result->score), "0-480:60:0:la:(\n480-960:62:0:-:)\n");
    EXPECT_EQ(result->warnings, (std::vector<IoWarning>{{"unvoiced-notes-filtered",
                                                         "Filtered 1 MusicXML note(s) without vocal text"}}));
}

TEST(MusicXmlImport, ProbeAnswers) {
    const MusicXmlAdapter adapter;
    // A document without a single note is enough here: the probe claims a format and does not
    // judge the music in it.
    const auto doc = utf8(one_part(""));
    EXPECT_EQ(adapter.id(), "musicxml");
    EXPECT_EQ(adapter.probe(doc, FormatHint::auto_detect()), (ProbeResult{"musicxml", "MusicXML", 95}));
    // A hint for another format wins over matching content. The plugin hint below is refused as
    // well, although it carries the same name as this adapter's id.
    EXPECT_EQ(adapter.probe(doc, FormatHint::midi()), std::nullopt);
    EXPECT_EQ(adapter.probe(doc, FormatHint::plugin("musicxml")), std::nullopt);
    EXPECT_EQ(adapter.probe(utf8("<html/>"), FormatHint::auto_detect()), std::nullopt);
    // An empty payload is declined with no result, while importing the same bytes gives an error.
    EXPECT_EQ(adapter.probe({}, FormatHint::auto_detect()), std::nullopt);
    // Only the words count: a text that mentions one is claimed.
    EXPECT_TRUE(adapter.probe(utf8("score-timewise"), FormatHint::music_xml()).has_value());
}

} // namespace
} // namespace editor::im_export
