/*
 * Tests the parts that score jobs have in common: picking out sung notes and joining their lyrics,
 * listing the channels in use, naming plugin files, reading a score file and noticing a cancel.
 * The note and name helpers are plain calls on values, largely from tables of cases. The file
 * reader gets a temporary folder with real files, a pipe and a device link, and the cancel check
 * gets a job context.
 */
#include "editor/workers/jobs/score_job_frame.h"

#include "editor/score/score_load.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "test_support/file_writes.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace editor::workers {
namespace {

score::Note note(std::uint64_t id, std::uint32_t start, std::optional<std::string> lyric,
                 std::uint8_t channel = 0) {
    score::Note n;
    n.id = score::NoteId{id};
    n.start_tick = start;
    n.end_tick = start + 240;
    n.midi = 60;
    n.channel = score::MidiChannel(channel);
    n.lyric = std::move(lyric);
    return n;
}

TEST(ScoreJobFrame, VocalNotesAreThoseWithSungTextAfterTrimming) {
    // A lone `+` or `-` is a mark and not text, even with white space around it, but `++` and `--`
    // count as sung. Trimming covers the ideographic space as well as ASCII white space.
    const struct {
        std::optional<std::string> lyric;
        bool vocal;
    } cases[] = {
        {"la", true},
        {"+", false},
        {" ", false},
        {"-", false},
        {"lu", true},
        {std::nullopt, false},
        {"", false},
        {"\u3000+\t", false}, // ideographic space and a tab around a
                              // mark
        {" - ", false},
        {"++", true},
        {"--", true},
        {" la ", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_vocal_note(note(1, 0, c.lyric)), c.vocal) << c.lyric.value_or("<none>");
    }
}

TEST(ScoreJobFrame, LyricsLineKeepsVocalLyricsAsStoredInStartThenIdOrder) {
    // Stored out of order: la, +, " ", -, lu by start tick, and two notes on
    // one tick whose ids decide.
    const std::vector<score::Note> notes{
        note(9, 960, "lu"), note(2, 240, "+"),  note(1, 0, "la"),     note(3, 480, " "),
        note(4, 720, "-"),  note(7, 1200, "b"), note(6, 1200, " a "),
    };
    EXPECT_EQ(count_vocal_notes(notes), 4u);
    // By start tick the sung notes are la at 0 and lu at 960, then at 1200 ` a ` with id 6 before
    // b with id 7. They are joined by one space each and keep their own, hence two spaces on
    // either side of a.
    EXPECT_EQ(lyrics_line(notes), std::optional<std::string>("la lu  a  b"));

    const std::vector<score::Note> unsung{note(1, 0, "+"), note(2, 0, std::nullopt), note(3, 0, "\t")};
    EXPECT_EQ(count_vocal_notes(unsung), 0u);
    // Nothing to sing gives no value, which differs from an empty line.
    EXPECT_EQ(lyrics_line(unsung), std::nullopt);
    EXPECT_EQ(lyrics_line({}), std::nullopt);
}

TEST(ScoreJobFrame, ChannelsAreDistinctAndAscending) {
    const struct {
        std::vector<std::uint8_t> in;
        std::vector<std::uint8_t> out;
    } cases[] = {
        {{3, 0, 3}, {0, 3}},
        {{}, {}},
        {{15, 7, 1, 7, 15, 0}, {0, 1, 7, 15}},
    };
    for (const auto& c : cases) {
        std::vector<score::Note> notes;
        for (std::uint8_t channel : c.in) {
            notes.push_back(note(notes.size() + 1, 0, "la", channel));
        }
        std::vector<std::uint8_t> got;
        for (score::MidiChannel channel : note_channels(notes)) {
            got.push_back(channel.value);
        }
        EXPECT_EQ(got, c.out);
    }
}

TEST(ScoreJobFrame, PluginFormatFiltersAndProposedNamesFallBack) {
    using Strings = std::vector<std::string>;
    EXPECT_EQ(format_filter_name(""), "Plugin format");
    EXPECT_EQ(format_filter_name("Sco text"), "Sco text");
    EXPECT_EQ(format_filter_extensions(Strings{}, kPluginImportFallbackExtension), Strings{"bin"});
    EXPECT_EQ(format_filter_extensions(Strings{}, kPluginExportFallbackExtension), Strings{"txt"});
    // The fallback stands in for an empty list and is not added to one that has entries.
    EXPECT_EQ(format_filter_extensions(Strings{"sco", "txt"}, kPluginImportFallbackExtension),
              (Strings{"sco", "txt"}));

    // A dot anywhere in the suggested name, even first or last, means that nothing is added.
    // Without one the first extension is appended, or txt when there are none, so `song` becomes
    // `song.sco` or `song.txt` and an empty name `.sco`.
    const struct {
        std::string suggested;
        Strings extensions;
        std::string proposed;
    } cases[] = {
        {"song", {"sco", "txt"}, "song.sco"},
        {"song.final", {"sco"}, "song.final"},
        {"song", {}, "song.txt"},
        {".hidden", {"sco"}, ".hidden"},
        {"song.", {}, "song."},
        {"", {"sco"}, ".sco"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(proposed_export_name(c.suggested, c.extensions), c.proposed) << c.suggested;
    }
}

TEST(ScoreJobFrame, ReadsTheWholeFileOrSaysWhyNot) {
    test_support::TempDir dir;
    // The length is passed because the bytes contain zeros, at which a plain C string would end: 4
    // + 3 + 3 + 5 = 15.
    const std::string bytes = std::string("MThd\0\0\0\x06\xff\x80 tail", 15);
    test_support::write_file(dir / "a.mid", bytes);
    auto read = read_score_file(dir / "a.mid");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(std::string((*read)->begin(), (*read)->end()), bytes);

    auto missing = read_score_file(dir / "none.mid");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Read failed: No such file or directory (os error 2)");
    auto folder = read_score_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "Read failed: Is a directory (os error 21)");

    // What no score file is: a named pipe (here with a writer that would
    // send the file), a link to an endless device, a file over the limit.
    test_support::PipeFeeder fed(
        dir / "piped.mid", [&] { return bytes; }, bytes.size());
    std::filesystem::create_symlink("/dev/zero", dir / "zero.mid");
    // One byte over the limit is enough to be refused. The file is sparse, so the size is there
    // without the data being written.
    test_support::make_sparse_file(dir / "huge.mid", score::kScoreFileLimit.bytes + 1);
    // The link is judged by what it points to, so zero.mid is reported as a character device.
    const std::pair<const char*, std::string> refused[] = {
        {"piped.mid", "Read failed: file is not a regular file but a named pipe"},
        {"zero.mid", "Read failed: file is not a regular file but a character device"},
        {"huge.mid", fmt::format("Read failed: file is {} bytes, over the {}-byte limit for a score file",
                                 score::kScoreFileLimit.bytes + 1, score::kScoreFileLimit.bytes)},
    };
    for (const auto& [name, message] : refused) {
        auto read_back = read_score_file(dir / name);
        ASSERT_FALSE(read_back) << name;
        EXPECT_EQ(read_back.error(), message);
    }
}

TEST(ScoreJobFrame, CancelCheckReadsTheLaneLevel) {
    testing::JobContextFixture fixture;
    EXPECT_FALSE(cancel_requested(fixture.context));
    // The context sees the level change after it was built. Both 1 and 255 count as a request.
    fixture.cancel_level = 1;
    EXPECT_TRUE(cancel_requested(fixture.context));
    fixture.cancel_level = 255;
    EXPECT_TRUE(cancel_requested(fixture.context));
}

} // namespace
} // namespace editor::workers
