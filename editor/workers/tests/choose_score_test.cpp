// The ChooseScore job run by the task queue's own Filesystem lane, its dialog
// answered by the stand-in helper of the job tests.

#include "editor/im_export/midi/midi_adapter.h"
#include "editor/workers/jobs/tests/stand_in_dialogs.h"
#include "editor/workers/queue/io_worker.h"
#include "editor/workers/tests/queued_job.h"

#include "test_support/temp_dir.h"

#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

namespace editor::workers {
namespace {

// ChooseScore through a real task queue; `during` runs while it is queued.
IoResult run_choose_score(const std::function<void(IoWorker&, TaskId)>& during = {}) {
    // The job is given no path: the file comes from the dialog's answer, so a test sets up its
    // StandInDialogs before calling this.
    return testing::run_queued_job(job::ChooseScore{}, during);
}

// Two notes in one measure, the backup of 480 taking the second back to the start of the first.
// They differ in voice, and the tests expect voices 1 and 2 to come out as channels 0 and 1.
const char* const kMusicXml = "<?xml version=\"1.0\"?><score-partwise><part id=\"P1\"><measure number=\"1\">"
                              "<note><pitch><step>C</step><octave>4</octave></pitch><duration>480</duration>"
                              "<voice>1</voice></note><backup><duration>480</duration></backup>"
                              "<note><pitch><step>E</step><octave>4</octave></pitch><duration>480</duration>"
                              "<voice>2</voice></note></measure></part></score-partwise>";

TEST(ChooseScoreJob, MusicXmlByItsExtensionInAnyCase) {
    testing::StandInDialogs dialogs;
    test_support::TempDir dir;
    test_support::write_file(dir / "piece.XML", kMusicXml);
    dialogs.choose(dir / "piece.XML");
    IoResult outcome = run_choose_score();
    auto* chosen = std::get_if<result::ChooseScore>(&outcome);
    // failure_message gives null when the result is no failure, hence the fallback text. The
    // assertion ends the test before the null pointer would be used.
    ASSERT_NE(chosen, nullptr) << (failure_message(outcome) ? *failure_message(outcome) : "not ChooseScore");
    EXPECT_EQ(chosen->path, dir / "piece.XML");
    EXPECT_EQ(chosen->hint, im_export::FormatHint::music_xml());
    EXPECT_EQ(chosen->channels,
              (std::vector<score::MidiChannel>{score::MidiChannel{0}, score::MidiChannel{1}}));
    ASSERT_NE(chosen->bytes, nullptr);
    // The job hands over the content it read together with the channels; it must equal the file
    // byte for byte.
    EXPECT_EQ(std::string(chosen->bytes->begin(), chosen->bytes->end()), kMusicXml);
    // One filter, "Score", with the four extensions.
    EXPECT_EQ(dialogs.shown(),
              (std::vector<std::vector<std::string>>{
                  {"--file-selection", "--file-filter=Score | *.mid *.midi *.musicxml *.xml"}}));
}

TEST(ChooseScoreJob, MidiChannelsAscendingWithoutDuplicates) {
    score::ScoreDocument score;
    // Channel 3 appears twice and comes before channel 0, so copying the channel of each note
    // would not give the expected {0, 3}.
    for (auto [id, start, channel] : {std::tuple{1, 0, 3}, std::tuple{2, 0, 0}, std::tuple{3, 960, 3}}) {
        score::Note note;
        note.id = score::NoteId{static_cast<std::uint64_t>(id)};
        note.start_tick = static_cast<std::uint32_t>(start);
        note.end_tick = static_cast<std::uint32_t>(start + 480);
        note.midi = 60;
        note.channel = score::MidiChannel{static_cast<std::uint8_t>(channel)};
        score.notes.push_back(note);
    }
    // Past the ids 1 to 3 that were given to the notes by hand.
    score.next_id = 4;
    score.sort_notes();
    const auto file = im_export::export_midi(score);
    ASSERT_TRUE(file.has_value());

    testing::StandInDialogs dialogs;
    test_support::TempDir dir;
    // Built from a range because MIDI data contains zero bytes, at which a C string would end.
    test_support::write_file(dir / "song.mid", std::string(file->begin(), file->end()));
    dialogs.choose(dir / "song.mid");
    IoResult outcome = run_choose_score();
    auto* chosen = std::get_if<result::ChooseScore>(&outcome);
    ASSERT_NE(chosen, nullptr) << (failure_message(outcome) ? *failure_message(outcome) : "not ChooseScore");
    EXPECT_EQ(chosen->hint, im_export::FormatHint::midi());
    EXPECT_EQ(chosen->channels,
              (std::vector<score::MidiChannel>{score::MidiChannel{0}, score::MidiChannel{3}}));
    EXPECT_EQ(*chosen->bytes, *file);
}

TEST(ChooseScoreJob, Failures) {
    struct Case {
        const char* name;
        const char* file;    // written with the MusicXML text, unless null
        const char* chosen;  // the name the dialog answers
        std::string message; // prefix of the failure
    };
    // The extension alone picks the reader: MusicXML text named .mxl goes to the MIDI reader,
    // which then misses its header. In the second case nothing is written, so the chosen path does
    // not exist. The third keeps a MusicXML extension and fails on its content.
    const Case cases[] = {
        {"an .mxl file is read as MIDI", "piece.mxl", "piece.mxl",
         "score inspection: invalid midi: the data does not begin with a MThd header chunk"},
        {"a file that is gone", nullptr, "gone.mid", "Read failed: "},
        {"a MusicXML file that does not import", "broken.xml", "broken.xml",
         "score inspection: end tag `part` does not match"},
    };
    for (const Case& c : cases) {
        testing::StandInDialogs dialogs;
        test_support::TempDir dir;
        if (c.file != nullptr) {
            std::string text = kMusicXml;
            if (std::string_view(c.file) == "broken.xml") {
                // 10 is the length of "</measure>". Without that tag the measure is still open
                // when `</part>` comes, which is the mismatch the message names.
                text.replace(text.find("</measure>"), 10, "");
            }
            test_support::write_file(dir / c.file, text);
        }
        dialogs.choose(dir / c.chosen);
        const IoResult outcome = run_choose_score();
        const std::string* message = failure_message(outcome);
        ASSERT_NE(message, nullptr) << c.name;
        EXPECT_THAT(*message, ::testing::StartsWith(c.message)) << c.name;
    }
}

TEST(ChooseScoreJob, AMidiFileRunningPastTheLastTickIsRefusedNotCutShort) {
    // 100,000 notes, every event 0x0FFFFFFF ticks after the one before: with
    // ticks held at the last one, it used to import as 8 notes without a word.
    const std::uint32_t length = 14 * 100000;
    // The explicit length is needed because the literal contains zero bytes; without it the string
    // would stop after "MThd".
    std::string file = std::string("MThd\0\0\0\6\0\0\0\1\x01\xE0", 14) + "MTrk";
    // Writes the length with its highest byte first, as MIDI files require. Each cast keeps the
    // low eight bits: 1,400,000 is 0x00155CC0 and becomes 00, 15, 5C, C0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        file += static_cast<char>(length >> shift);
    }
    // 0x0FFFFFFF is 268,435,455. Sixteen such steps reach 4,294,967,280, still within the last
    // tick 4,294,967,295, and the seventeenth goes past it. So 8 notes fit, and the ninth must
    // cause the refusal.
    for (int i = 0; i < 100000; ++i) {
        file += std::string("\xFF\xFF\xFF\x7F\x90\x3C\x64\xFF\xFF\xFF\x7F\x80\x3C\0", 14);
    }
    testing::StandInDialogs dialogs;
    test_support::TempDir dir;
    test_support::write_file(dir / "far.mid", file);
    dialogs.choose(dir / "far.mid");
    const IoResult chosen = run_choose_score();
    ASSERT_NE(failure_message(chosen), nullptr);
    EXPECT_EQ(*failure_message(chosen),
              "score inspection: MIDI ticks past 4294967295 are not supported (track 0)");

    // The import gets the same bytes and a MIDI hint, so both jobs face the same data and must
    // refuse it for the same reason; only the prefix of the message tells them apart.
    job::ImportScore import;
    import.path = dir / "far.mid";
    import.options.hint = im_export::FormatHint::midi();
    import.bytes = std::make_shared<const std::vector<std::uint8_t>>(file.begin(), file.end());
    const IoResult imported = testing::run_queued_job(std::move(import));
    ASSERT_NE(failure_message(imported), nullptr);
    EXPECT_EQ(*failure_message(imported),
              "score import: MIDI ticks past 4294967295 are not supported (track 0)");
}

TEST(ChooseScoreJob, DismissedOrCancelledEndsCancelled) {
    {
        testing::StandInDialogs dialogs;
        dialogs.dismiss();
        EXPECT_TRUE(std::holds_alternative<result::Cancelled>(run_choose_score()));
    }
    {
        // Cancelled while the dialog is open: the job stops after it, before
        // reading the file.
        testing::StandInDialogs dialogs;
        test_support::TempDir dir;
        dialogs.hold_next();
        // This file is never written. Should the job go on to read it, the result would be a read
        // failure and not Cancelled.
        dialogs.choose(dir / "never-read.mid");
        const IoResult outcome = run_choose_score([&](IoWorker& worker, TaskId id) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // The dialog has to be open before the cancel, since a task cancelled while still
            // queued would not exercise this path. The deadline keeps the test from hanging if no
            // dialog ever shows.
            while (dialogs.shown().empty() && std::chrono::steady_clock::now() < deadline) {
                (void)worker.poll_lanes();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // The cancel comes before the release: the other way round, the job could go on to the
            // missing file before it learns of the cancel.
            worker.cancel_task(id);
            dialogs.release();
        });
        EXPECT_TRUE(std::holds_alternative<result::Cancelled>(outcome))
            << (failure_message(outcome) ? *failure_message(outcome) : "another result");
    }
}

} // namespace
} // namespace editor::workers
