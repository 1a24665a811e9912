// MusicXML export: the exact text of the line templates, measures split with
// ties, and readers we did not write (xmllint, LilyPond's musicxml2ly,
// Python's ElementTree) reading the result.

#include "editor/im_export/musicxml/musicxml_adapter.h"
#include "editor/im_export/tests/midi_test_support.h"
#include "editor/im_export/tests/musicxml_test_support.h"

#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace editor::im_export {
namespace {

using testing::note;

// Sorts the notes, so an index into `score.notes` afterwards follows the sorted order and not the
// order of the argument. `next_id` is one past the number of notes, which leaves it unused as long
// as callers number their notes from 1 without gaps, as the tests here do.
score::ScoreDocument score_with(std::vector<score::Note> notes) {
    score::ScoreDocument score;
    score.notes = std::move(notes);
    score.next_id = score.notes.size() + 1;
    score.sort_notes();
    return score;
}

// Passes xmllint without the network (the DOCTYPE's DTD is never fetched).
void expect_well_formed(const std::string& text) {
    // A failed ASSERT returns from this helper only; the calling test goes on. xmllint runs
    // without --valid, so this checks that the text parses, not that it follows the DTD.
    ASSERT_TRUE(test_support::require_tool("xmllint"));
    test_support::TempDir dir;
    test_support::write_file(dir / "export.musicxml", text);
    const auto lint =
        test_support::run({"xmllint", "--noout", "--nonet", (dir / "export.musicxml").string()});
    EXPECT_EQ(lint.status, 0) << lint.err;
}

const char* const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
                          "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
                          "<score-partwise version=\"3.1\">\n";

// With 480 ticks per quarter a 4/4 measure is 1920 ticks. The first note, 480 to 2400, is
// therefore cut at 1920 into 1440 tied to 480, with a rest of 480 before it. The gap from 2400 to
// 2880 is another rest. The last note ends at 3360, and the expected text has no rest for the 480
// ticks left in measure 2.
TEST(MusicXmlExport, GoldenText) {
    score::ScoreDocument score = score_with({
        note(1, 480, 2400, 61, 0, "R&B <3"),
        note(2, 2880, 3360, 64, 2),
    });
    // The title covers the escaping of & and of double quotes, the first note's lyric that of &
    // and <.
    score.name = "Tom & \"Jerry\"";
    score.tempo_bpm = 92.5;
    // The two notes start at different ticks, so sorting has kept them in the order written above.
    // The slur starts on the first piece of the split note, and so does the lyric; the tied second
    // piece repeats neither.
    score.notes[0].slur = score::SlurEdge::Start;
    score.notes[1].slur = score::SlurEdge::Stop;
    // The expected order is breath, accent, staccato, each in its own `articulations` element, and
    // does not follow the order of these assignments.
    score.notes[1].staccato = true;
    score.notes[1].accent = true;
    score.notes[1].breath = true;

    // Compared byte for byte, so indentation counts, including the children of `notations` that
    // stand level with it. The written type is quarter for every duration; only `duration` carries
    // the real length. A natural such as E has no `alter` line.
    const std::string expected = std::string(kHead) +
                                 "  <work><work-title>Tom &amp; &quot;Jerry&quot;</work-title></work>\n"
                                 "  <part-list>\n"
                                 "    <score-part id=\"P1\">\n"
                                 "      <part-name>Voice</part-name>\n"
                                 "    </score-part>\n"
                                 "  </part-list>\n"
                                 "  <part id=\"P1\">\n"
                                 "    <measure number=\"1\">\n"
                                 "      <attributes>\n"
                                 "        <divisions>480</divisions>\n"
                                 "        <key><fifths>0</fifths></key>\n"
                                 "        <time>\n"
                                 "          <beats>4</beats>\n"
                                 "          <beat-type>4</beat-type>\n"
                                 "        </time>\n"
                                 "        <clef><sign>G</sign><line>2</line></clef>\n"
                                 "      </attributes>\n"
                                 "      <direction placement=\"above\">\n"
                                 "        <direction-type>\n"
                                 "          <metronome>\n"
                                 "            <beat-unit>quarter</beat-unit>\n"
                                 "            <per-minute>92.5</per-minute>\n"
                                 "          </metronome>\n"
                                 "        </direction-type>\n"
                                 "        <sound tempo=\"92.5\"/>\n"
                                 "      </direction>\n"
                                 "      <note>\n"
                                 "        <rest/>\n"
                                 "        <duration>480</duration>\n"
                                 "        <voice>1</voice>\n"
                                 "        <type>quarter</type>\n"
                                 "      </note>\n"
                                 "      <note>\n"
                                 "        <pitch>\n"
                                 "          <step>C</step>\n"
                                 "          <alter>1</alter>\n"
                                 "          <octave>4</octave>\n"
                                 "        </pitch>\n"
                                 "        <duration>1440</duration>\n"
                                 "        <voice>1</voice>\n"
                                 "        <type>quarter</type>\n"
                                 "        <notations>\n"
                                 "        <tied type=\"start\"/>\n"
                                 "        <slur type=\"start\"/>\n"
                                 "        </notations>\n"
                                 "        <lyric number=\"1\">\n"
                                 "          <syllabic>single</syllabic>\n"
                                 "          <text>R&amp;B &lt;3</text>\n"
                                 "        </lyric>\n"
                                 "      </note>\n"
                                 "    </measure>\n"
                                 "    <measure number=\"2\">\n"
                                 "      <note>\n"
                                 "        <pitch>\n"
                                 "          <step>C</step>\n"
                                 "          <alter>1</alter>\n"
                                 "          <octave>4</octave>\n"
                                 "        </pitch>\n"
                                 "        <duration>480</duration>\n"
                                 "        <voice>1</voice>\n"
                                 "        <type>quarter</type>\n"
                                 "        <notations>\n"
                                 "        <tied type=\"stop\"/>\n"
                                 "        </notations>\n"
                                 "      </note>\n"
                                 "      <note>\n"
                                 "        <rest/>\n"
                                 "        <duration>480</duration>\n"
                                 "        <voice>1</voice>\n"
                                 "        <type>quarter</type>\n"
                                 "      </note>\n"
                                 "      <note>\n"
                                 "        <pitch>\n"
                                 "          <step>E</step>\n"
                                 "          <octave>4</octave>\n"
                                 "        </pitch>\n"
                                 "        <duration>480</duration>\n"
                                 "        <voice>1</voice>\n"
                                 "        <type>quarter</type>\n"
                                 "        <notations>\n"
                                 "        <slur type=\"stop\"/>\n"
                                 "        <articulations><breath-mark/></articulations>\n"
                                 "        <articulations><accent/></articulations>\n"
                                 "        <articulations><staccato/></articulations>\n"
                                 "        </notations>\n"
                                 "      </note>\n"
                                 "    </measure>\n"
                                 "  </part>\n"
                                 "</score-partwise>\n";
    // The hint passed in is MIDI, yet the result must carry the MusicXML id and label.
    auto result = MusicXmlAdapter().export_score(score, FormatHint::midi());
    // Fatal, because the lines below dereference the result.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->format_id, "musicxml");
    EXPECT_EQ(result->format_label, "MusicXML");
    EXPECT_TRUE(result->warnings.empty());
    const std::string text(result->bytes.begin(), result->bytes.end());
    EXPECT_EQ(text, expected);
    expect_well_formed(text);
}

// The lines between the direction block and the end of the part, without
// their indentation, joined by spaces, for the layout cases below.
std::string body_of(const score::ScoreDocument& score) {
    // What is left starts after the attributes and the tempo direction, so the bodies expected
    // below begin with the first note or rest and never show the start tag of measure 1.
    const std::string text = score_to_musicxml(score);
    // The search string is 13 characters with its newline, so `begin` is the start of the next
    // line. `</direction-type>` does not match, because the > must follow the word directly.
    const std::size_t begin = text.find("</direction>\n") + 13;
    // The closing > keeps `</part-list>` from matching. The match includes the two spaces of
    // indentation, so `end` is the start of a line and `pos` lands exactly on it when the loop
    // finishes.
    const std::size_t end = text.find("  </part>");
    std::string out;
    std::size_t pos = begin;
    while (pos < end) {
        const std::size_t eol = text.find('\n', pos);
        std::size_t first = text.find_first_not_of(' ', pos);
        // Drops the leading spaces and the newline and puts one space between lines: an indented
        // `<note>` line followed by an indented `<rest/>` line becomes "<note> <rest/>".
        out += (out.empty() ? "" : " ") + text.substr(first, eol - first);
        pos = eol + 1;
    }
    return out;
}

TEST(MusicXmlExport, LayoutCases) {
    // The edit runs after sorting, so `s.notes[0]` inside it is the earliest note.
    auto with = [](std::vector<score::Note> notes, auto&& edit) {
        score::ScoreDocument score = score_with(std::move(notes));
        edit(score);
        return score;
    };
    const std::string rest480 =
        "<note> <rest/> <duration>480</duration> <voice>1</voice> <type>quarter</type> </note>";
    // `marks` goes straight before `</note>`, so a non-empty value has to end with a space; an
    // empty one leaves the single space already in the format.
    auto c4 = [](int duration, std::string_view marks = "") {
        return fmt::format(
            "<note> <pitch> <step>C</step> <octave>4</octave> </pitch> <duration>{}</duration> "
            "<voice>1</voice> <type>quarter</type> {}</note>",
            duration, marks);
    };
    // One score and the text body_of must give for it; the name is printed when they differ.
    struct Case {
        const char* name;
        score::ScoreDocument score;
        std::string body;
    };
    // A measure lasts beats * 4 * 480 / beat type ticks: 6/8 gives 1440, so a note of 1500 splits
    // into 1440 and 60. 1/16 would give 120 but is raised to 480, so 600 splits into 480 and 120.
    // The octave is the MIDI number divided by 12, less 1: 60 gives 4 and 0 gives -1. A note from
    // 5 to 5 is written as a rest of 5 and a note of 1. With no notes, only the end tag of measure
    // 1 remains.
    const Case cases[] = {
        {"no notes: one measure with only the attributes", score_with({}), "</measure>"},
        {"4/4: 2400 ticks are 1920 tied to 480", score_with({note(1, 0, 2400, 60, 0)}),
         c4(1920, "<notations> <tied type=\"start\"/> </notations> ") +
             " </measure> <measure number=\"2\"> " +
             c4(480, "<notations> <tied type=\"stop\"/> </notations> ") + " </measure>"},
        {"6/8: measures of 1440",
         with({note(1, 0, 1500, 60, 0)}, [](auto& s) { s.time_beats = 6, s.time_beat_type = 8; }),
         c4(1440, "<notations> <tied type=\"start\"/> </notations> ") +
             " </measure> <measure number=\"2\"> " +
             c4(60, "<notations> <tied type=\"stop\"/> </notations> ") + " </measure>"},
        {"1/16: measures raised to one quarter",
         with({note(1, 0, 600, 60, 0)}, [](auto& s) { s.time_beats = 1, s.time_beat_type = 16; }),
         c4(480, "<notations> <tied type=\"start\"/> </notations> ") + " </measure> <measure number=\"2\"> " +
             c4(120, "<notations> <tied type=\"stop\"/> </notations> ") + " </measure>"},
        {"a gap becomes rests", score_with({note(1, 0, 480, 60, 0), note(2, 960, 1440, 60, 0)}),
         c4(480) + " " + rest480 + " " + c4(480) + " </measure>"},
        {"a long gap is split at the barline", score_with({note(1, 2400, 2880, 60, 0)}),
         "<note> <rest/> <duration>1920</duration> <voice>1</voice> <type>quarter</type> </note> </measure> "
         "<measure number=\"2\"> " +
             rest480 + " " + c4(480) + " </measure>"},
        {"notes of two channels at one tick, one after the other",
         score_with({note(1, 0, 480, 64, 1), note(2, 0, 480, 60, 0)}),
         c4(480) + " <note> <pitch> <step>E</step> <octave>4</octave> </pitch> <duration>480</duration> "
                   "<voice>1</voice> <type>quarter</type> </note> </measure>"},
        {"an end not after the start is one tick", score_with({note(1, 5, 5, 60, 0)}),
         "<note> <rest/> <duration>5</duration> <voice>1</voice> <type>quarter</type> </note> " + c4(1) +
             " </measure>"},
        {"MIDI 0 is C in octave -1", score_with({note(1, 0, 480, 0, 0)}),
         "<note> <pitch> <step>C</step> <octave>-1</octave> </pitch> <duration>480</duration> "
         "<voice>1</voice> "
         "<type>quarter</type> </note> </measure>"},
        {"a phoneme override stands in for a missing lyric",
         with({note(1, 0, 480, 60, 0)}, [](auto& s) { s.notes[0].phoneme_override = "a & i"; }),
         c4(480, "<lyric number=\"1\"> <syllabic>single</syllabic> <text>a &amp; i</text> </lyric> ") +
             " </measure>"},
        {"slur start on the first piece, stop on the last",
         with({note(1, 0, 2400, 60, 0), note(2, 2400, 4320, 60, 0)},
              [](auto& s) {
                  // Barlines fall at 1920 and 3840, so the first note becomes 1920 + 480 and the
                  // second, 2400 to 4320, becomes 1440 + 480. The pieces between the two slur ends
                  // carry ties alone.
                  s.notes[0].slur = score::SlurEdge::Start, s.notes[1].slur = score::SlurEdge::Stop;
              }),
         c4(1920, "<notations> <tied type=\"start\"/> <slur type=\"start\"/> </notations> ") +
             " </measure> <measure number=\"2\"> " +
             c4(480, "<notations> <tied type=\"stop\"/> </notations> ") + " " +
             c4(1440, "<notations> <tied type=\"start\"/> </notations> ") +
             " </measure> <measure number=\"3\"> " +
             c4(480, "<notations> <tied type=\"stop\"/> <slur type=\"stop\"/> </notations> ") +
             " </measure>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(body_of(c.score), c.body) << c.name;
        // body_of cuts off the head and the tail, so the whole document is parsed as well.
        expect_well_formed(score_to_musicxml(c.score));
    }
}

TEST(MusicXmlExport, SafeValues) {
    // Built directly and without notes, so that zeros reach the measure arithmetic, where ppq and
    // the beat type could otherwise end up as divisors or give empty measures. Each zero must be
    // written as 1, and the tempo in both places that state it.
    score::ScoreDocument score;
    score.ppq = 0;
    score.tempo_bpm = 0;
    score.time_beats = 0;
    score.time_beat_type = 0;
    std::string text = score_to_musicxml(score);
    // The leading :: is needed: inside this namespace plain `testing` finds
    // editor::im_export::testing, not gmock's.
    EXPECT_THAT(text, ::testing::HasSubstr("<divisions>1</divisions>"));
    EXPECT_THAT(text, ::testing::HasSubstr("<beats>1</beats>"));
    EXPECT_THAT(text, ::testing::HasSubstr("<beat-type>1</beat-type>"));
    EXPECT_THAT(text, ::testing::HasSubstr("<per-minute>1</per-minute>"));
    EXPECT_THAT(text, ::testing::HasSubstr("<sound tempo=\"1\"/>"));
    // A whole tempo has no decimal point, and a fraction keeps all the digits needed to read back
    // the same double. 0.1 is raised to 1. NaN is listed separately because every ordering
    // comparison with it is false, so a lower bound can let it through depending on how it is
    // written.
    for (const auto& [bpm, written] :
         {std::pair{120.0, "120"}, std::pair{92.5, "92.5"}, std::pair{std::nan(""), "1"}, std::pair{0.1, "1"},
          std::pair{133.33333333333334, "133.33333333333334"}}) {
        score.tempo_bpm = bpm;
        EXPECT_THAT(score_to_musicxml(score),
                    ::testing::HasSubstr(fmt::format("<per-minute>{}</per-minute>", written)))
            << bpm;
    }
}

// A score with splits, rests, sharps, slurs and escaped lyrics as readers we
// did not write see it.
score::ScoreDocument oracle_score() {
    // The second note crosses the barline at 1920, the gap from 2400 to 2880 needs a rest, and the
    // third note is on another channel. The last note ends at 3840, exactly the end of measure 2.
    // The accented letters are spelled as UTF-8 bytes; a hex escape takes in every hex digit that
    // follows, and the j after \xA9 ends it.
    std::vector<score::Note> notes = {
        note(1, 0, 480, 60, 0, "Do"),
        note(2, 480, 2400, 61, 0, "R&B"),
        note(3, 2880, 3360, 70, 1, "<ti>"),
        note(4, 3360, 3840, 72, 0, "d\xC3\xA9j\xC3\xA0"),
    };
    // Set before the vector is moved into the score. The notes are listed by start tick, so these
    // indices mean the same notes after sorting. The slur runs over the note of the other channel.
    notes[1].slur = score::SlurEdge::Start;
    notes[3].slur = score::SlurEdge::Stop;
    score::ScoreDocument score = score_with(std::move(notes));
    score.name = "Oracle & Co";
    return score;
}

TEST(MusicXmlExport, ElementTreeReadsTheSameNotes) {
    const std::string text = score_to_musicxml(oracle_score());
    // Each line is pitch, start, end, tie, slur and lyric, with an empty field where there is
    // none. Rests get no line but still move the time on, which is why pitch 70 starts at 2880.
    // The lyrics must come back unescaped.
    EXPECT_EQ(testing::elementtree_notes(text), "60:0:480:::Do\n"
                                                "61:480:1920:start:start:R&B\n"
                                                "61:1920:2400:stop::\n"
                                                "70:2880:3360:::<ti>\n"
                                                "72:3360:3840::stop:d\xC3\xA9j\xC3\xA0\n");
}

TEST(MusicXmlExport, LilyPondConvertsTheExport) {
    ASSERT_TRUE(test_support::require_tool("musicxml2ly"));
    test_support::TempDir dir;
    test_support::write_file(dir / "song.musicxml", score_to_musicxml(oracle_score()));
    const auto result = test_support::run(
        {"musicxml2ly", "--no-beaming", "-o", (dir / "song.ly").string(), (dir / "song.musicxml").string()});
    // Fatal, because the output file is read next.
    ASSERT_EQ(result.status, 0) << result.err;
    // `cis4*3` is the piece of 1440 ticks: a written quarter stretched to three times its length.
    // The parenthesis opens the slur, ~ is the tie, and `% 2` is a LilyPond comment after the
    // barline.
    const std::string ly = test_support::read_file(dir / "song.ly");
    // The notes with their tie and slur, the rests and the lyrics, as
    // LilyPond writes them in relative pitch.
    EXPECT_THAT(ly, ::testing::HasSubstr("\\tempo 4=120 c4 cis4*3 ( ~ | % 2\n    cis4 r4 ais'4 c4 ) }"));
    // The skip falls between "R&B" and "<ti>", where the tied piece has no lyric.
    EXPECT_THAT(ly, ::testing::HasSubstr("Do\n    \"R&B\" \\skip1 \"<ti>\" \"d\xC3\xA9j\xC3\xA0\""));
    EXPECT_THAT(ly, ::testing::HasSubstr("title =  \"Oracle & Co\""));
    EXPECT_THAT(ly, ::testing::HasSubstr("\\time 4/4"));
}

TEST(MusicXmlExport, ExportThenImportKeepsNotesAndLyrics) {
    score::ScoreDocument score = oracle_score();
    // The import puts one line of notes on one channel: leave out the note
    // of the second channel.
    std::erase_if(score.notes, [](const score::Note& n) { return n.channel.value == 1; });
    for (score::Note& n : score.notes) {
        n.channel = score::MidiChannel{0};
    }
    const std::string text = score_to_musicxml(score);
    auto back = import_musicxml(testing::utf8(text));
    // Fatal, because `back` is dereferenced below; the error message is read only on failure.
    ASSERT_TRUE(back.has_value()) << back.error().message;
    // Slurs come back; a note split at a barline comes back as its pieces
    // (the import reads `tie` elements, the export writes `tied` notations).
    EXPECT_EQ(testing::note_lines(back->score), "0-480:60:0:Do:\n480-1920:61:0:R&B:(\n1920-2400:61:0:~none:\n"
                                                "3360-3840:72:0:d\xC3\xA9j\xC3\xA0:)\n");
    // The title is escaped in the file and must come back as plain text. oracle_score sets no
    // tempo, so the single point at tick 0 holds the score's default of 120.
    EXPECT_EQ(back->score.name, "Oracle & Co");
    EXPECT_EQ(back->score.tempo_map, (std::vector<score::TempoPoint>{{0, 120.0}}));
}

} // namespace
} // namespace editor::im_export
