/*
 * Checks how MIDI files turn into scores: pairing and placing notes, reading tempo, meter and
 * name, matching lyrics to notes, closing small gaps and adding slurs. Most tests hand Python
 * lines to mido, which writes the file, then import its bytes and compare the score with a short
 * text made by describe_notes or describe_tempo. Others build the bytes by hand, write them with
 * the smf types, or take them from abc2midi or the exporter. The expected texts show the result
 * after all steps, so a change to placement or snapping can alter tests that are about something
 * else.
 */
#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/midi/smf.h"
#include "editor/im_export/tests/midi_test_support.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

namespace editor::im_export {
namespace {

using testing::Bytes;
using testing::concat;
using testing::mido_file;

// "channel start-end pitch lyric" per note in note order; "_" for no lyric,
// then "(" or ")" for a slur mark.
std::string describe_notes(const score::ScoreDocument& score) {
    std::string out;
    for (const score::Note& n : score.notes) {
        out += fmt::format("{} {}-{} {} {}{}\n", n.channel.value, n.start_tick, n.end_tick, n.midi,
                           n.lyric ? *n.lyric : "_",
                           !n.slur                             ? ""
                           : *n.slur == score::SlurEdge::Start ? " ("
                                                               : " )");
    }
    return out;
}

std::string describe_tempo(const score::ScoreDocument& score) {
    std::string out;
    for (const score::TempoPoint& p : score.tempo_map) {
        // Each point is followed by a space, so the expected texts end with one. A whole number of
        // bpm prints without a decimal point.
        out += fmt::format("{}@{} ", p.bpm, p.tick);
    }
    return out;
}

// On failure the test is marked as failed but goes on with an empty score, so callers must check
// the number of notes before they index into them.
score::ScoreDocument imported(const Bytes& bytes, bool auto_slur = false) {
    auto score = import_midi_with_auto_slur(bytes, auto_slur);
    EXPECT_TRUE(score.has_value()) << (score ? "" : score.error());
    return score ? *score : score::ScoreDocument{};
}

// A format-0 file of one track made by mido from message lines.
Bytes one_track(std::string_view messages, int ticks = 480) {
    // The messages are pasted into a Python list, so they must be comma-separated expressions. The
    // time of each is a delta from the message before it.
    return mido_file(
        fmt::format("mid = MidiFile(type=0, ticks_per_beat={})\nt = MidiTrack()\nmid.tracks.append(t)\n"
                    "for m in [{}]:\n    t.append(m)\n",
                    ticks, messages));
}

TEST(MidiImport, NotesFromPairsOfEvents) {
    struct Case {
        const char* name;
        const char* messages;
        const char* notes;
    };
    // A channel holds one voice, and notes are placed in the order in which their note offs
    // arrive. In the first chord, 64 closes at 240 and takes 0 to 240; 60 closes at 480 and is
    // left with 240 to 480. In the second, 60 closes first and fills 0 to 480, so nothing is left
    // for 64 and it disappears.
    const Case cases[] = {
        {"a repeated note on forgets the earlier one",
         "Message('note_on', note=60, velocity=90, time=0), Message('note_on', note=60, velocity=90, "
         "time=100),"
         "Message('note_off', note=60, time=100)",
         "0 100-200 60 _\n"},
        {"velocity 0 is a note off, written with running status",
         "Message('note_on', note=60, velocity=90, time=0), Message('note_on', note=60, velocity=0, "
         "time=240),"
         "Message('note_on', note=62, velocity=90, time=0), Message('note_on', note=62, velocity=0, "
         "time=240)",
         "0 0-240 60 _\n0 240-480 62 _\n"},
        {"on and off at one tick, a note never switched off and an unpaired off make nothing",
         "Message('note_on', note=60, velocity=90, time=0), Message('note_off', note=60, time=0),"
         "Message('note_off', note=61, time=10), Message('note_on', note=62, velocity=90, time=10)",
         ""},
        {"a chord on one channel: the note completed first keeps its time",
         "Message('note_on', note=60, velocity=90, time=0), Message('note_on', note=64, velocity=90, time=0),"
         "Message('note_off', note=64, time=240), Message('note_off', note=60, time=240)",
         "0 0-240 64 _\n0 240-480 60 _\n"},
        {"a chord note with no room left is left out",
         "Message('note_on', note=60, velocity=90, time=0), Message('note_on', note=64, velocity=90, time=0),"
         "Message('note_off', note=60, time=480), Message('note_off', note=64, time=0)",
         "0 0-480 60 _\n"},
        {"channel 9 and channel 15 keep their numbers; other messages are ignored",
         "Message('program_change', channel=9, program=5, time=0), Message('control_change', channel=9, "
         "control=7, "
         "value=100, time=0), Message('sysex', data=[1, 2, 3], time=0),"
         "Message('note_on', channel=9, note=36, velocity=90, time=0),"
         "Message('note_on', channel=15, note=127, velocity=90, time=0),"
         "Message('pitchwheel', channel=9, pitch=100, time=5), Message('note_off', channel=9, note=36, "
         "time=475),"
         "Message('note_off', channel=15, note=127, time=0)",
         "9 0-480 36 _\n15 0-480 127 _\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe_notes(imported(one_track(c.messages))), c.notes);
    }
}

TEST(MidiImport, NotesOutOfTimeOrderArePlacedLikeTheScoreDoes) {
    // Three tracks on two channels, each starting back before the notes of
    // the one before it, with long notes that hold over shorter ones: notes
    // reach the placement far from time order and mostly overlap. Ticks are
    // multiples of 20 at 480 a quarter, so that no snapping moves a placed
    // note and the placement alone decides the result.
    struct Planned {
        std::uint32_t start;
        std::uint32_t end;
        std::uint8_t key;
        std::uint8_t channel;
    };
    std::vector<std::vector<Planned>> tracks(3);
    // The fixed seed makes each run use the same notes. The arithmetic is unsigned, so its
    // overflow wraps in a defined way.
    std::uint32_t seed = 7;
    const auto next = [&](std::uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    for (std::vector<Planned>& notes : tracks) {
        // The keys 40 to 99 each occur once in a track, so no note on replaces an earlier one of
        // the same key there and each pair of events gives one planned note.
        for (std::uint8_t k = 0; k < 60; ++k) {
            const std::uint32_t start = 20 * next(400);
            // Starts lie between 0 and 7980. Every seventh note may last up to 1200 ticks and the
            // others up to 120, which makes the long ones overlap many short ones. The channel is
            // 0 or 3. Values in braces are evaluated from left to right, so the draws from next()
            // come in a fixed order.
            notes.push_back({start, start + 20 * (1 + next(k % 7 == 0 ? 60 : 6)),
                             static_cast<std::uint8_t>(40 + k), static_cast<std::uint8_t>(next(2) * 3)});
        }
    }
    std::vector<smf::Track> file_tracks;
    score::ScoreDocument expected;
    for (const std::vector<Planned>& notes : tracks) {
        struct Edge {
            std::uint32_t tick;
            bool on;
            // This points into notes, which must not change while the edges are in use.
            const Planned* note;
        };
        std::vector<Edge> edges;
        for (const Planned& n : notes) {
            edges.push_back({n.start, true, &n});
            edges.push_back({n.end, false, &n});
        }
        // False sorts before true, so at one tick the note offs come before the note ons. The key
        // settles what is still equal; since keys are unique in a track, no two edges compare
        // equal and the order does not depend on std::sort being unstable.
        std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) {
            return std::tuple(a.tick, a.on, a.note->key) < std::tuple(b.tick, b.on, b.note->key);
        });
        smf::Track& track = file_tracks.emplace_back();
        std::uint32_t tick = 0;
        for (const Edge& e : edges) {
            // Events carry deltas, so the sorted order is also what keeps this unsigned
            // subtraction from wrapping.
            track.push_back(e.on ? smf::Event::note_on(e.tick - tick, e.note->channel, e.note->key, 90)
                                 : smf::Event::note_off(e.tick - tick, e.note->channel, e.note->key, 0));
            tick = e.tick;
            // The score takes each note as the file closes it.
            if (!e.on) {
                // Adding in closing order matters because an earlier note keeps its time and a
                // later one must fit around it. Adding the notes by start tick could give a
                // different score.
                expected.add_note_on_channel(e.note->start, e.note->end, e.note->key,
                                             score::MidiChannel{e.note->channel});
            }
        }
    }
    // The notes were added track by track, so they have to be put in note order before the
    // descriptions can be compared.
    expected.sort_notes();
    auto file = smf::write(smf::Format::ParallelTracks, 480, file_tracks);
    ASSERT_TRUE(file.has_value()) << file.error();
    const std::string placed = describe_notes(imported(*file));
    EXPECT_EQ(placed, describe_notes(expected));
    // Guards against two nearly empty results that agree: of the 180 planned notes, more than 100
    // must still be there after placement.
    EXPECT_GT(std::count(placed.begin(), placed.end(), '\n'), 100);
}

TEST(MidiImport, TempoMeterAndName) {
    struct Case {
        const char* name;
        const char* messages;
        const char* tempo;
        std::uint32_t beats, beat_type;
        const char* score_name;
    };
    // Tempo is given in microseconds a quarter, so 600000 is 100 bpm and 400000 is 150. When the
    // first tempo event comes after tick 0, a point of 120 bpm is put at 0 in front of it, which
    // is why the second case lists 120 twice. The denominator 128 is 2 to the power 7 and is held
    // at 32.
    const Case cases[] = {
        {"no tempo or meter", "MetaMessage('text', text='x')", "120@0 ", 4, 4, "untitled"},
        {"tempo 500000 at its tick", "MetaMessage('set_tempo', tempo=500000, time=480)", "120@0 120@480 ", 4,
         4, "untitled"},
        {"tempo at 0 and later; 6/8",
         "MetaMessage('set_tempo', tempo=600000), "
         "MetaMessage('time_signature', numerator=6, denominator=8), MetaMessage('set_tempo', tempo=400000, "
         "time=960)",
         "100@0 150@960 ", 6, 8, "untitled"},
        {"power 7 gives 32, numerator 0 gives 1; the last meter wins",
         "MetaMessage('time_signature', numerator=3, denominator=4),"
         "MetaMessage('time_signature', numerator=0, denominator=128, time=960)",
         "120@0 ", 1, 32, "untitled"},
        {"first non-blank track name, trimmed",
         "MetaMessage('track_name', name='  '), MetaMessage('track_name', name=' Alto line '),"
         "MetaMessage('track_name', name='Second')",
         "120@0 ", 4, 4, "Alto line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const score::ScoreDocument score = imported(one_track(c.messages));
        EXPECT_EQ(describe_tempo(score), c.tempo);
        // The single tempo value has to agree with the first point of the map, whether that point
        // came from the file or was filled in.
        EXPECT_EQ(score.tempo_bpm, score.tempo_map.front().bpm);
        EXPECT_EQ(score.time_beats, c.beats);
        EXPECT_EQ(score.time_beat_type, c.beat_type);
        EXPECT_EQ(score.name, c.score_name);
    }
}

TEST(MidiImport, ParallelTracksTakeTempoFromTheFirstTrackWhenItHasAny) {
    // The type is filled in later: 1 for parallel tracks, which share one time line, and 2 for
    // sequential ones. fmt::runtime is needed because the format string is a variable and cannot
    // be checked at compile time.
    const char* prelude = "mid = MidiFile(type={})\nfor i in range(3):\n    mid.tracks.append(MidiTrack())\n";
    // Tempo only in the third track: used. Meter from the first track stays.
    const Bytes later =
        mido_file(fmt::format(fmt::runtime(prelude), 1) +
                  "mid.tracks[0].append(MetaMessage('time_signature', numerator=3, denominator=4))\n"
                  "mid.tracks[2].append(MetaMessage('set_tempo', tempo=1000000, time=240))\n");
    // One million microseconds a quarter is 60 bpm. The first track has a meter but no tempo, so
    // the search for tempo goes on to the other tracks.
    const score::ScoreDocument a = imported(later);
    EXPECT_EQ(describe_tempo(a), "120@0 60@240 ");
    EXPECT_EQ(a.time_beats, 3u);
    // Tempo in the first track: the others are ignored, their meter too.
    const Bytes first =
        mido_file(fmt::format(fmt::runtime(prelude), 1) +
                  "mid.tracks[0].append(MetaMessage('set_tempo', tempo=600000))\n"
                  "mid.tracks[1].append(MetaMessage('time_signature', numerator=7, denominator=8))\n"
                  "mid.tracks[2].append(MetaMessage('set_tempo', tempo=1000000, time=240))\n");
    const score::ScoreDocument b = imported(first);
    EXPECT_EQ(describe_tempo(b), "100@0 ");
    EXPECT_EQ(b.time_beats, 4u);
    // Sequential tracks are all scanned, each from tick 0.
    const Bytes sequential =
        mido_file(fmt::format(fmt::runtime(prelude), 2) +
                  "mid.tracks[0].append(MetaMessage('set_tempo', tempo=600000))\n"
                  "mid.tracks[2].append(MetaMessage('set_tempo', tempo=1000000, time=240))\n");
    // The first track's tempo does not hide the third track's here, unlike in the parallel file
    // above. The later point stays at tick 240.
    EXPECT_EQ(describe_tempo(imported(sequential)), "100@0 60@240 ");
    // Notes of one channel in two tracks meet on one voice channel.
    const Bytes split = mido_file(fmt::format(fmt::runtime(prelude), 1) +
                                  "mid.tracks[1].extend([Message('note_on', note=60, time=0), "
                                  "Message('note_off', note=60, time=480)])\n"
                                  "mid.tracks[2].extend([Message('note_on', note=62, time=240), "
                                  "Message('note_off', note=62, time=480)])\n");
    // The second note is written as 240 to 720, but the first already holds the channel up to 480,
    // so it keeps just 480 to 720.
    EXPECT_EQ(describe_notes(imported(split)), "0 0-480 60 _\n0 480-720 62 _\n");
}

TEST(MidiImport, LyricTokens) {
    struct Case {
        const char* bytes;
        std::optional<std::string> token;
    };
    // The token is the first run of letters, with an apostrophe allowed inside it. Digits, spaces,
    // slashes and brackets before it are skipped, and whatever follows it is dropped. A lone plus
    // sign or a long dash becomes "-", but two hyphens give nothing. Bytes that are not valid
    // UTF-8 are not letters: they end a word, as in the "caf" case, or are skipped in front of
    // one, as in the "t" case.
    const Case cases[] = {
        {"hel-", "hel"},
        {"la la", "la"},
        {"\xE2\x80\x94", "-"},
        {"\xE2\x80\x93", "-"},
        {"+", "-"},
        {"123", std::nullopt},
        {"", std::nullopt},
        {"(ah)", "ah"},
        {"don't", "don't"},
        {"caf\xE9", "caf"},
        {"\xE9t\xE9", "t"},
        {"/la", "la"},
        {"1 2 go!", "go"},
        {"a\\b", "a"},
        {" \t\r\n ", std::nullopt},
        {"--", std::nullopt},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalize_lyric_token(c.bytes), c.token) << c.bytes;
    }
    EXPECT_EQ(decode_midi_text(""), std::nullopt);
    // Decoding keeps a mark for the bad byte, U+FFFD in its three UTF-8 bytes, whereas
    // normalize_lyric_token above leaves it out of the word.
    EXPECT_EQ(decode_midi_text("caf\xE9"), "caf\xEF\xBF\xBD");
}

TEST(MidiImport, LyricsArePlacedOnNotes) {
    // Three notes without gaps: 0 to 480, 480 to 960 and 960 to 1440.
    const char* notes = "Message('note_on', note=60, time=0), Message('note_off', note=60, time=480),"
                        "Message('note_on', note=62, time=0), Message('note_off', note=62, time=480),"
                        "Message('note_on', note=64, time=0), Message('note_off', note=64, time=480)";
    struct Case {
        const char* name;
        const char* lyrics; // in a second track
        const char* notes;
    };
    // Lyric times are deltas too. In the first case b falls at 470 and c at 950, each 10 ticks
    // before the note it goes to. In the second, a at 100 is well inside the first note and moves
    // on to the second, while b at 1300 has no later start and takes the third, which still
    // sounds. In the last case the 25-letter word is skipped and leaves its note without a lyric,
    // while the 24-letter word is kept.
    const Case cases[] = {
        {"a lyric shortly before its note goes to it",
         "MetaMessage('lyrics', text='a', time=0), MetaMessage('lyrics', text='b', time=470),"
         "MetaMessage('lyrics', text='c', time=480)",
         "0 0-480 60 a\n0 480-960 62 b\n0 960-1440 64 c\n"},
        {"inside a sounding note goes to the next one; after the last start, to a free sounding note",
         "MetaMessage('lyrics', text='a', time=100), MetaMessage('lyrics', text='b', time=1300)",
         "0 0-480 60 _\n0 480-960 62 a\n0 960-1440 64 b\n"},
        {"nothing free: dropped; extra lyrics dropped",
         "MetaMessage('lyrics', text='a'), MetaMessage('lyrics', text='b'), MetaMessage('lyrics', text='c'),"
         "MetaMessage('lyrics', text='d'), MetaMessage('lyrics', text='e', time=2000)",
         "0 0-480 60 a\n0 480-960 62 b\n0 960-1440 64 c\n"},
        {"text events only without lyric events",
         "MetaMessage('text', text='x'), MetaMessage('lyrics', text='y', time=480)",
         "0 0-480 60 _\n0 480-960 62 y\n0 960-1440 64 _\n"},
        {"text tokens: first word of a sentence, long first words skipped",
         "MetaMessage('text', text='Sing this long sentence gently'),"
         "MetaMessage('text', text='abcdefghijklmnopqrstuvwxy is long', time=480),"
         "MetaMessage('text', text='abcdefghijklmnopqrstuvwx', time=480)",
         "0 0-480 60 Sing\n0 480-960 62 _\n0 960-1440 64 abcdefghijklmnopqrstuvwx\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lyrics sit in a track of their own, so these cases also show that lyrics are matched
        // to notes across tracks by tick.
        const Bytes file = mido_file(fmt::format(
            "mid = MidiFile(type=1)\na = MidiTrack()\nb = MidiTrack()\nmid.tracks.extend([a, b])\n"
            "a.extend([{}])\nb.extend([{}])\n",
            notes, c.lyrics));
        EXPECT_EQ(describe_notes(imported(file)), c.notes);
    }
}

TEST(MidiImport, Latin1LyricsAreDecodedLossily) {
    // mido writes text as Latin-1: "é" becomes the single byte 0xE9.
    const Bytes file = one_track("MetaMessage('lyrics', text='caf\\xe9'), Message('note_on', note=60),"
                                 "Message('note_off', note=60, time=480)");
    EXPECT_EQ(describe_notes(imported(file)), "0 0-480 60 caf\n");
}

TEST(MidiImport, GapsAreSnappedToBarsThenNeighbours) {
    // ppq 480, 4/4: bar 1920, threshold 7.
    const Bytes file = one_track(
        "Message('note_on', note=60, time=3), Message('note_off', note=60, time=470),"   // [3, 473)
        "Message('note_on', note=62, time=7), Message('note_off', note=62, time=1438),"  // [480, 1918)
        "Message('note_on', note=64, time=10), Message('note_off', note=64, time=400)"); // [1928, 2328)
    // The start at 3 moves back to the bar line at 0, and the end at 473 is 7 ticks from the next
    // start, so it closes up to 480. The end at 1918 moves to the bar line at 1920. The start at
    // 1928 is 8 ticks past that line, one more than the threshold, and stays.
    EXPECT_EQ(describe_notes(imported(file)), "0 0-480 60 _\n0 480-1920 62 _\n0 1928-2328 64 _\n");
    struct Threshold {
        int ppq;
        std::uint32_t gap_closed, gap_kept;
    };
    // The widest gap that closes is ppq / 64 rounded down: 15 at 960, 7 at 480 and 2 at 128. Each
    // resolution is tried at that width and one tick above it.
    for (const Threshold t : {Threshold{960, 15, 16}, Threshold{480, 7, 8}, Threshold{128, 2, 3}}) {
        for (std::uint32_t gap : {t.gap_closed, t.gap_kept}) {
            // The notes lie between ticks 100 and 216, far from the bar lines at 0 and four
            // quarters, so closing up to a neighbour is the step being measured.
            const Bytes f = one_track(fmt::format("Message('note_on', note=60, time=100),"
                                                  "Message('note_off', note=60, time=50),"
                                                  "Message('note_on', note=62, time={}),"
                                                  "Message('note_off', note=62, time=50)",
                                                  gap),
                                      t.ppq);
            const score::ScoreDocument s = imported(f);
            // ASSERT stops the test here, because the next check indexes both notes.
            ASSERT_EQ(s.notes.size(), 2u);
            EXPECT_EQ(s.notes[0].end_tick == s.notes[1].start_tick, gap == t.gap_closed)
                << t.ppq << " " << gap;
        }
    }
}

TEST(MidiImport, AutoSlurRunsAfterSnapping) {
    const Bytes file =
        one_track("MetaMessage('lyrics', text='la'), Message('note_on', note=60),"
                  "Message('note_off', note=60, time=480), Message('note_on', note=62, time=1),"
                  "Message('note_off', note=62, time=479), Message('note_on', note=64, time=0),"
                  "MetaMessage('lyrics', text='lo'), Message('note_off', note=64, time=480)");
    // The first note ends at 480 and the second starts at 481. Snapping closes that tick, so the
    // slur step meets two touching notes and gives the second, which has no lyric, a "-" and the
    // end of the slur. The third has a lyric of its own and stays outside it.
    EXPECT_EQ(describe_notes(imported(file, true)), "0 0-481 60 la (\n0 481-960 62 - )\n0 960-1440 64 lo\n");
    // Without auto slur the gap is still closed, but the second note stays without a lyric and
    // nothing is marked.
    EXPECT_EQ(describe_notes(imported(file, false)), "0 0-481 60 la\n0 481-960 62 _\n0 960-1440 64 lo\n");
}

TEST(MidiImport, EmptyTracksAndTimecode) {
    const score::ScoreDocument empty =
        imported(mido_file("mid = MidiFile(type=1)\nmid.tracks.append(MidiTrack())\n"
                           "mid.tracks.append(MidiTrack())\n"));
    // A file with no events must leave each field at its default, including the tempo map, the
    // meter and the name.
    EXPECT_EQ(empty, score::ScoreDocument{});
    // Division 0xE728: 25 frames per second, 40 ticks per frame.
    const Bytes smpte = {'M',  'T', 'h', 'd', 0,   0, 0, 6, 0, 0, 0,    1,    0xE7,
                         0x28, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0, 0xFF, 0x2F, 0};
    EXPECT_EQ(import_midi_with_auto_slur(smpte, false).error(), "SMPTE MIDI timing is not supported");
    // A broken track is reported before the timecode.
    Bytes broken = smpte;
    // The last byte is the length of the end-of-track event. Setting it to 5 makes the event claim
    // five bytes where the track has none left.
    broken.back() = 5;
    EXPECT_EQ(import_midi_with_auto_slur(broken, false).error(),
              "malformed midi: event length 5 in track 0 exceeds the 0 bytes left in the track");
}

TEST(MidiImport, AdapterProbeAndPostImportStep) {
    const MidiAdapter adapter;
    EXPECT_EQ(adapter.id(), "midi");
    const Bytes file =
        mido_file("mid = MidiFile(type=0)\nt = MidiTrack()\nmid.tracks.append(t)\n"
                  "t.extend([Message('note_on', channel=2, note=60), Message('note_off', channel=2, "
                  "note=60, time=480), Message('note_on', channel=5, note=62), Message('note_off', "
                  "channel=5, note=62, time=480)])\n");
    // The same answer is expected under Auto and under the MIDI hint. The other hints get no
    // answer even for a good file, plugin("midi") included, although matches_hint accepts that
    // hint for this id.
    const ProbeResult midi{"midi", "MIDI", 100};
    EXPECT_EQ(adapter.probe(file, FormatHint::auto_detect()), midi);
    EXPECT_EQ(adapter.probe(file, FormatHint::midi()), midi);
    EXPECT_EQ(adapter.probe(file, FormatHint::music_xml()), std::nullopt);
    EXPECT_EQ(adapter.probe(file, FormatHint::plugin("midi")), std::nullopt);
    // The probe needs the four letters MThd at the very start: three of them are too few, and
    // finding them later in the data does not count. Nothing after them is checked, so the four
    // bytes alone are claimed and a damaged file is left for the import to report.
    EXPECT_EQ(adapter.probe(testing::bytes_of("MTh"), FormatHint::midi()), std::nullopt);
    EXPECT_EQ(adapter.probe(testing::bytes_of("MThd"), FormatHint::midi()), midi);
    EXPECT_EQ(adapter.probe(testing::bytes_of("RIFFMThd"), FormatHint::auto_detect()), std::nullopt);

    ImportOptions options;
    // Channels are stored from 0 but shown to the user from 1, so the value 2 appears as channel 3
    // in the warning.
    options.source_channel = score::MidiChannel{2};
    options.auto_slur = true;
    options.filter_unvoiced = true; // not honoured for MIDI
    auto result = adapter.import_score(file, options);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->format_id, "midi");
    EXPECT_EQ(result->format_label, "MIDI");
    // The note on channel 5 is filtered out. The remaining note has no slur mark even with
    // auto_slur set, as there is no neighbour to join it to.
    EXPECT_EQ(describe_notes(result->score), "2 0-480 60 _\n");
    ASSERT_EQ(result->warnings.size(), 1u);
    EXPECT_EQ(result->warnings[0], (IoWarning{"channel-filtered", "Imported only source MIDI channel 3"}));
    // The channel that was asked for also becomes the active one in the new score.
    EXPECT_EQ(result->score.active_channel, score::MidiChannel{2});

    auto failed = adapter.import_score(testing::bytes_of("RIFF...."), ImportOptions{});
    ASSERT_FALSE(failed.has_value());
    // Data that is not MIDI is a failure of the import and not an unsupported format, because the
    // adapter was called directly and no detection took place.
    EXPECT_EQ(failed.error().kind, IoError::Kind::Failed);
    EXPECT_EQ(failed.error().display(), "invalid midi: the data does not begin with a MThd header chunk");
}

TEST(MidiImport, RealAbc2midiOutput) {
    // The test needs the real converter, so it stops here if the tool cannot be found.
    ASSERT_TRUE(test_support::require_tool("abc2midi"));
    test_support::TempDir dir("velmora-abc");
    test_support::write_file(dir / "song.abc", "X:1\nT:Little Song\nM:3/4\nL:1/4\nQ:1/4=100\nK:C\n"
                                               "C D E | F2 G | c3 |]\nw: la li- lo mi so do\n");
    const auto run =
        test_support::run({"abc2midi", (dir / "song.abc").string(), "-o", (dir / "song.mid").string()});
    // The converter's error output is added to the message, because without its file the rest of
    // the test has nothing to read.
    ASSERT_EQ(run.status, 0) << run.err;
    const Bytes file = testing::bytes_of(test_support::read_file(dir / "song.mid"));
    const score::ScoreDocument score = imported(file);
    EXPECT_EQ(score.name, "Little Song");
    EXPECT_EQ(score.ppq, 480u);
    // As no tempo stands at tick 0 itself, the default of 120 bpm is put in front and holds for
    // one tick.
    EXPECT_EQ(describe_tempo(score), "120@0 100@1 "); // the tempo event sits one tick late
    EXPECT_EQ(score.time_beats, 3u);
    EXPECT_EQ(score.time_beat_type, 4u);
    // abc2midi writes lyrics as text events, after its own karaoke header
    // texts ("@KMIDI KARAOKE FILE", "@ILittle Song", "note track", and
    // "notes/lyric track" at tick 0): those take the first notes, as placement
    // in tick order gives. Notes start one tick late and are snapped back
    // onto bar lines (bar 1440) and closed up with their neighbours.
    EXPECT_EQ(describe_notes(score), "0 0-481 60 notes\n"
                                     "0 481-961 62 KMIDI\n"
                                     "0 961-1440 64 ILittle\n"
                                     "0 1440-2401 65 note\n"
                                     "0 2401-2880 67 la\n"
                                     "0 2880-4320 72 li\n");
}

TEST(MidiImport, ExportThenImportGivesTheScoreBack) {
    score::ScoreDocument score;
    // A resolution other than the default 480 shows that the division is carried through the file
    // and the ticks are not rescaled.
    score.ppq = 960;
    score.time_beats = 3;
    score.time_beat_type = 8;
    // These tempos are whole numbers of microseconds a quarter (625,000, 400,000 and 1,000,000),
    // so they survive the file's integer field and the maps can be compared exactly. A tempo such
    // as 140 would come back slightly changed.
    score.replace_tempo_map({{0, 96.0}, {2880, 150.0}, {5760, 60.0}});
    // The set includes a hyphen, an accented letter and a Japanese character, so the "-" token and
    // multi-byte UTF-8 must both survive the trip.
    const char* lyrics[] = {"la", "-", "l\xC3\xAA", "\xE3\x81\x82"};
    std::uint64_t id = 1;
    for (std::uint8_t channel : {0, 3, 9}) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            // In 3/8 at 960 ticks a quarter a bar is 1440 ticks, so the notes start on bar lines.
            // They end either on the next bar line or 720 ticks before it, far beyond the
            // threshold of 15, so snapping has nothing to move. Channel 9 has no lyrics, which
            // checks that none stray onto it from the other channels.
            score.notes.push_back(testing::note(
                id++, i * 1440, i * 1440 + (i % 2 ? 1440 : 720), static_cast<std::uint8_t>(48 + channel + i),
                channel, channel == 9 ? std::nullopt : std::optional<std::string>(lyrics[i % 4])));
        }
    }
    score.next_id = id;
    score.sort_notes();
    auto bytes = export_midi(score);
    ASSERT_TRUE(bytes.has_value());
    const score::ScoreDocument back = imported(*bytes);
    // The descriptions leave out the note ids, so the import is free to number its notes in
    // another way.
    EXPECT_EQ(describe_notes(back), describe_notes(score));
    EXPECT_EQ(back.tempo_map, score.tempo_map);
    EXPECT_EQ(back.time_beats, 3u);
    EXPECT_EQ(back.time_beat_type, 8u);
    EXPECT_EQ(back.ppq, 960u);
}

} // namespace
} // namespace editor::im_export
