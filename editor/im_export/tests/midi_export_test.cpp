/*
 * Pins the exact bytes that the MIDI adapter writes for small scores, then has two outside readers
 * decode an exported file. Expected files are put together from constant events and a computed
 * track header, and compared with what exported() returns. Several tests read at fixed offsets
 * instead: the header chunk takes bytes 0 to 13, the track header 14 to 21, the first tempo event
 * 22 to 28 and the meter event 29 to 36. Those offsets hold as long as the export writes a tempo
 * and a meter at tick 0 before anything else.
 */
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/tests/midi_test_support.h"

#include <gtest/gtest.h>

namespace editor::im_export {
namespace {

using testing::Bytes;
using testing::concat;
using testing::note;

// Format 0, one track, and a division of 0x01E0, which is 480 ticks a quarter.
const Bytes kHeader480 = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};
// The tempo is stored as microseconds per quarter: 0x07A120 is 500,000, which is 120 bpm.
const Bytes kTempo120 = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
// The denominator is stored as a power of two, so 4/4 is written as 4 and 2.
const Bytes kFourFour = {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8};
const Bytes kEnd = {0x00, 0xFF, 0x2F, 0x00};

// The chunk length is big-endian and counts the body alone, without the eight bytes of MTrk and
// the length itself.
Bytes track(const Bytes& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    return concat(
        {{'M', 'T', 'r', 'k', static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
          static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)},
         body});
}

Bytes exported(const score::ScoreDocument& score) {
    auto result = MidiAdapter().export_score(score, FormatHint::auto_detect());
    // EXPECT_TRUE does not leave the function on failure, so the check below has to return before
    // the result is dereferenced.
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
    if (!result) {
        return {};
    }
    EXPECT_EQ(result->format_id, "midi");
    EXPECT_EQ(result->format_label, "MIDI");
    EXPECT_TRUE(result->warnings.empty());
    return result->bytes;
}

score::ScoreDocument with_notes(std::vector<score::Note> notes) {
    score::ScoreDocument score;
    score.notes = std::move(notes);
    // This is a free id because the cases number their notes from 1 without gaps.
    score.next_id = score.notes.size() + 1;
    score.sort_notes();
    return score;
}

TEST(MidiExport, EmptyDocumentIsFortyOneBytes) {
    const Bytes bytes = exported(score::ScoreDocument{});
    // The sum is 14 bytes of header, 8 of track header, then 7 for the tempo, 8 for the meter and
    // 4 for the end of track.
    EXPECT_EQ(bytes, concat({kHeader480, track(concat({kTempo120, kFourFour, kEnd}))}));
    EXPECT_EQ(bytes.size(), 41u);
    EXPECT_EQ(bytes[21], 19); // the track length field
}

TEST(MidiExport, GoldenEventBytes) {
    struct Case {
        const char* name;
        std::vector<score::Note> notes;
        Bytes events; // between the meta events at tick 0 and the end of track
    };
    // Each event starts with its delta in groups of seven bits: 0x83 0x60 is 3 * 128 + 96 = 480,
    // and 0x81 0x70 is 240. A lyric follows the note on it belongs to with delta 0. In the running
    // status case the second note on is just 0x00, 64, 100, since it repeats the status 0x91.
    // There 0x81 occurs both as the first byte of a delta and as the note-off status of channel 1,
    // so the bytes must be read in order.
    const Case cases[] = {
        {"channel 3 with a lyric",
         {note(1, 0, 480, 60, 3, "la")},
         {0x00, 0x93, 60, 100, 0x00, 0xFF, 0x05, 0x02, 'l', 'a', 0x83, 0x60, 0x83, 60, 0}},
        {"back to back on one channel: off before on, running status",
         {note(1, 0, 480, 60, 0), note(2, 480, 960, 62, 0)},
         {0x00, 0x90, 60, 100, 0x83, 0x60, 0x80, 60, 0, 0x00, 0x90, 62, 100, 0x83, 0x60, 0x80, 62, 0}},
        {"running status across notes of one status",
         {note(1, 0, 480, 60, 1), note(2, 0, 480, 60, 2), note(3, 0, 240, 64, 1)},
         // channel order: ch1 (60, then 64 by pitch), then ch2; offs sort by tick
         {0x00, 0x91, 60, 100, 0x00, 64,   100, 0x00, 0x92, 60,   100, 0x81,
          0x70, 0x81, 64, 0,   0x81, 0x70, 60,  0,    0x00, 0x82, 60,  0}},
        {"empty lyric",
         {note(1, 0, 10, 60, 0, "")},
         {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x05, 0x00, 0x0A, 0x80, 60, 0}},
        {"meta between channel messages resets running status",
         {note(1, 0, 10, 60, 0, "a"), note(2, 0, 10, 61, 1), note(3, 5, 10, 62, 0)},
         {0x00, 0x90, 60,  100,  0x00, 0xFF, 0x05, 0x01, 'a', 0x00, 0x91, 61,   100, 0x05,
          0x90, 62,   100, 0x05, 0x80, 60,   0,    0x00, 62,  0,    0x00, 0x81, 61,  0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exported(with_notes(c.notes)),
                  concat({kHeader480, track(concat({kTempo120, kFourFour, c.events, kEnd}))}));
    }
}

TEST(MidiExport, TempoValuesAreHeldInRange) {
    struct Case {
        std::vector<score::TempoPoint> map;
        Bytes events;
    };
    // The field has three bytes, so values are held between 1 and 0xFFFFFF (16,777,215). At 3 bpm
    // a quarter lasts 20,000,000 microseconds and is cut to the maximum, while 1e300 bpm would
    // come to zero and is raised to 1. For 140 bpm the fraction is dropped.
    const Case cases[] = {
        {{{0, 3.0}}, {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}},
        {{{0, 1.0}}, {0x00, 0xFF, 0x51, 0x03, 0xFF, 0xFF, 0xFF}},
        {{{0, 1e300}}, {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x01}},
        {{{0, 140.0}}, {0x00, 0xFF, 0x51, 0x03, 0x06, 0x8A, 0x1B}}, // 428571.43 -> 428571
        // A map without a point at 0 gets 120 bpm in front; a bad point is dropped.
        {{{960, 60.0}, {480, -5.0}}, {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}},
    };
    for (const Case& c : cases) {
        score::ScoreDocument score;
        score.tempo_map = c.map;
        const Bytes bytes = exported(score);
        // The slice below runs up to byte 29, so a shorter result must end the test before the
        // iterators are formed.
        ASSERT_GE(bytes.size(), 29u);
        EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.begin() + 29), c.events);
    }
    score::ScoreDocument two;
    two.tempo_map = {{0, 120.0}, {960, 60.0}};
    // The second tempo event starts at byte 37. Its delta 0x87 0x40 is 7 * 128 + 64 = 960, and
    // 0x0F4240 is 1,000,000 microseconds, or 60 bpm.
    const Bytes bytes = exported(two);
    // tempo 0, meter 0, then tempo at delta 960
    EXPECT_EQ(Bytes(bytes.begin() + 37, bytes.begin() + 45),
              (Bytes{0x87, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}));
}

TEST(MidiExport, MeterAndDivision) {
    // A beat type that is no power of two is rounded up to the next one (3 to 4, 6 to 8), and the
    // power is held at 5, so 64 and 1024 are both written as 32. Zero gives power 0, the same as
    // 1.
    const std::pair<std::uint32_t, std::uint8_t> powers[] = {{8, 3}, {6, 3}, {64, 5}, {0, 0},   {1, 0},
                                                             {2, 1}, {3, 2}, {32, 5}, {1024, 5}};
    for (auto [beat_type, power] : powers) {
        score::ScoreDocument score;
        score.time_beat_type = beat_type;
        // A meter of zero beats is written as one beat, which is the 1 in the expected bytes.
        score.time_beats = 0;
        const Bytes bytes = exported(score);
        SCOPED_TRACE(beat_type);
        EXPECT_EQ(Bytes(bytes.begin() + 29, bytes.begin() + 37),
                  (Bytes{0x00, 0xFF, 0x58, 0x04, 1, power, 24, 8}));
    }
    score::ScoreDocument wide;
    wide.time_beats = 0x107; // only the low 8 bits are written
    EXPECT_EQ(exported(wide)[33], 0x07);
    // The division is held at 0x7FFF because a set top bit would mark it as SMPTE timing: 40000 is
    // 0x9C40 and would set that bit. Zero is written as it is.
    const std::pair<std::uint32_t, Bytes> divisions[] = {
        {480, {0x01, 0xE0}}, {40000, {0x7F, 0xFF}}, {0, {0, 0}}};
    for (const auto& [ppq, division] : divisions) {
        score::ScoreDocument score;
        score.ppq = ppq;
        const Bytes bytes = exported(score);
        EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.begin() + 14), division) << ppq;
    }
}

TEST(MidiExport, HintDoesNotChangeTheBytes) {
    const score::ScoreDocument score = with_notes({note(1, 0, 480, 60, 3, "la")});
    const MidiAdapter adapter;
    // Neither hint names MIDI, so this also shows that the adapter does not refuse a hint for
    // another format.
    EXPECT_EQ(adapter.export_score(score, FormatHint::music_xml())->bytes,
              adapter.export_score(score, FormatHint::plugin("x"))->bytes);
}

TEST(MidiExport, DeltaBeyondTwentyEightBitsFails) {
    // A silently truncated delta would move every later event.
    const score::ScoreDocument score = with_notes({note(1, 1u << 28, (1u << 28) + 1, 60, 0)});
    // A delta has at most four bytes of seven bits, so its largest value is 2^28 - 1. The meta
    // events sit at tick 0, which makes the note's start tick its whole delta.
    auto result = MidiAdapter().export_score(score, FormatHint::midi());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), IoError::failed("midi delta time exceeds 28 bits"));
    EXPECT_EQ(result.error().display(), "midi delta time exceeds 28 bits");
    // The limit itself still fits: the note on has a delta of 2^28 - 1 and the note off a delta of
    // 1.
    EXPECT_TRUE(
        MidiAdapter().export_score(with_notes({note(1, (1u << 28) - 1, 1u << 28, 60, 0)}), {}).has_value());
}

TEST(MidiExport, ReadBackByMidoAndMidicsv) {
    score::ScoreDocument score =
        with_notes({note(1, 0, 480, 60, 3, "la"), note(2, 480, 960, 62, 3, ""),
                    note(3, 240, 720, 67, 0, "h\xC3\xA9"), note(4, 960, 200000, 127, 15)});
    // 100 and 150 bpm are exactly 600,000 and 400,000 microseconds a quarter, so no rounding
    // enters the expected text.
    score.tempo_map = {{0, 100.0}, {480, 150.0}};
    score.time_beats = 6;
    score.time_beat_type = 8;
    const Bytes bytes = exported(score);
    // mido prints the delta before each event, so the last note off shows 200000 - 960 = 199040.
    // Tick 480 shows the order kept within one tick: tempo, note off, note on, then the lyric.
    // Lyrics are printed as hex bytes, and an empty one remains an event.
    EXPECT_EQ(testing::mido_events(bytes), "type 0 ticks 480 tracks 1\n"
                                           "0 tempo 600000\n"
                                           "0 time_signature 6 8 24 8\n"
                                           "0 note_on 3 60 100\n"
                                           "0 lyrics 6c61\n"
                                           "240 note_on 0 67 100\n"
                                           "0 lyrics 68c3a9\n"
                                           "240 tempo 400000\n"
                                           "0 note_off 3 60 0\n"
                                           "0 note_on 3 62 100\n"
                                           "0 lyrics \n"
                                           "240 note_off 0 67 0\n"
                                           "240 note_off 3 62 0\n"
                                           "0 note_on 15 127 100\n"
                                           "199040 note_off 15 127 0\n"
                                           "0 end_of_track\n");
    // midicsv prints absolute ticks for the same bytes, which checks the deltas a second way. It
    // shows the meter's denominator as the stored power, 3 for 8.
    EXPECT_EQ(testing::midicsv_events(bytes), "0, 0, Header, 0, 1, 480\n"
                                              "1, 0, Start_track\n"
                                              "1, 0, Tempo, 600000\n"
                                              "1, 0, Time_signature, 6, 3, 24, 8\n"
                                              "1, 0, Note_on_c, 3, 60, 100\n"
                                              "1, 0, Lyric_t, \"la\"\n"
                                              "1, 240, Note_on_c, 0, 67, 100\n"
                                              "1, 240, Lyric_t, \"h\xC3\xA9\"\n"
                                              "1, 480, Tempo, 400000\n"
                                              "1, 480, Note_off_c, 3, 60, 0\n"
                                              "1, 480, Note_on_c, 3, 62, 100\n"
                                              "1, 480, Lyric_t, \"\"\n"
                                              "1, 720, Note_off_c, 0, 67, 0\n"
                                              "1, 960, Note_off_c, 3, 62, 0\n"
                                              "1, 960, Note_on_c, 15, 127, 100\n"
                                              "1, 200000, Note_off_c, 15, 127, 0\n"
                                              "1, 200000, End_track\n"
                                              "0, 0, End_of_file\n");
}

} // namespace
} // namespace editor::im_export
