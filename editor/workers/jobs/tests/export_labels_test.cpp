/*
 * Runs the label export job on a two-voice song and checks the files written, the save dialog
 * shown and the result handed back. A test first scripts the dialog's answer with choose or
 * dismiss, edits the song if it needs to, and then calls run; expected plans the same song
 * directly and gives the texts to compare with. The last tests pass an exported file on to the
 * engine's command line and look at the order of planning, cancelling and asking for a path.
 */
#include "editor/workers/jobs/export_labels.h"

#include "editor/project/tests/project_world.h"
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "editor/workers/jobs/tests/stand_in_dialogs.h"
#include "editor/workers/jobs/tests/stem_file_oracles.h"
#include "engine/cli/tests/command_child.h"
#include "test_support/file_writes.h"

#include <gtest/gtest.h>

#include <array>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// A two-voice song named Song whose second voice is active, with the project's
// test language package installed, and a folder to export into.
struct LabelWorld {
    // The song is shared with the job and not copied, so edits to it must come before run.
    project::test::ProjectWorld world;
    test_support::TempDir out;
    testing::StandInDialogs dialogs;
    testing::JobContextFixture fixture;
    std::shared_ptr<score::ScoreDocument> song =
        std::make_shared<score::ScoreDocument>(project::test::song(2, "Song"));

    // Channels count from zero and voices from one, so channel 1 is voice 2, the "ch2" of the file
    // names.
    LabelWorld() { song->active_channel = score::MidiChannel(1); }

    IoResult run() { return run_io_job(job::ExportLabels{"Song", song, 2}, fixture.context); }

    // The reference for the exported texts, made by the planner without the job around it. If
    // planning fails, the failure is recorded and an empty export comes back.
    surface::dravito::LabelExport expected() const {
        auto labels = surface::dravito::plan_active_voice(*song);
        EXPECT_TRUE(labels) << labels.error().text();
        return labels ? *labels : surface::dravito::LabelExport{};
    }
};

std::string message_of(const IoResult& result) {
    const std::string* message = failure_message(result);
    EXPECT_NE(message, nullptr) << "result kind " << result.index();
    return message ? *message : "";
}

TEST(ExportLabels, WritesTheFullContextLabelsAndTheMonoSibling) {
    LabelWorld w;
    // Only this path is chosen; the mono file's name is derived from it, with ".mono" put before
    // ".lab".
    w.dialogs.choose(w.out / "Song.ch2.lab");
    IoResult result = w.run();
    auto* exported = std::get_if<result::ExportLabels>(&result);
    ASSERT_NE(exported, nullptr) << message_of(result);

    const surface::dravito::LabelExport expected = w.expected();
    // Without this guard, an empty plan and an empty file would agree and the comparison below
    // would prove nothing.
    ASSERT_FALSE(expected.full_context_lab.empty());
    EXPECT_EQ(exported->path, w.out / "Song.ch2.lab");
    EXPECT_EQ(exported->source, "language plugin");
    EXPECT_EQ(exported->messages, expected.diagnostics);
    EXPECT_EQ(exported->row_count, expected.row_count);
    EXPECT_EQ(exported->voice_number, 2);
    EXPECT_EQ(test_support::read_file(w.out / "Song.ch2.lab"), expected.full_context_lab);
    EXPECT_EQ(test_support::read_file(w.out / "Song.ch2.mono.lab"), expected.mono_lab);
    // The exact listing also shows that no temporary file stays behind.
    EXPECT_EQ(testing::folder_entries(w.out.path()), (Argv{"Song.ch2.lab", "Song.ch2.mono.lab"}));
    EXPECT_EQ(w.dialogs.shown(), (std::vector<Argv>{{"--file-selection", "--save", "--confirm-overwrite",
                                                     "--filename=Song.ch2.lab",
                                                     "--file-filter=Sinsy full-context lab | *.lab"}}));
    // The export reports no progress.
    EXPECT_TRUE(w.fixture.drain().empty());
}

TEST(ExportLabels, AMonoFileThatCannotBeWrittenDoesNotFailTheExport) {
    LabelWorld w;
    // A folder stands where the mono file belongs, and its content keeps it from being replaced as
    // an empty one.
    fs::create_directories(w.out / "Song.ch2.mono.lab" / "inside");
    w.dialogs.choose(w.out / "Song.ch2.lab");
    IoResult result = w.run();
    ASSERT_TRUE(std::holds_alternative<result::ExportLabels>(result)) << message_of(result);
    EXPECT_EQ(test_support::read_file(w.out / "Song.ch2.lab"), w.expected().full_context_lab);
    EXPECT_TRUE(fs::is_directory(w.out / "Song.ch2.mono.lab" / "inside"));
    EXPECT_EQ(testing::folder_entries(w.out.path()), (Argv{"Song.ch2.lab", "Song.ch2.mono.lab"}));
}

TEST(ExportLabels, AFailedWriteLeavesTheEarlierFileAsItWas) {
    LabelWorld w;
    const fs::path target = w.out / "Song.ch2.lab";
    // At 44 bytes, this text is longer than the limit of 16, so a write that truncated the file in
    // place would change its checksum.
    test_support::write_file(target, "earlier labels, longer than the limit below\n");
    const std::string before = testing::sha256sum(target);
    w.expected(); // the package's own files are read before the limit
    w.dialogs.choose(target);

    // Declared outside the block because the limit has to be lifted again before the result is
    // checked.
    IoResult result = result::Failed{"the job did not run"};
    {
        // Writes past byte 16 of a file now fail; error 27 is Linux's "File too large".
        const test_support::FileSizeLimit limit(16);
        result = w.run();
    }
    EXPECT_EQ(message_of(result), "Export failed: File too large (os error 27)");
    EXPECT_EQ(testing::sha256sum(target), before);
    // Neither a partial file nor a mono sibling is left beside the old one.
    EXPECT_EQ(testing::folder_entries(w.out.path()), Argv{"Song.ch2.lab"});
}

// A voice whose first consonant is sung before the song's start: its label
// starts below zero in the exported file, and the engine renders that file
// as it is, on the project's tiny voice.
TEST(ExportLabels, LabelsStartingBelowZeroRenderInTheEngine) {
    LabelWorld w;
    // The active voice sings A4, B4 and C5: keys without a sharp, whose
    // label text the engine reads.
    for (std::size_t i = 3; i < 6; ++i) {
        // The first voice's three notes come first in the list, so 3 to 5 are the active voice's,
        // and i - 3 picks keys 69, 71 and 72.
        w.song->notes[i].midi = std::array<std::uint8_t, 3>{69, 71, 72}[i - 3];
    }
    w.song->notes[3].timing_nudge_ticks = -48; // its first note
    w.dialogs.choose(w.out / "Song.ch2.lab");
    IoResult result = w.run();
    ASSERT_TRUE(std::holds_alternative<result::ExportLabels>(result)) << message_of(result);
    const std::string labels = test_support::read_file(w.out / "Song.ch2.lab");
    // The text begins with the first row's start time, so a leading minus sign means a start below
    // zero.
    ASSERT_TRUE(labels.starts_with("-")) << labels;

    // Blank values shut out whatever the caller's environment holds; the library and the voice are
    // named by arguments instead.
    test_support::RunOptions options =
        engine::onnx::kit::with_env({"VELMORA_LOG=", "QUILLSTONE_ORT_LIB=", "QUILLSTONE_MODEL_DIR="});
    // The label's name and "render" are relative paths and resolve in the export folder.
    options.working_dir = w.out.path().string();
    const auto rendered =
        test_support::run({engine::cli::command_child::quillstone_binary(), "Song.ch2.lab", "--output-dir",
                           "render", "--model-dir", engine::onnx::kit::voice_dir().string(), "--ort-lib",
                           engine::onnx::kit::ort_library().string()},
                          options);
    ASSERT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_TRUE(rendered.out.starts_with("wrote ")) << rendered.out;
    // The timed labels keep the exported start.
    const std::string timed = test_support::read_file(w.out / "render" / "Song.ch2.lab");
    // Compares the text up to the first space, which is the first row's start time, sign included.
    EXPECT_EQ(timed.substr(0, timed.find(' ')), labels.substr(0, labels.find(' ')));
    EXPECT_TRUE(fs::is_regular_file(w.out / "render" / "Song.ch2.wav"));
}

TEST(ExportLabels, PlanningFailsBeforeAnyDialogAndCancelsAreLookedAtAroundIt) {
    {
        LabelWorld w;
        // Cast 1 is the active voice's. The failure has to come before the dialog, so that nobody
        // picks a path for an export that cannot be made.
        w.song->casts[1].language_plugin_id = "lang.vi.missing";
        EXPECT_EQ(message_of(w.run()), "Plan engine failed: language module missing: lang.vi.missing");
        EXPECT_TRUE(w.dialogs.shown().empty());
    }
    {
        LabelWorld w;
        // Already raised when the job starts, so the dialog must not open.
        w.fixture.cancel_level = 1;
        EXPECT_TRUE(std::holds_alternative<result::Cancelled>(w.run()));
        EXPECT_TRUE(w.dialogs.shown().empty());
    }
    {
        LabelWorld w;
        // Here the dialog does open once, and closing it without a path counts as a cancel that
        // writes nothing.
        w.dialogs.dismiss();
        EXPECT_TRUE(std::holds_alternative<result::Cancelled>(w.run()));
        EXPECT_EQ(w.dialogs.shown().size(), 1u);
        EXPECT_EQ(testing::folder_entries(w.out.path()), Argv{});
    }
}

} // namespace
} // namespace editor::workers
