/*
 * Checks the built-in demo song from its source to what the editor shows. The embedded bytes are
 * first compared with a fresh run of the Python generator, then read by midicsv as a second
 * opinion, then imported through demo_song_from. Small files written by mido probe how the import
 * picks a document name and counts lyrics, and broken bytes must still yield a usable one-note
 * document. csv_records turns midicsv's text into the fields that the shape test reads.
 */
#include "editor/ui/application/demo_song.h"

#include "editor/im_export/tests/midi_test_support.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

using im_export::testing::Bytes;

// Splits on the exact pair ", " and leaves quote marks in the field, so "0, 0, Header, 1, 1, 480"
// becomes six strings and a title is compared with its quotes.
std::vector<std::vector<std::string>> csv_records(const std::string& text) {
    std::vector<std::vector<std::string>> records;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            const std::size_t comma = line.find(", ", start);
            fields.push_back(
                line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) {
                break;
            }
            // Steps over the comma and the blank, so that numbers compare as plain text without a
            // leading space.
            start = comma + 2;
        }
        records.push_back(std::move(fields));
    }
    return records;
}

// The script writes both outputs into a temporary folder, so the checked-in include file is only
// read. A change to the script or to the include file alone makes this test fail.
TEST(DemoSong, TheGeneratorMakesTheEmbeddedBytes) {
    test_support::TempDir dir("velmora-demo-song");
    const auto inc = dir / "demo_song_midi.inc";
    const auto mid = dir / "demo.mid";
    const test_support::RunResult made =
        test_support::run({test_support::kPython3, VELMORA_SOURCE_DIR "/tools/make_demo_song.py", "--inc",
                           inc.string(), "--mid", mid.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(test_support::read_file(inc),
              test_support::read_file(VELMORA_SOURCE_DIR "/editor/ui/application/demo_song_midi.inc"));
    const std::string file = test_support::read_file(mid);
    const std::span<const std::uint8_t> embedded = demo_song_midi();
    // Built from a range rather than a C string, since MIDI data holds zero bytes that would
    // otherwise end the comparison early.
    EXPECT_EQ(file, std::string(embedded.begin(), embedded.end()));
}

// Expected values are spelled the way midicsv prints them. Each record is track, tick and kind,
// followed by fields that depend on the kind.
TEST(DemoSong, EmbeddedFileHasTheSongsShapeAsMidicsvReadsIt) {
    const std::span<const std::uint8_t> embedded = demo_song_midi();
    EXPECT_EQ(embedded.size(), 826u);
    const auto records =
        csv_records(im_export::testing::midicsv_events(Bytes(embedded.begin(), embedded.end())));
    std::size_t tracks = 0;
    std::size_t lyrics = 0;
    std::vector<int> pitches;
    std::vector<std::string> channels;
    long last_off = 0;
    bool header = false;
    bool named = false;
    bool tempo = false;
    bool meter = false;
    bool key = false;
    for (const auto& r : records) {
        // The kind is the third field, so a shorter record would be read out of range below.
        if (r.size() < 3) {
            continue;
        }
        const std::string& kind = r[2];
        if (kind == "Header") {
            header = r == std::vector<std::string>{"0", "0", "Header", "1", "1", "480"};
        } else if (kind == "Start_track") {
            ++tracks;
        } else if (kind == "Title_t") {
            // Assigned rather than accumulated, as with the flags below: if a kind occurs twice,
            // the last record decides.
            named = r[3] == "\"Soprano\"";
        } else if (kind == "Tempo") {
            // Microseconds per quarter note: 60,000,000 / 500,000 is 120 beats a minute.
            tempo = r[3] == "500000";
        } else if (kind == "Time_signature") {
            // MIDI stores the denominator as a power of two, so 3 and 2 mean 3/4.
            meter = r[3] == "3" && r[4] == "2";
        } else if (kind == "Key_signature") {
            // The key is a count of sharps; four sharps in major is E major.
            key = r[3] == "4" && r[4] == "\"major\"";
        } else if (kind == "Lyric_t") {
            ++lyrics;
        } else if (kind == "Note_on_c") {
            channels.push_back(r[3]);
            pitches.push_back(std::stoi(r[4]));
        } else if (kind == "Note_off_c") {
            // Keeps the largest tick, so the result does not depend on the order of the records.
            last_off = std::max(last_off, std::stol(r[1]));
        }
    }
    EXPECT_TRUE(header) << "format 1, one track, 480 ticks per quarter note";
    EXPECT_EQ(tracks, 1u);
    EXPECT_TRUE(named);
    EXPECT_TRUE(tempo);
    EXPECT_TRUE(meter);
    EXPECT_TRUE(key);
    EXPECT_EQ(lyrics, 34u);
    // Has to stop the test on a mismatch, because the minimum and maximum below dereference
    // iterators into this list.
    ASSERT_EQ(pitches.size(), 34u);
    EXPECT_EQ(*std::min_element(pitches.begin(), pitches.end()), 59);
    EXPECT_EQ(*std::max_element(pitches.begin(), pitches.end()), 71);
    EXPECT_TRUE(std::all_of(channels.begin(), channels.end(), [](const std::string& c) { return c == "0"; }))
        << "MIDI channel 1 is channel number 0 in the file";
    // 24480 / 480 is 51 quarter notes, or 17 bars of 3/4.
    EXPECT_EQ(last_off, 24480);
}

TEST(DemoSong, ImportedDemoCountsItsNotesAndRealLyrics) {
    const DemoSong demo = demo_song_from(demo_song_midi());
    EXPECT_EQ(demo.document.notes.size(), 34u);
    // The file names its track, which names the document.
    EXPECT_EQ(demo.document.name, "Soprano");
    EXPECT_EQ(demo.document.time_beats, 3u);
    EXPECT_EQ(demo.status, "Loaded demo 'Đếm sao' - 34 notes, 34 lyrics");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the whole text is shown on failure.
    EXPECT_EQ(demo.lyrics.rfind("Một ông sao sáng hai ông sáng sao ba", 0), 0u) << demo.lyrics;
    EXPECT_TRUE(demo.lyrics.ends_with("tám ông sáng sao đếm sao")) << demo.lyrics;
    for (const score::Note& note : demo.document.notes) {
        EXPECT_EQ(note.channel.value, 0);
    }
    // The same tick as the last note-off that midicsv reports, so the import keeps the file's
    // resolution.
    EXPECT_EQ(demo.document.notes.back().end_tick, 24480u);
}

// Without a name, with a blank one or with lower-case "untitled" the document becomes "dem_sao";
// "Untitled" is kept, so case matters. A file without any words shows a fixed line of text but
// still counts 0 real lyrics.
TEST(DemoSong, NamesAndLyricCountsOfOtherFiles) {
    struct Case {
        const char* track_name; // none: no track name event
        std::vector<std::string> words;
        std::string name;
        std::string lyrics;
        // Melisma marks do not count: "la - -" has three entries and one real lyric.
        std::size_t real;
    };
    const std::vector<Case> cases = {
        // The import reads "+" as the melisma mark "-", and with automatic
        // slurs a note after sung ones without a word of its own gets one.
        {nullptr, {"la", "+", "-"}, "dem_sao", "la - -", 1}, {"   ", {"la", "li"}, "dem_sao", "la li -", 2},
        {"untitled", {"a", "b"}, "dem_sao", "a b -", 2},     {"Untitled", {"a", "b"}, "Untitled", "a b -", 2},
        {"Alto", {}, "Alto", "Một ông sao sáng", 0},
    };
    for (const Case& c : cases) {
        // Python source for mido, completed below with one track of three notes.
        std::string body =
            "mid = MidiFile(type=1, ticks_per_beat=480)\ntrack = MidiTrack()\nmid.tracks.append(track)\n";
        if (c.track_name) {
            body += std::string("track.append(MetaMessage('track_name', name='") + c.track_name + "'))\n";
        }
        for (std::size_t i = 0; i < 3; ++i) {
            // A case with fewer than three words leaves its last notes without a lyric event,
            // which brings out the "-" that the import fills in.
            if (i < c.words.size()) {
                body += "track.append(MetaMessage('lyrics', text='" + c.words[i] + "'))\n";
            }
            // Times are deltas: each note starts where the previous one ended and lasts 480 ticks,
            // so the three notes touch without a gap.
            body += "track.append(Message('note_on', note=" + std::to_string(60 + i) +
                    ", velocity=90, time=0))\n";
            body += "track.append(Message('note_off', note=" + std::to_string(60 + i) + ", time=480))\n";
        }
        const DemoSong demo = demo_song_from(im_export::testing::mido_file(body));
        EXPECT_EQ(demo.document.name, c.name) << c.lyrics;
        EXPECT_EQ(demo.lyrics, c.lyrics);
        EXPECT_EQ(real_lyric_count(demo.document), c.real) << c.lyrics;
        EXPECT_EQ(demo.status, "Loaded demo 'Đếm sao' - 3 notes, " + std::to_string(c.real) + " lyrics");
    }
}

// Covers no bytes at all, a header cut off after its tag, and a different kind of file. Each must
// give the same single note, 480 ticks long at pitch 67, rather than an empty document.
TEST(DemoSong, AFailingImportGivesTheOneNoteStub) {
    const std::vector<Bytes> broken = {
        {}, im_export::testing::bytes_of("MThd"), im_export::testing::bytes_of("RIFF....WAVE")};
    for (const Bytes& bytes : broken) {
        const DemoSong demo = demo_song_from(bytes);
        EXPECT_EQ(demo.document.name, "demo");
        ASSERT_EQ(demo.document.notes.size(), 1u);
        const score::Note& note = demo.document.notes[0];
        EXPECT_EQ(note.start_tick, 0u);
        EXPECT_EQ(note.end_tick, 480u);
        EXPECT_EQ(note.midi, 67);
        EXPECT_EQ(note.lyric, "sao");
        EXPECT_EQ(demo.lyrics, "sao");
        // Only the frame of the message is fixed; the reader's own error stands between the
        // brackets and may differ for each input.
        EXPECT_TRUE(demo.status.starts_with("Demo MIDI failed (")) << demo.status;
        EXPECT_TRUE(demo.status.ends_with(") - stub track")) << demo.status;
        EXPECT_NE(demo.status.find("midi"), std::string::npos) << "names the reader's error: " << demo.status;
    }
}

} // namespace
} // namespace editor::ui
