// The score import jobs and the plug-in format export job, run by the task
// queue's own Filesystem lane on the demo format package (real registry,
// real QuickJS), their dialogs answered by the stand-in helper.

#include "editor/im_export/midi/midi_adapter.h"
#include "editor/im_export/tests/plugin_packages.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/plugins/store/tests/package_fixtures.h"
#include "editor/score/long_lyrics.h"
#include "editor/workers/jobs/export_plugin_format.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "editor/workers/jobs/tests/stand_in_dialogs.h"
#include "editor/workers/tests/queued_job.h"

#include "base/unicode.h"
#include "test_support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// A null `failure_message` means the outcome is no failure. The variant index is then given as
// text, so a check on the message fails with a readable value such as "result kind 2" instead of
// dereferencing null.
std::string plugin_job_failure(const IoResult& outcome) {
    const std::string* message = failure_message(outcome);
    return message ? *message : "result kind " + std::to_string(outcome.index());
}

// `song` written as a MIDI file named `path` and imported by the queued job,
// its notes moved to `destination` when one is given.
IoResult import_as_midi(const score::ScoreDocument& song, std::string path,
                        std::optional<score::MidiChannel> destination = std::nullopt) {
    // The bytes reach the job in memory. Nothing is written at `path`, which is only the name the
    // job is given.
    const auto midi = im_export::export_midi(song);
    // ASSERT would return without a value, which a function with a result does not allow. After a
    // failed export the test goes on, and `value_or` below supplies an empty file.
    EXPECT_TRUE(midi.has_value());
    job::ImportScore import;
    import.path = std::move(path);
    import.options.hint = im_export::FormatHint::midi();
    import.options.destination_channel = destination;
    import.bytes =
        std::make_shared<const std::vector<std::uint8_t>>(midi.value_or(std::vector<std::uint8_t>{}));
    return testing::run_queued_job(std::move(import));
}

// The demo format package installed and discovered, and a folder for files.
struct DemoFormats {
    plugins::test::PluginsFolder folder;
    test_support::TempDir files;
    std::vector<im_export::PluginIoFormat> formats;

    DemoFormats() {
        im_export::testing::write_demo_format_package(folder.plugins() / "fmt-demo");
        // The package has to be on disk before this load, because the formats are discovered from
        // the records it returns.
        formats =
            im_export::discover_plugin_io_formats(plugins::load_registry_uncached(folder.paths)->records);
        EXPECT_EQ(formats.size(), 1u);
    }

    std::shared_ptr<const std::vector<std::uint8_t>> bytes_of(std::string_view text) const {
        return std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
    }
};

// Five lyrics on the first voice, one sung note on the second at the same
// tick as the first.
constexpr std::string_view kDemoSong = "track|\n60|0|480|la\n62|480|960|+\n64|960|1440| \n65|1440|1920|-\n"
                                       "track|\n67|0|480|lu\n";

// The bytes are already loaded, so the job only has to find the adapter and import. Of the five
// notes, those with "la" and "lu" count as sung; the ones with "+", a space and "-" stay in the
// document but add nothing to the vocal count or the lyrics line.
TEST(PluginScoreJobs, ImportScoreCountsSungNotesAndJoinsTheirLyrics) {
    DemoFormats demo;
    testing::StandInDialogs dialogs;
    job::ImportScore import;
    import.path = demo.files / "song.dn";
    import.plugin_formats = demo.formats;
    import.options.hint = im_export::FormatHint::plugin("fmt.demo.notes");
    import.bytes = demo.bytes_of(kDemoSong);
    IoResult outcome = testing::run_queued_job(std::move(import));
    auto* imported = std::get_if<result::ImportScore>(&outcome);
    ASSERT_NE(imported, nullptr) << plugin_job_failure(outcome);
    EXPECT_EQ(imported->path, demo.files / "song.dn");
    EXPECT_EQ(imported->note_count, 5u);
    EXPECT_EQ(imported->vocal_note_count, 2u);
    // "la" and "lu" start on the same tick: note-id order.
    EXPECT_EQ(imported->lyrics, "la lu");
    ASSERT_FALSE(imported->warnings.empty());
    // The first track takes five lines and the second two, the `track|` lines included: 5 + 2 = 7.
    EXPECT_EQ(imported->warnings.front(), "read 7 lines");
    EXPECT_FALSE(imported->target_channel);
    ASSERT_NE(imported->document, nullptr);
    EXPECT_EQ(imported->document->notes.size(), 5u);
    // No dialog: the file was chosen before.
    EXPECT_TRUE(dialogs.shown().empty());
}

// Both notes start on channel 0 and are imported with channel 3 as destination, so finding 3 in
// the result and on each note shows that the move was made and also reported.
TEST(PluginScoreJobs, ImportScoreWithBuiltinsKeepsTheTargetChannel) {
    score::ScoreDocument song;
    ASSERT_TRUE(song.add_note_on_channel(0, 480, 60, score::MidiChannel{0}));
    ASSERT_TRUE(song.add_note_on_channel(480, 960, 62, score::MidiChannel{0}));
    IoResult outcome = import_as_midi(song, "song.mid", score::MidiChannel{3});
    auto* imported = std::get_if<result::ImportScore>(&outcome);
    ASSERT_NE(imported, nullptr) << plugin_job_failure(outcome);
    EXPECT_EQ(imported->target_channel, score::MidiChannel{3});
    EXPECT_EQ(imported->note_count, 2u);
    EXPECT_EQ(imported->vocal_note_count, 0u);
    // Without a sung note the lyrics are absent, not an empty string.
    EXPECT_FALSE(imported->lyrics);
    for (const score::Note& note : imported->document->notes) {
        EXPECT_EQ(note.channel, score::MidiChannel{3});
    }
}

// A MIDI file whose lyrics, each within the 4096 bytes a lyric holds, join
// into a lyrics line at the panel's bound or past it: the line at the bound is
// kept whole; the longer one is cut, at a character boundary, with a warning
// of the import.
TEST(PluginScoreJobs, ImportScoreCutsALyricsLineLongerThanThePanelHolds) {
    // Stops the test if the bound changes, since the lyric lengths, the expected sizes and the
    // number in the warning text are worked out for 131072.
    ASSERT_EQ(score::kMaxLyricsTextBytes, 131072u) << "the lyrics below are measured for this bound";
    const std::string cut_warning = "The lyrics text was longer than 131072 bytes and was cut";
    struct Case {
        const char* name;
        std::vector<std::string> last; // after 31 lyrics of 4095 bytes, which take 126976 with their spaces
        bool cut;
    };
    // 31 lyrics of 4095 bytes with a space after each take 31 * 4096 = 126976 bytes. Another 4096
    // give exactly 131072. In the second case 4094 bytes and a space reach 131071, and the
    // two-byte letter would end the line at 131073.
    const Case cases[] = {
        {"at the bound", {std::string(4096, 'z')}, false},
        // The two bytes of the letter are the line's 131072nd and 131073rd.
        {"past it, inside a letter", {std::string(4094, 'z'), "\u00E1"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lyrics;
        for (int i = 0; i < 31; ++i) {
            // Neighbouring lyrics use different letters, so swapped neighbours would break the
            // prefix check below.
            lyrics.emplace_back(4095, static_cast<char>('a' + i % 26));
        }
        lyrics.insert(lyrics.end(), c.last.begin(), c.last.end());
        score::ScoreDocument song;
        std::string line;
        for (std::uint32_t i = 0; i < lyrics.size(); ++i) {
            // Each note starts where the one before it ends (the third covers ticks 960 to 1440),
            // so the order in time is the order of `lyrics`, and the newest note is the one at the
            // back.
            ASSERT_TRUE(song.add_note_on_channel(i * 480, i * 480 + 480, 60, score::MidiChannel{0}));
            song.notes.back().lyric = lyrics[i];
            line += (i > 0 ? " " : "") + lyrics[i];
        }
        IoResult outcome = import_as_midi(song, "long.mid");
        auto* imported = std::get_if<result::ImportScore>(&outcome);
        ASSERT_NE(imported, nullptr) << plugin_job_failure(outcome);
        // 32 notes at the bound and 33 past it: the cut shortens the joined line, not the count.
        EXPECT_EQ(imported->vocal_note_count, lyrics.size());
        ASSERT_TRUE(imported->lyrics);
        const std::string& kept = *imported->lyrics;
        // A prefix alone could be too short, so the sizes below pin the length. At the bound, a
        // prefix of equal size means the line is whole.
        EXPECT_TRUE(line.starts_with(kept));
        EXPECT_TRUE(base::is_valid_utf8(kept));
        if (c.cut) {
            // A cut at 131072 would keep only the first byte of the letter, so it moves back to
            // 131071. The space before the letter is the last byte kept.
            EXPECT_EQ(kept.size(), 131071u);
            EXPECT_THAT(imported->warnings, ::testing::Contains(cut_warning));
        } else {
            EXPECT_EQ(kept.size(), 131072u);
            EXPECT_THAT(imported->warnings, ::testing::Not(::testing::Contains(cut_warning)));
        }
    }
}

// The package is installed and discovered, but `plugin_formats` stays empty, and the hint that
// works in the first test now fails. The job looks only at the formats handed to it, not at what
// is on disk.
TEST(PluginScoreJobs, ImportScoreWithoutPluginFormatsKnowsNoPluginHint) {
    DemoFormats demo;
    job::ImportScore import;
    import.options.hint = im_export::FormatHint::plugin("fmt.demo.notes");
    import.bytes = demo.bytes_of(kDemoSong);
    const IoResult outcome = testing::run_queued_job(std::move(import));
    EXPECT_EQ(plugin_job_failure(outcome), "score import: adapter `fmt.demo.notes` is not registered");
}

// This job is given neither path nor bytes. It asks for the file, reads and imports it, and
// reports through the same `result::ImportScore` as the job for a file already chosen.
TEST(PluginScoreJobs, ImportPluginFormatAsksForItsFileAndInfersSlurs) {
    DemoFormats demo;
    testing::StandInDialogs dialogs;
    // The second note has an empty lyric and starts at tick 480, where the first ends; the slur
    // checks rest on this. The text after `track|` comes back as the cast id of channel 0.
    test_support::write_file(demo.files / "run.dn", "track|cast.x\n60|0|480|la\n62|480|960|\n");
    dialogs.choose(demo.files / "run.dn");
    IoResult outcome = testing::run_queued_job(
        job::ImportPluginFormat{"fmt.demo.notes", "Demo notes", {"dn"}, demo.formats});
    auto* imported = std::get_if<result::ImportScore>(&outcome);
    ASSERT_NE(imported, nullptr) << plugin_job_failure(outcome);
    EXPECT_EQ(dialogs.shown(), (std::vector<Argv>{{"--file-selection", "--file-filter=Demo notes | *.dn"}}));
    EXPECT_EQ(imported->path, demo.files / "run.dn");
    EXPECT_FALSE(imported->target_channel);
    ASSERT_EQ(imported->document->notes.size(), 2u);
    // Slur inference is on: the second note continues the first.
    EXPECT_EQ(imported->document->notes[0].slur, score::SlurEdge::Start);
    EXPECT_EQ(imported->document->notes[1].slur, score::SlurEdge::Stop);
    EXPECT_EQ(imported->lyrics, "la");
    EXPECT_EQ(imported->document->cast_for_reading(0).cast_id, "cast.x");
}

// Each case also checks the dialog's arguments, which shows that the dialog opens before a bad
// format or file is noticed. An empty label becomes "Plugin format" in the filter and missing
// extensions become "*.bin", while the failure text keeps the label empty, hence its "()".
TEST(PluginScoreJobs, ImportPluginFormatFailures) {
    DemoFormats demo;
    struct Case {
        const char* name;
        std::string label;
        std::vector<std::string> extensions;
        const char* format_id;
        const char* file; // written with the demo song, unless null
        const char* filter;
        std::string message;
    };
    const Case cases[] = {
        {"an empty label and no extensions",
         "",
         {},
         "fmt.gone",
         "a.bin",
         "--file-filter=Plugin format | *.bin",
         "plugin import (): adapter `fmt.gone` is not registered"},
        {"a file that is gone",
         "Demo notes",
         {"dn", "txt"},
         "fmt.demo.notes",
         nullptr,
         "--file-filter=Demo notes | *.dn *.txt",
         "Read failed: No such file or directory (os error 2)"},
    };
    for (const Case& c : cases) {
        testing::StandInDialogs dialogs;
        if (c.file != nullptr) {
            test_support::write_file(demo.files / c.file, kDemoSong);
        }
        dialogs.choose(demo.files / (c.file != nullptr ? c.file : "gone.dn"));
        const IoResult outcome = testing::run_queued_job(
            job::ImportPluginFormat{c.format_id, c.label, c.extensions, demo.formats});
        EXPECT_EQ(plugin_job_failure(outcome), c.message) << c.name;
        EXPECT_EQ(dialogs.shown(), (std::vector<Argv>{{"--file-selection", c.filter}})) << c.name;
    }
    // A dismissed dialog ends the job.
    testing::StandInDialogs dialogs;
    dialogs.dismiss();
    const IoResult outcome = testing::run_queued_job(
        job::ImportPluginFormat{"fmt.demo.notes", "Demo notes", {"dn"}, demo.formats});
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(outcome)) << plugin_job_failure(outcome);
}

// Builds an export job for a song with a single note on channel 1. The song is finished before it
// is moved into the job, as the caller gets no other handle to it.
job::ExportPluginFormat demo_export(const DemoFormats& demo, std::string suggested_name,
                                    std::vector<std::string> extensions) {
    auto song = std::make_shared<score::ScoreDocument>();
    const auto id = song->add_note_on_channel(0, 480, 62, score::MidiChannel{1});
    EXPECT_TRUE(id);
    song->find_note(*id)->lyric = "la";
    return job::ExportPluginFormat{im_export::FormatHint::plugin("fmt.demo.notes"),
                                   "Demo notes",
                                   std::move(extensions),
                                   std::move(suggested_name),
                                   demo.formats,
                                   std::move(song)};
}

// The dialogs are dismissed, so only the proposal matters. "song" takes the first extension and
// becomes "song.sco". "song.final" already has an ending and stays as it is, although that ending
// is not in the list. Without extensions, "txt" serves for both the name and the filter.
TEST(PluginScoreJobs, ExportPluginFormatProposesANameWithTheFirstExtension) {
    DemoFormats demo;
    struct Case {
        const char* suggested;
        std::vector<std::string> extensions;
        Argv shown;
    };
    const std::string save = "--file-selection";
    const Case cases[] = {
        {"song",
         {"sco", "txt"},
         {save, "--save", "--confirm-overwrite", "--filename=song.sco",
          "--file-filter=Demo notes | *.sco *.txt"}},
        {"song.final",
         {"sco"},
         {save, "--save", "--confirm-overwrite", "--filename=song.final",
          "--file-filter=Demo notes | *.sco"}},
        {"song",
         {},
         {save, "--save", "--confirm-overwrite", "--filename=song.txt", "--file-filter=Demo notes | *.txt"}},
    };
    for (const Case& c : cases) {
        testing::StandInDialogs dialogs;
        dialogs.dismiss();
        const IoResult outcome = testing::run_queued_job(demo_export(demo, c.suggested, c.extensions));
        EXPECT_TRUE(std::holds_alternative<result::Cancelled>(outcome)) << plugin_job_failure(outcome);
        EXPECT_EQ(dialogs.shown(), std::vector<Argv>{c.shown}) << c.suggested;
    }
}

// The target already holds other text. Comparing the whole file shows that the export replaces it,
// with nothing of the old content left over.
TEST(PluginScoreJobs, ExportPluginFormatWritesTheExportedBytes) {
    DemoFormats demo;
    testing::StandInDialogs dialogs;
    const fs::path target = demo.files / "song.dn";
    test_support::write_file(target, "an older export");
    dialogs.choose(target);
    IoResult outcome = testing::run_queued_job(demo_export(demo, "song", {"dn"}));
    auto* exported = std::get_if<result::ExportPluginFormat>(&outcome);
    ASSERT_NE(exported, nullptr) << plugin_job_failure(outcome);
    EXPECT_EQ(exported->path, target);
    EXPECT_EQ(exported->label, "Demo notes");
    // The song sets no cast for channel 1, so the expected id is read from a fresh document
    // instead of being written out here.
    EXPECT_EQ(test_support::read_file(target),
              "track|" + score::ScoreDocument{}.cast_for_reading(1).cast_id + "\n62|0|480|la\n");
}

TEST(PluginScoreJobs, ExportPluginFormatFailures) {
    DemoFormats demo;
    {
        // The export fails before anything is written.
        testing::StandInDialogs dialogs;
        const fs::path target = demo.files / "kept.dn";
        test_support::write_file(target, "kept");
        dialogs.choose(target);
        job::ExportPluginFormat unknown = demo_export(demo, "song", {"dn"});
        unknown.hint = im_export::FormatHint::plugin("fmt.gone");
        const IoResult outcome = testing::run_queued_job(std::move(unknown));
        EXPECT_EQ(plugin_job_failure(outcome),
                  "plugin export (Demo notes): no export adapter matches format hint");
        EXPECT_EQ(test_support::read_file(target), "kept");
    }
    {
        testing::StandInDialogs dialogs;
        // The folder `missing` is not created, so the export gets as far as the write and fails
        // there.
        dialogs.choose(demo.files / "missing" / "song.dn");
        const IoResult outcome = testing::run_queued_job(demo_export(demo, "song", {"dn"}));
        EXPECT_THAT(plugin_job_failure(outcome), ::testing::StartsWith("Write failed: "));
        EXPECT_THAT(plugin_job_failure(outcome), ::testing::HasSubstr("No such file or directory"));
    }
}

// Calls the job function directly and not through the queue, because the cancel has to be in the
// job's context before the job starts. The dialog still opens once; its answer is then dropped and
// the target is not created.
TEST(PluginScoreJobs, ACancelBeforeTheExportDialogStillShowsIt) {
    DemoFormats demo;
    testing::StandInDialogs dialogs;
    testing::JobContextFixture fixture;
    fixture.cancel_level = 1;
    const fs::path target = demo.files / "never.dn";
    dialogs.choose(target);
    const IoResult outcome = export_plugin_format(demo_export(demo, "song", {"dn"}), fixture.context);
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(outcome)) << plugin_job_failure(outcome);
    EXPECT_EQ(dialogs.shown().size(), 1u);
    EXPECT_FALSE(fs::exists(target));
}

} // namespace
} // namespace editor::workers
