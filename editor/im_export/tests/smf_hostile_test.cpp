// Hostile and damaged files: every failure is a clear message, never a crash
// or a huge allocation.

#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/midi/smf.h"
#include "editor/im_export/tests/midi_test_support.h"
#include "editor/phoneme/gaps.h"

#include <gtest/gtest.h>
#include <random>
#include <set>

namespace editor::im_export {
namespace {

using testing::Bytes;
using testing::concat;

// Format 0, one track, 0x01E0 = 480 ticks per quarter note. The header is complete, so a case
// built on all of it fails in the chunk that follows.
const Bytes kHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0};

// Builds a format 1 header with 480 ticks per quarter note. Neither argument is checked against
// the data: header(3) declares three tracks whatever follows, and the length changes only the
// stored field, not the six bytes after it.
Bytes header(std::uint16_t tracks, std::uint32_t length = 6) {
    return {'M',
            'T',
            'h',
            'd',
            static_cast<std::uint8_t>(length >> 24),
            static_cast<std::uint8_t>(length >> 16),
            static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length),
            0,
            1,
            static_cast<std::uint8_t>(tracks >> 8),
            static_cast<std::uint8_t>(tracks),
            0x01,
            0xE0};
}

// Copies the first four characters of the tag and stores the body's real size, so a chunk made
// here fits its data. Cases with a false chunk length spell out their bytes instead.
Bytes chunk(const char* tag, const Bytes& body) {
    const auto n = static_cast<std::uint32_t>(body.size());
    Bytes out(tag, tag + 4);
    // Chunk lengths are big-endian, so the highest byte goes first; a body of 12 bytes gives 0, 0,
    // 0, 12. The counter has to be signed, since the loop ends when it reaches -8.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(n >> shift));
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::string import_error(const Bytes& bytes) {
    auto result = import_midi_with_auto_slur(bytes, true);
    // Success becomes "ok", which matches no expected message, so a damaged file that is accepted
    // shows up as a plain mismatch.
    return result ? "ok" : result.error();
}

// The message prefix tells the kinds apart: "invalid" stands for data that is empty or has no
// usable header, "malformed" for data that is cut off, contradicts its own lengths or counts, or
// breaks the event rules.
TEST(SmfHostile, FailuresNameTheirKind) {
    // Key 60 sounds from tick 0 to 0x60 = 96, then the end-of-track event follows.
    const Bytes note = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    struct Case {
        const char* name;
        Bytes bytes;
        const char* error;
    };
    // Lengths are judged by the bytes that remain: 0x7F declares 127 with one byte left, and FF FF
    // FF 7F is the largest four-byte length, 4 * 7 = 28 bits or 268435455. A fifth byte is an
    // error of its own. Running status needs a channel message before it, and a meta event cancels
    // it, so data bytes that would be valid right after a note fail after a text event.
    const Case cases[] = {
        {"empty file", {}, "invalid midi: the data is empty"},
        {"not a header", testing::bytes_of("RIFF\0\0\0\0WAVE"),
         "invalid midi: the data does not begin with a MThd header chunk"},
        {"truncated header length", testing::bytes_of("MThd\0\0"),
         "malformed midi: the header chunk is cut off"},
        {"truncated header body", Bytes(kHeader.begin(), kHeader.begin() + 12),
         "malformed midi: the header chunk is cut off"},
        {"header shorter than 6", concat({testing::bytes_of("MThd"), {0, 0, 0, 4, 0, 0, 0, 1}}),
         "invalid midi: the header chunk is 4 bytes long, less than 6"},
        {"header length 0xFFFFFFFF",
         concat({testing::bytes_of("MThd"), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 1, 0}}),
         "malformed midi: the header chunk is cut off"},
        {"unknown format", concat({testing::bytes_of("MThd"), {0, 0, 0, 6, 0, 3, 0, 1, 1, 0}}),
         "invalid midi: unknown file format 3"},
        {"more tracks declared than present", concat({header(3), chunk("MTrk", note)}),
         "malformed midi: the header declares 3 tracks but the data holds 1"},
        {"65535 tracks declared, none present", header(0xFFFF),
         "malformed midi: the header declares 65535 tracks but the data holds 0"},
        {"chunk length 0xFFFFFFFF", concat({kHeader, {'M', 'T', 'r', 'k', 0xFF, 0xFF, 0xFF, 0xFF, 0}}),
         "malformed midi: a chunk of 4294967295 bytes exceeds the 1 bytes left in the data"},
        {"unknown chunk length past the end", concat({kHeader, {'X', 'Y', 'Z', 'W', 0, 0, 1, 0, 0}}),
         "malformed midi: a chunk of 256 bytes exceeds the 1 bytes left in the data"},
        {"truncated chunk header", concat({kHeader, {'M', 'T', 'r', 'k', 0, 0}}),
         "malformed midi: a chunk header is cut off"},
        {"five-byte delta", concat({kHeader, chunk("MTrk", {0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 60, 100})}),
         "malformed midi: delta time is longer than 4 bytes"},
        {"delta cut off", concat({kHeader, chunk("MTrk", {0x81})}),
         "malformed midi: delta time is cut off by the end of the track"},
        {"running status before any status", concat({kHeader, chunk("MTrk", {0x00, 60, 100})}),
         "malformed midi: track 0 uses running status before any status byte"},
        {"running status after a meta",
         concat({kHeader, chunk("MTrk", {0x00, 0x90, 60, 100, 0x00, 0xFF, 0x01, 0x00, 0x00, 60, 0})}),
         "malformed midi: track 0 uses running status before any status byte"},
        {"meta length past the chunk", concat({kHeader, chunk("MTrk", {0x00, 0xFF, 0x05, 0x7F, 'a'})}),
         "malformed midi: event length 127 in track 0 exceeds the 1 bytes left in the track"},
        {"meta length of 4 bytes past the chunk",
         concat({kHeader, chunk("MTrk", {0x00, 0xFF, 0x05, 0xFF, 0xFF, 0xFF, 0x7F})}),
         "malformed midi: event length 268435455 in track 0 exceeds the 0 bytes left in the track"},
        {"sysex length past the chunk", concat({kHeader, chunk("MTrk", {0x00, 0xF0, 0x10, 1, 2})}),
         "malformed midi: event length 16 in track 0 exceeds the 2 bytes left in the track"},
        {"escape length past the chunk", concat({kHeader, chunk("MTrk", {0x00, 0xF7, 0x03})}),
         "malformed midi: event length 3 in track 0 exceeds the 0 bytes left in the track"},
        {"meta type cut off", concat({kHeader, chunk("MTrk", {0x00, 0xFF})}),
         "malformed midi: track 0 ends inside a meta event"},
        {"channel message cut off", concat({kHeader, chunk("MTrk", {0x00, 0x90, 60})}),
         "malformed midi: track 0 ends inside a channel message"},
        {"data byte with the top bit", concat({kHeader, chunk("MTrk", {0x00, 0x90, 60, 0x80})}),
         "malformed midi: data byte above 0x7F in track 0"},
        {"system common message", concat({kHeader, chunk("MTrk", {0x00, 0xF2, 1, 2})}),
         "malformed midi: system message 0xF2 in track 0 is not allowed in a file"},
        {"tempo of the wrong size", concat({kHeader, chunk("MTrk", {0x00, 0xFF, 0x51, 0x02, 1, 2})}),
         "malformed midi: tempo event of 2 bytes in track 0"},
        {"time signature of the wrong size", concat({kHeader, chunk("MTrk", {0x00, 0xFF, 0x58, 0x01, 1})}),
         "malformed midi: time signature event of 1 bytes in track 0"},
        {"track ends after a delta", concat({kHeader, chunk("MTrk", {0x00})}),
         "malformed midi: track 0 ends after a delta time"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(import_error(c.bytes), c.error) << c.name;
    }
}

// `notes` notes on key 60, every event 0x0FFFFFFF ticks after the one before:
// the 17th event lies past the last tick a score holds.
Bytes far_apart_notes(int notes) {
    Bytes body;
    for (int i = 0; i < notes; ++i) {
        // FF FF FF 7F is the variable-length form of 0x0FFFFFFF, the longest delta a file can
        // store. Each pass adds two events, so n events reach tick n * 268435455: 16 give
        // 4294967280, and a 17th would give 4563402735. No end-of-track event is added here.
        body.insert(body.end(), {0xFF, 0xFF, 0xFF, 0x7F, 0x90, 60, 100, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 60, 0});
    }
    return body;
}

TEST(SmfHostile, EventsPastTheLastTickStopTheImport) {
    // Held at the last tick, all but 8 of these 100,000 notes would land on
    // one another there and be dropped.
    EXPECT_EQ(import_error(concat({header(1), chunk("MTrk", far_apart_notes(100000))})),
              "MIDI ticks past 4294967295 are not supported (track 0)");
    // 16 events reach tick 4294967280; an end 15 ticks later is the last
    // tick, one more is past it and names its track.
    const Bytes up_to_the_last = concat({far_apart_notes(8), {0x0F, 0xFF, 0x2F, 0x00}});
    // 0x10 is 16 ticks: 4294967280 + 16 = 4294967296, the first value that 32 bits cannot hold.
    // The end event makes no note, but its tick is checked all the same.
    const Bytes one_past = concat({far_apart_notes(8), {0x10, 0xFF, 0x2F, 0x00}});
    const auto score = import_midi_with_auto_slur(concat({header(1), chunk("MTrk", up_to_the_last)}), false);
    ASSERT_TRUE(score.has_value()) << score.error();
    ASSERT_EQ(score->notes.size(), 8u);
    // The last note ends with the 16th event. The end of the track, 15 ticks later, does not
    // lengthen it.
    EXPECT_EQ(score->notes.back().end_tick, 4294967280u);
    // The first track stays in range up to the last tick, so the failure has to come from the
    // second one, whose ticks are counted from 0 again.
    EXPECT_EQ(import_error(concat({header(2), chunk("MTrk", up_to_the_last), chunk("MTrk", one_past)})),
              "MIDI ticks past 4294967295 are not supported (track 1)");
}

TEST(SmfHostile, ToleratedOddities) {
    const Bytes note = {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x00, 0xFF, 0x2F, 0x00};
    // A longer header, unknown chunks between tracks, bytes after the end of
    // a track, bytes after the last declared track, a track without an end
    // event, one-byte channel messages under running status.
    const Bytes file = concat({testing::bytes_of("MThd"),
                               {0, 0, 0, 8, 0, 1, 0, 2, 0x01, 0xE0, 0xAB, 0xCD},
                               chunk("JUNK", {1, 2, 3}),
                               chunk("MTrk", concat({note, {0x00, 0xC0, 5}})),
                               chunk("MTrk", {0x00, 0xC1, 5, 0x00, 7, 0x00, 0x91, 62, 100, 0x60, 62, 0}),
                               testing::bytes_of("trailing garbage")});
    // The events are checked before the score, because the notes alone would not show where a
    // track was cut or how running status was resolved.
    auto read = smf::read(file);
    ASSERT_TRUE(read.has_value()) << read.error().description;
    EXPECT_EQ(read->header.format, smf::Format::ParallelTracks);
    ASSERT_EQ(read->tracks.size(), 2u);
    EXPECT_EQ(read->tracks[0].size(), 3u); // the program change after the end is not part of it
    // A program change carries one data byte, so the lone 7 is a complete second message under the
    // status 0xC1. The last event, key 62 with velocity 0 under 0x91, is a note-on that counts as
    // a note-off.
    EXPECT_EQ(read->tracks[1].size(), 4u);
    EXPECT_EQ(read->tracks[1][1].status, 0xC1);
    EXPECT_EQ(read->tracks[1][1].data1, 7);
    EXPECT_EQ(read->tracks[1][3].kind, smf::EventKind::NoteOff);
    auto score = import_midi_with_auto_slur(file, false);
    ASSERT_TRUE(score.has_value());
    // One note comes from each track: key 60 from the first, key 62 from the second.
    EXPECT_EQ(score->notes.size(), 2u);
}

TEST(SmfHostile, SeededMutationsNeverCrash) {
    // Fixtures: a real export with lyrics and tempo changes, and a
    // hand-made two-track file with sysex and running status.
    score::ScoreDocument score;
    for (std::uint32_t i = 0; i < 24; ++i) {
        // Notes go straight into the vector, past the id counter, so next_id has to be set above
        // the last id, 24, by hand, and sort_notes has to restore the order. The lyrics alternate
        // between ASCII and a two-byte UTF-8 character.
        score.notes.push_back(testing::note(i + 1, i * 240, i * 240 + 200, static_cast<std::uint8_t>(50 + i),
                                            static_cast<std::uint8_t>(i % 3), i % 2 ? "la" : "\xC3\xA1"));
    }
    score.next_id = 25;
    score.sort_notes();
    score.replace_tempo_map({{0, 90.0}, {960, 140.0}});
    const Bytes exported = *export_midi(score);
    // The tempo bytes 07 A1 20 are 500000 microseconds per quarter note, or 120 beats per minute.
    // The signature bytes 3 and 2 mean 3/4, since the second is a power of two.
    const Bytes handmade = concat(
        {header(2), chunk("MTrk", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xF0, 0x02, 1,    0xF7,
                                   0x00, 0xFF, 0x58, 0x04, 3,    2,    24,   8,    0x00, 0xFF, 0x2F, 0x00}),
         chunk("MTrk",
               {0x00, 0x90, 60,  100, 0x10, 62,   100,  0x81, 0x00, 60,  0,   0x00, 62,   0,    0x00, 0xFF,
                0x05, 0x02, 'l', 'a', 0x00, 0xFF, 0x01, 0x03, 'a',  'b', 'c', 0x00, 0xFF, 0x2F, 0x00})});
    // A fixed seed with mt19937, whose sequence the C++ standard defines, makes a failure repeat
    // on the next run. Adding or removing a draw below changes the rounds after it.
    std::mt19937 random(20261213);
    std::set<std::string> errors;
    std::size_t accepted = 0;
    for (const Bytes* fixture : {&exported, &handmade}) {
        for (int round = 0; round < 1500; ++round) {
            Bytes bytes = *fixture;
            const int edits = 1 + static_cast<int>(random() % 4);
            // A cut at position 0 empties the data, and the remainder by size() would then divide
            // by zero, so editing stops there.
            for (int e = 0; e < edits && !bytes.empty(); ++e) {
                const std::size_t at = random() % bytes.size();
                // The edits are a random byte, one flipped bit, a cut that keeps the first "at"
                // bytes, and an inserted byte. The last two put the stored lengths out of step
                // with the data, which single-byte changes alone would do less often.
                switch (random() % 4) {
                case 0:
                    bytes[at] = static_cast<std::uint8_t>(random());
                    break;
                case 1:
                    bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                    break;
                case 2:
                    bytes.resize(at);
                    break;
                default:
                    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                 static_cast<std::uint8_t>(random()));
                    break;
                }
            }
            auto result = import_midi_with_auto_slur(bytes, true);
            if (result) {
                ++accepted;
                // An accepted file must still give a well-formed score: notes at least one tick
                // long, with keys up to 127.
                for (const score::Note& n : result->notes) {
                    ASSERT_LT(n.start_tick, n.end_tick);
                    ASSERT_LE(n.midi, 127);
                }
                // Whatever was read exports again, unless two events lie
                // further apart than a 28-bit delta reaches.
                auto again = export_midi(*result);
                if (!again) {
                    EXPECT_EQ(again.error(), "midi delta time exceeds 28 bits");
                }
            } else {
                const std::string& message = result.error();
                // SMPTE timing can be reached because the top bit of the header's division field
                // selects it, and one flipped bit sets that. A message outside these three forms
                // fails the test, including the one for ticks past the last.
                ASSERT_TRUE(message.starts_with("invalid midi: ") ||
                            message.starts_with("malformed midi: ") ||
                            message == "SMPTE MIDI timing is not supported")
                    << message;
                // Keeping the part before the colon reduces a message to its kind. The SMPTE
                // message has no colon; find then returns npos and substr keeps the whole text.
                errors.insert(message.substr(0, message.find(':')));
            }
        }
    }
    // The loop reaches both outcomes and both failure kinds.
    EXPECT_GT(accepted, 0u);
    EXPECT_TRUE(errors.contains("invalid midi"));
    EXPECT_TRUE(errors.contains("malformed midi"));
}

TEST(SmfHostile, NotePlacementMatchesTheScoreModel) {
    // The importer places notes in bulk; the result must equal adding each
    // note with ScoreDocument::add_note_on_channel in turn.
    std::mt19937 random(42);
    // Two channels and four keys for 120 events make repeated and overlapping notes common, which
    // is where bulk placement and one-by-one adding could differ.
    for (int round = 0; round < 40; ++round) {
        Bytes body;
        score::ScoreDocument expected;
        // Maps channel and key to the tick where the note began. A second note-on for a sounding
        // key overwrites that tick, so the earlier start gives no note. Notes still sounding after
        // the last event are left out too.
        std::map<std::pair<int, int>, std::uint32_t> sounding;
        std::uint32_t tick = 0;
        for (int i = 0; i < 120; ++i) {
            // Below 40, a delta fits in one byte without the continuation bit, so it can be
            // written as it is.
            const std::uint32_t delta = random() % 40;
            tick += delta;
            const int channel = static_cast<int>(random() % 2);
            const int key = 60 + static_cast<int>(random() % 4);
            const bool on = random() % 2;
            body.push_back(static_cast<std::uint8_t>(delta));
            body.push_back(static_cast<std::uint8_t>((on ? 0x90 : 0x80) | channel));
            body.push_back(static_cast<std::uint8_t>(key));
            body.push_back(on ? 100 : 0);
            if (on) {
                sounding[{channel, key}] = tick;
            } else if (auto found = sounding.find({channel, key}); found != sounding.end()) {
                // A note that ends on its own start tick is not added, but its entry is still
                // erased, so a further note-off finds nothing.
                if (tick > found->second) {
                    // Notes are added when they end, so one that ends earlier takes its place
                    // first. The result is not looked at: a note the score model turns away must
                    // be missing from the import as well.
                    expected.add_note_on_channel(found->second, tick, static_cast<std::uint8_t>(key),
                                                 score::MidiChannel{static_cast<std::uint8_t>(channel)});
                }
                sounding.erase(found);
            }
        }
        // 0x7530 is 30000 ticks per quarter note, the value the reference gets as its ppq below,
        // so both sides snap on the same scale.
        Bytes file = concat({{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x75, 0x30}, chunk("MTrk", body)});
        auto score = import_midi_with_auto_slur(file, false);
        ASSERT_TRUE(score.has_value());
        // The import then snaps gaps; the reference is snapped the same way.
        expected.ppq = 30000;
        // Both sides must have the same gaps closed, or equal placement would still compare as
        // different; here bar margins are snapped before note gaps.
        phoneme::snap_vanishing_bar_margins(expected, phoneme::import_snap_threshold(30000));
        phoneme::snap_vanishing_note_gaps(expected, phoneme::import_snap_threshold(30000));
        // Two empty lists would compare equal, so the reference must hold notes for the comparison
        // to mean something.
        ASSERT_FALSE(expected.notes.empty());
        EXPECT_EQ(score->notes, expected.notes) << "round " << round;
    }
}

} // namespace
} // namespace editor::im_export
