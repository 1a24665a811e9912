// MusicXML 3.1 partwise export, written from fixed line templates.

#include "editor/im_export/musicxml/musicxml_adapter.h"

#include "base/numeric.h"
#include "editor/surface/musicxml/xml_escape.h"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <iterator>

namespace editor::im_export {

namespace {

using surface::musicxml::xml_escape;

struct Spelling {
    char step;
    bool sharp;
};

// Indexed by the pitch class, midi % 12, and spelled with sharps only: 61 gives index 1, C sharp,
// and 70 gives index 10, so a B flat comes out as A sharp.
constexpr Spelling kSpellings[12] = {{'C', false}, {'C', true},  {'D', false}, {'D', true},
                                     {'E', false}, {'F', false}, {'F', true},  {'G', false},
                                     {'G', true},  {'A', false}, {'A', true},  {'B', false}};

// Tracks how full the current measure is and writes the tags between measures. For each piece the
// order is make_room, chunk, write the piece, then advance by the same ticks. A full measure is
// closed only when something more has to go in, so music that ends exactly on a barline leaves no
// empty measure behind it.
class MeasureWriter {
public:
    // Shares the string that the notes and rests are appended to, so the measure tags fall between
    // them in the right order. The string must outlive this object.
    MeasureWriter(std::string& out, std::uint64_t measure_length) : out_(out), length_(measure_length) {}

    // Opens the next measure first when the current one is full.
    void make_room() {
        if (fill_ >= length_) {
            out_ += "    </measure>\n";
            ++number_;
            fmt::format_to(std::back_inserter(out_), "    <measure number=\"{}\">\n", number_);
            fill_ = 0;
        }
    }

    // The ticks the next chunk may take: what remains of the measure, at
    // most `wanted`, at least 1.
    std::uint64_t chunk(std::uint64_t wanted) const {
        // Call make_room first: it leaves fill_ below length_, without which the unsigned
        // subtraction could wrap. The minimum of 1 keeps the caller's loops moving.
        return std::max<std::uint64_t>(std::min(length_ - fill_, wanted), 1);
    }

    void advance(std::uint64_t ticks) { fill_ += ticks; }

private:
    std::string& out_;
    std::uint64_t length_;
    std::uint64_t fill_ = 0;
    std::uint64_t number_ = 1;
};

void write_rest(std::string& out, std::uint64_t duration) {
    fmt::format_to(std::back_inserter(out),
                   "      <note>\n"
                   "        <rest/>\n"
                   "        <duration>{}</duration>\n"
                   "        <voice>1</voice>\n"
                   "        <type>quarter</type>\n"
                   "      </note>\n",
                   duration);
}

void write_piece(std::string& out, const score::Note& note, std::uint64_t duration, bool first, bool last) {
    const Spelling spelling = kSpellings[note.midi % 12];
    // Integer division puts middle C, 60, in octave 4; the lowest keys, 0 to 11, get octave -1.
    const int octave = note.midi / 12 - 1;
    out += "      <note>\n        <pitch>\n";
    fmt::format_to(std::back_inserter(out), "          <step>{}</step>\n", spelling.step);
    if (spelling.sharp) {
        out += "          <alter>1</alter>\n";
    }
    fmt::format_to(std::back_inserter(out),
                   "          <octave>{}</octave>\n"
                   "        </pitch>\n"
                   "        <duration>{}</duration>\n"
                   "        <voice>1</voice>\n"
                   "        <type>quarter</type>\n",
                   octave, duration);

    // A note split at barlines opens its slur on the first piece and closes it on the last, so the
    // slur spans all the tied pieces and is written once.
    const bool slur_start = first && note.slur == score::SlurEdge::Start;
    const bool slur_stop = last && note.slur == score::SlurEdge::Stop;
    // Lists everything the block can write, so that no empty element appears; a new notation has
    // to be added here as well. Of three tied pieces the middle one gets both stop and start,
    // while an unsplit note gets neither.
    if (!first || !last || slur_start || slur_stop || note.breath || note.accent || note.staccato) {
        out += "        <notations>\n";
        if (!first) {
            out += "        <tied type=\"stop\"/>\n";
        }
        if (!last) {
            out += "        <tied type=\"start\"/>\n";
        }
        if (slur_start) {
            out += "        <slur type=\"start\"/>\n";
        }
        if (slur_stop) {
            out += "        <slur type=\"stop\"/>\n";
        }
        if (note.breath) {
            out += "        <articulations><breath-mark/></articulations>\n";
        }
        if (note.accent) {
            out += "        <articulations><accent/></articulations>\n";
        }
        if (note.staccato) {
            out += "        <articulations><staccato/></articulations>\n";
        }
        out += "        </notations>\n";
    }

    // A lyric that is set wins over the phoneme override even when it is empty. The text goes on
    // the first piece only, so a held syllable is not repeated, and it is escaped because it may
    // hold characters that XML reserves.
    const std::optional<std::string>& text = note.lyric ? note.lyric : note.phoneme_override;
    if (first && text) {
        fmt::format_to(std::back_inserter(out),
                       "        <lyric number=\"1\">\n"
                       "          <syllabic>single</syllabic>\n"
                       "          <text>{}</text>\n"
                       "        </lyric>\n",
                       xml_escape(*text));
    }
    out += "      </note>\n";
}

} // namespace

// Writes the fixed opening, which leaves measure 1 open, then the sorted notes with rests before
// them, then the closing tags. A score without notes still gives one measure, with its attributes
// and tempo.
std::string score_to_musicxml(const score::ScoreDocument& score) {
    // The score's ticks per quarter note become the divisions, so tick counts go into the duration
    // elements unscaled. Zero is raised to 1 here and in the two values below, one of which is a
    // divisor.
    const std::uint32_t divisions = std::max<std::uint32_t>(score.ppq, 1);
    const std::uint32_t beats = std::max<std::uint32_t>(score.time_beats, 1);
    const std::uint32_t beat_type = std::max<std::uint32_t>(score.time_beat_type, 1);
    // Infinity and NaN become 1, and so does any finite tempo below 1.
    const double tempo = std::isfinite(score.tempo_bpm) ? std::max(score.tempo_bpm, 1.0) : 1.0;
    // Ticks in a measure: 4/4 at 480 gives 4 * 480 * 4 / 4 = 1920, and 6/8 gives 6 * 480 * 4 / 8 =
    // 1440. The products saturate instead of wrapping, and the lower bound of one quarter note
    // keeps the length above 0.
    const std::uint32_t measure_length = std::max<std::uint32_t>(
        base::saturating_mul<std::uint32_t>(base::saturating_mul(beats, divisions), 4) / beat_type,
        divisions);
    const std::string tempo_text = base::shortest_fixed_text(tempo);

    // Pointers are sorted rather than notes, so the score stays untouched and no note is copied.
    std::vector<const score::Note*> notes;
    notes.reserve(score.notes.size());
    for (const score::Note& note : score.notes) {
        notes.push_back(&note);
    }
    // The id settles ties between notes of equal start, channel and pitch, so the output does not
    // depend on their order in the score.
    std::stable_sort(notes.begin(), notes.end(), [](const score::Note* a, const score::Note* b) {
        return std::tie(a->start_tick, a->channel, a->midi, a->id) <
               std::tie(b->start_tick, b->channel, b->midi, b->id);
    });

    std::string out;
    out.reserve(1024 + notes.size() * 320);
    fmt::format_to(std::back_inserter(out),
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<!DOCTYPE score-partwise PUBLIC \"-//Recordare//DTD MusicXML 3.1 Partwise//EN\" "
                   "\"http://www.musicxml.org/dtds/partwise.dtd\">\n"
                   "<score-partwise version=\"3.1\">\n"
                   "  <work><work-title>{}</work-title></work>\n"
                   "  <part-list>\n"
                   "    <score-part id=\"P1\">\n"
                   "      <part-name>Voice</part-name>\n"
                   "    </score-part>\n"
                   "  </part-list>\n"
                   "  <part id=\"P1\">\n"
                   "    <measure number=\"1\">\n"
                   "      <attributes>\n"
                   "        <divisions>{}</divisions>\n"
                   "        <key><fifths>0</fifths></key>\n"
                   "        <time>\n"
                   "          <beats>{}</beats>\n"
                   "          <beat-type>{}</beat-type>\n"
                   "        </time>\n"
                   "        <clef><sign>G</sign><line>2</line></clef>\n"
                   "      </attributes>\n"
                   "      <direction placement=\"above\">\n"
                   "        <direction-type>\n"
                   "          <metronome>\n"
                   "            <beat-unit>quarter</beat-unit>\n"
                   "            <per-minute>{}</per-minute>\n"
                   "          </metronome>\n"
                   "        </direction-type>\n"
                   "        <sound tempo=\"{}\"/>\n"
                   "      </direction>\n",
                   xml_escape(score.name), divisions, beats, beat_type, tempo_text, tempo_text);

    // Starts at number 1 with nothing filled, matching the measure the opening text has just
    // begun.
    MeasureWriter measures(out, measure_length);
    std::uint64_t cursor = 0;
    for (const score::Note* note : notes) {
        // Rests are split at barlines too: with 1920 ticks to a measure, a gap of 3000 from the
        // start becomes rests of 1920 and 1080.
        while (note->start_tick > cursor) {
            measures.make_room();
            const std::uint64_t rest = measures.chunk(note->start_tick - cursor);
            write_rest(out, rest);
            measures.advance(rest);
            cursor += rest;
        }
        // The ends are compared before subtracting, so a note that ends before it starts cannot
        // give a huge length; it gets one tick, as does a note of zero length.
        std::uint64_t remaining = std::max<std::uint64_t>(
            note->end_tick > note->start_tick ? note->end_tick - note->start_tick : 0, 1);
        cursor = note->start_tick;
        bool first = true;
        // With 1920 ticks to a measure, a lone note from 1440 to 2400 follows a rest of 1440 and
        // is cut into 480 ticks that start a tie and 480 in measure 2 that stop it.
        while (remaining > 0) {
            measures.make_room();
            const std::uint64_t piece = measures.chunk(remaining);
            remaining -= piece;
            // The piece has already been subtracted, so nothing remaining marks it as the last
            // one.
            write_piece(out, *note, piece, first, remaining == 0);
            measures.advance(piece);
            cursor += piece;
            first = false;
        }
    }
    out += "    </measure>\n"
           "  </part>\n"
           "</score-partwise>\n";
    return out;
}

} // namespace editor::im_export
