/*
 * Builds a large score in memory and a large MusicXML text out of nothing but the size arguments.
 * Each value is worked out from loop counters, so equal arguments give equal results. The import
 * tests pin digests of what these inputs import to, so a change to any formula or literal here
 * changes the pinned results as well.
 */
#include "editor/im_export/tests/long_scores.h"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

namespace editor::im_export::testing {

score::ScoreDocument long_midi_song(int count) {
    score::ScoreDocument score;
    std::vector<score::TempoPoint> tempo;
    const char* syllables[] = {"la", "li", "-", "l\xC3\xAA", "\xE3\x81\x82"};
    // Note 5, for example, is on channel 1 at step 1: it runs from tick 240 to 440, has pitch 48 +
    // 35 = 83 and the lyric "la".
    for (int i = 0; i < count; ++i) {
        const auto channel = static_cast<std::uint8_t>(i % 4);
        const auto step = static_cast<std::uint32_t>(i / 4);
        score::Note note;
        note.id = score::NoteId{static_cast<std::uint64_t>(i) + 1};
        note.start_tick = step * 240;
        // A length of 240 touches the next note of the channel, while 200 leaves a gap of 40
        // ticks.
        note.end_tick = step * 240 + (i % 3 == 0 ? 240 : 200);
        // Pitches stay within 48 to 83.
        note.midi = static_cast<std::uint8_t>(48 + (i * 7) % 36);
        note.channel = score::MidiChannel{channel};
        note.lyric = syllables[i % 5];
        score.notes.push_back(std::move(note));
        // 1024 is a multiple of 4, so a change falls on the first note of a step: note 1024 gives
        // 91 bpm at tick 61440.
        if (i % 1024 == 0) {
            tempo.push_back({step * 240, 90.0 + (i / 1024) % 60});
        }
    }
    // The notes hold the ids 1 to count, so the next free id is count + 1.
    score.next_id = static_cast<std::uint64_t>(count) + 1;
    score.sort_notes();
    score.replace_tempo_map(tempo);
    return score;
}

std::string repeated_musicxml_score(int parts, int measures) {
    const char* steps = "CDEFGAB";
    const char* syllables[] = {"la", "li", "lo", "l\xC3\xAA", "\xE3\x81\x82"};
    std::string doc =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"3.1\">\n<part-list>\n";
    for (int p = 1; p <= parts; ++p) {
        doc += fmt::format("  <score-part id=\"P{0}\"><part-name>Voice {0}</part-name></score-part>\n", p);
    }
    doc += "</part-list>\n";
    for (int p = 1; p <= parts; ++p) {
        doc += fmt::format("<part id=\"P{}\">\n", p);
        for (int m = 1; m <= measures; ++m) {
            doc += fmt::format("  <measure number=\"{}\">\n", m);
            if (m == 1) {
                doc +=
                    "    <attributes><divisions>480</divisions><time><beats>4</beats><beat-type>4</beat-type>"
                    "</time></attributes>\n    <direction><sound tempo=\"120\"/></direction>\n";
            }
            // Measures 1 to 4 of every eight are played twice, so 5,000 written measures give
            // 7,500 played ones.
            if (m % 8 == 1) {
                doc += "    <barline location=\"left\"><repeat direction=\"forward\"/></barline>\n";
            }
            for (int n = 0; n < 4; ++n) {
                // Adding p shifts the pattern, so the parts differ. Part 1 starts at i = 5, which
                // is A in octave 5 with "la".
                const int i = m * 4 + n + p;
                doc += fmt::format(
                    "    <note>\n      <pitch><step>{}</step><octave>{}</octave></pitch>\n"
                    "      <duration>480</duration>\n      <voice>1</voice>\n      <type>quarter</type>\n"
                    "      <lyric number=\"1\"><syllabic>single</syllabic><text>{}</text></lyric>\n"
                    "    </note>\n",
                    steps[i % 7], 3 + i % 3, syllables[i % 5]);
            }
            if (m % 8 == 4) {
                doc += "    <barline location=\"right\"><repeat direction=\"backward\"/></barline>\n";
            }
            doc += "  </measure>\n";
        }
        doc += "</part>\n";
    }
    return doc + "</score-partwise>\n";
}

} // namespace editor::im_export::testing
