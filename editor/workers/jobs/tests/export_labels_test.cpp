#include "editor/workers/jobs/export_labels.h"

#include "editor/project/tests/project_world.h"
#include "editor/surface/dravito/dravito_nozzle.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "editor/workers/jobs/tests/stand_in_dialogs.h"
#include "editor/workers/jobs/tests/stem_file_oracles.h"
#include "test_support/file_writes.h"

#include <gtest/gtest.h>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
using Argv = std::vector<std::string>;

// A two-voice song named Song whose second voice is active, with the project's
// test language package installed, and a folder to export into.
struct LabelWorld {
    project::test::ProjectWorld world;
    test_support::TempDir out;
    testing::StandInDialogs dialogs;
    testing::JobContextFixture fixture;
    std::shared_ptr<score::ScoreDocument> song =
        std::make_shared<score::ScoreDocument>(project::test::song(2, "Song"));

    LabelWorld() { song->active_channel = score::MidiChannel(1); }

    IoResult run() { return run_io_job(job::ExportLabels{"Song", song, 2}, fixture.context); }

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
    w.dialogs.choose(w.out / "Song.ch2.lab");
    IoResult result = w.run();
    auto* exported = std::get_if<result::ExportLabels>(&result);
    ASSERT_NE(exported, nullptr) << message_of(result);

    const surface::dravito::LabelExport expected = w.expected();
    ASSERT_FALSE(expected.full_context_lab.empty());
    EXPECT_EQ(exported->path, w.out / "Song.ch2.lab");
    EXPECT_EQ(exported->source, "language plugin");
    EXPECT_EQ(exported->messages, expected.diagnostics);
    EXPECT_EQ(exported->row_count, expected.row_count);
    EXPECT_EQ(exported->voice_number, 2);
    EXPECT_EQ(test_support::read_file(w.out / "Song.ch2.lab"), expected.full_context_lab);
    EXPECT_EQ(test_support::read_file(w.out / "Song.ch2.mono.lab"), expected.mono_lab);
    EXPECT_EQ(testing::folder_entries(w.out.path()), (Argv{"Song.ch2.lab", "Song.ch2.mono.lab"}));
    EXPECT_EQ(w.dialogs.shown(), (std::vector<Argv>{{"--file-selection", "--save", "--confirm-overwrite",
                                                     "--filename=Song.ch2.lab",
                                                     "--file-filter=Sinsy full-context lab | *.lab"}}));
    EXPECT_TRUE(w.fixture.drain().empty());
}

TEST(ExportLabels, AMonoFileThatCannotBeWrittenDoesNotFailTheExport) {
    LabelWorld w;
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
    test_support::write_file(target, "earlier labels, longer than the limit below\n");
    const std::string before = testing::sha256sum(target);
    w.expected(); // the package's own files are read before the limit
    w.dialogs.choose(target);

    IoResult result = result::Failed{"the job did not run"};
    {
        const test_support::FileSizeLimit limit(16);
        result = w.run();
    }
    EXPECT_EQ(message_of(result), "Export failed: File too large (os error 27)");
    EXPECT_EQ(testing::sha256sum(target), before);
    EXPECT_EQ(testing::folder_entries(w.out.path()), Argv{"Song.ch2.lab"});
}

TEST(ExportLabels, PlanningFailsBeforeAnyDialogAndCancelsAreLookedAtAroundIt) {
    {
        LabelWorld w;
        w.song->casts[1].language_plugin_id = "lang.vi.missing";
        EXPECT_EQ(message_of(w.run()), "Plan engine failed: language module missing: lang.vi.missing");
        EXPECT_TRUE(w.dialogs.shown().empty());
    }
    {
        LabelWorld w;
        w.fixture.cancel_level = 1;
        EXPECT_TRUE(std::holds_alternative<result::Cancelled>(w.run()));
        EXPECT_TRUE(w.dialogs.shown().empty());
    }
    {
        LabelWorld w;
        w.dialogs.dismiss();
        EXPECT_TRUE(std::holds_alternative<result::Cancelled>(w.run()));
        EXPECT_EQ(w.dialogs.shown().size(), 1u);
        EXPECT_EQ(testing::folder_entries(w.out.path()), Argv{});
    }
}

} // namespace
} // namespace editor::workers
