/*
 * Builds small MusicXML documents as strings, and turns documents, scores and warnings into flat
 * text or bytes that a test can compare in one assertion. `measure` and `pitched` give the pieces
 * that `partwise` wraps into a document. Two helpers hand their text to an external program, iconv
 * or Python, on standard input; a non-zero exit is recorded as a non-fatal test failure, and
 * whatever the program printed is still returned.
 */
#include "editor/im_export/tests/musicxml_test_support.h"

#include "test_support/oracles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace editor::im_export::testing {

std::string partwise(const std::vector<std::string>& parts) {
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n<part-list>\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        doc += fmt::format("<score-part id=\"P{0}\"><part-name>Part {0}</part-name></score-part>\n", i + 1);
    }
    doc += "</part-list>\n";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        doc += fmt::format("<part id=\"P{}\">\n{}</part>\n", i + 1, parts[i]);
    }
    doc += "</score-partwise>\n";
    return doc;
}

std::string measure(int number, std::string_view body) {
    return fmt::format("<measure number=\"{}\">{}</measure>\n", number, body);
}

std::vector<std::string> numbered_measures(int n, std::string_view body) {
    std::vector<std::string> out;
    for (int i = 1; i <= n; ++i) {
        out.push_back(measure(i, fmt::format("{}<!-- {} -->", body, i)));
    }
    return out;
}

std::string pitched(char step, int octave, std::uint32_t duration, std::string_view extra) {
    return fmt::format(
        "<note><pitch><step>{}</step><octave>{}</octave></pitch><duration>{}</duration>{}</note>", step,
        octave, duration, extra);
}

std::vector<std::uint8_t> utf8(std::string_view text) {
    return {text.begin(), text.end()};
}

std::vector<std::uint8_t> iconv_to(std::string_view encoding, std::string_view text) {
    EXPECT_TRUE(test_support::require_tool("iconv"));
    const auto result = test_support::run({"iconv", "-f", "UTF-8", "-t", std::string(encoding)},
                                          test_support::RunOptions{std::string(text)});
    EXPECT_EQ(result.status, 0) << result.err;
    return {result.out.begin(), result.out.end()};
}

std::string elementtree_notes(std::string_view document) {
    // One clock `t` runs through the notes in document order and is not reset at a measure or
    // part; a note without a pitch only moves it on. C4 gives 0 + 0 + 12 * (4 + 1) = 60, a missing
    // `alter` counting as 0.
    static const char* const kScript = R"(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.stdin.buffer.read())
steps = {'C': 0, 'D': 2, 'E': 4, 'F': 5, 'G': 7, 'A': 9, 'B': 11}
t = 0
for note in root.iter('note'):
    d = int(note.findtext('duration'))
    pitch = note.find('pitch')
    if pitch is None:
        t += d
        continue
    midi = steps[pitch.findtext('step')] + int(pitch.findtext('alter') or 0) + 12 * (int(pitch.findtext('octave')) + 1)
    ties = ','.join(x.get('type') for x in note.iter('tied'))
    slurs = ','.join(x.get('type') for x in note.iter('slur'))
    lyric = note.findtext('lyric/text')
    print(f"{midi}:{t}:{t + d}:{ties}:{slurs}:{lyric if lyric is not None else ''}")
    t += d
)";
    const auto result =
        test_support::run_python(kScript, {}, test_support::RunOptions{std::string(document)});
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
}

std::string note_lines(const score::ScoreDocument& score) {
    std::string out;
    for (const score::Note& note : score.notes) {
        // A slur edge other than Start is written as `)`, so an end stays distinct from no slur.
        const char* slur = !note.slur ? "" : *note.slur == score::SlurEdge::Start ? "(" : ")";
        out += fmt::format("{}-{}:{}:{}:{}:{}\n", note.start_tick, note.end_tick, note.midi,
                           note.channel.value, note.lyric.value_or("~none"), slur);
    }
    return out;
}

std::vector<std::string> warning_codes(const std::vector<IoWarning>& warnings) {
    std::vector<std::string> out;
    for (const IoWarning& w : warnings) {
        out.push_back(w.code);
    }
    return out;
}

} // namespace editor::im_export::testing
