#include "editor/workers/jobs/reference_jobs.h"

#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"
#include "editor/workers/host/tests/stand_in_helper.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "editor/workers/jobs/tests/reference_rows.h"
#include "editor/workers/jobs/workspace_sync.h"
#include "project_store/project_store.h"
#include "test_support/oracles.h"

#include <gtest/gtest.h>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
namespace ps = project_store;
using project::test::sql_line;

using testing::add_references;
using testing::fail_writes_where;
using testing::references_of;

// A one-second recording made by sox: a 440 Hz tone, mono, at 22050 Hz.
fs::path recording(const fs::path& path) {
    // sox picks the output format from the path's extension, so a name ending in .flac gives FLAC.
    // One second at 22050 Hz is 22050 frames, the count the import test expects to find stored.
    const test_support::RunResult made = test_support::run(
        {"sox", "-n", "-r", "22050", "-c", "1", "-b", "16", path.string(), "synth", "1", "sine", "440"},
        {.input = {}, .extra_env = {"PATH=/usr/bin:/bin"}});
    EXPECT_EQ(made.status, 0) << made.err;
    return path;
}

TEST(ReferenceSync, ListedVoiceRowsAndEveryOtherRowReplaceTheDestinationsRows) {
    project::test::ProjectWorld world;
    const fs::path source = world.projects() / "source.velmora";
    const fs::path destination = world.projects() / "destination.velmora";
    add_references(source, {"guitar", "voice-2", "voice-3", "voice-10", "keys"}, "(gain:0.5)");
    add_references(destination, {"voice-2", "old"}, "(pan:-1.0)");

    // voice-3 is a voice row that is not listed, so it is left behind, while guitar and keys are
    // no voices and come along unlisted. In text order voice-10 precedes voice-2, since 1 sorts
    // before 2.
    ASSERT_TRUE(sync_references(source, destination, {"voice-2", "voice-10"}));
    // Listed voices by text order of their ids, then the other rows as read.
    EXPECT_EQ(references_of(destination),
              (std::vector<std::string>{"voice-10 (gain:0.5)", "voice-2 (gain:0.5)", "guitar (gain:0.5)",
                                        "keys (gain:0.5)"}));

    const fs::path empty = world.projects() / "empty.velmora";
    ASSERT_TRUE(ps::ProjectStore::open(empty));
    // The listed voice-2 is not in this source. That is no error, and the four rows copied above
    // are cleared rather than kept.
    ASSERT_TRUE(sync_references(empty, destination, {"voice-2"}));
    EXPECT_EQ(sql_line(destination, "SELECT count(*) FROM audio_track WHERE role = 'reference'"), "0");
}

TEST(ReferenceSync, AFailedCopyLeavesTheDestinationsEarlierRowsIntact) {
    project::test::ProjectWorld world;
    const fs::path source = world.projects() / "source.velmora";
    const fs::path destination = world.projects() / "destination.velmora";
    add_references(source, {"voice-1", "bass", "guitar"}, "(gain:0.5)");
    add_references(destination, {"voice-1", "drums"}, "(mute:true)");
    // By the order seen in the test above, voice-1 and bass are copied before guitar, so the
    // failure comes midway and there is something to undo.
    fail_writes_where(destination, "audio_track", "track_id = 'guitar'");
    const auto synced = sync_references(source, destination, {"voice-1"});
    ASSERT_FALSE(synced);
    EXPECT_TRUE(synced.error().starts_with("copy reference `guitar`: ")) << synced.error();
    EXPECT_TRUE(synced.error().ends_with("integer overflow")) << synced.error();
    EXPECT_EQ(references_of(destination),
              (std::vector<std::string>{"voice-1 (mute:true)", "drums (mute:true)"}));

    // By its text this path comes back to the projects folder, but the system cannot walk through
    // no-folder while it does not exist; were it created, the path would still name a directory.
    // Neither can be opened as a project.
    const auto missing = sync_references(world.projects() / "no-folder" / "x" / ".." / "..", destination, {});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("open source project: ")) << missing.error();
}

// Members are initialised in the order they are declared, and both paths are taken from world, so
// world has to stay above them. A test that needs another channel, head or path changes its own
// copy of the job.
struct ReferenceJobs : ::testing::Test {
    project::test::ProjectWorld world;
    testing::JobContextFixture job;
    testing::StandInHelper dialog{"sqlite3", "sox"};
    project::VocalRenderSettings settings = project::VocalRenderSettings::cpu(1);
    fs::path project_path = world.projects() / "song.velmora";
    fs::path workspace_path = world.data_dir() / "autosave" / "projects" / "song-ws.velmora";
    std::shared_ptr<const score::ScoreDocument> document =
        std::make_shared<const score::ScoreDocument>(project::test::song(1));

    void SetUp() override {
        // Each save leaves one manual snapshot in its file; the deletion test counts on from that
        // one.
        ASSERT_TRUE(project::save_with_settings(project_path, *document, settings));
        ASSERT_TRUE(project::save_with_settings(workspace_path, *document, settings));
    }
    // Leaves project_head unset. A job without a head is not held to the state it started from,
    // which lets the first import test run five imports in a row on the same document although
    // each one saves a new state.
    job::ImportReference import(std::uint8_t channel) const {
        return {project_path, workspace_path, document, settings, channel};
    }
    // The committed score's cast name of a channel, as stored.
    std::string stored_cast_name(const fs::path& project, std::uint8_t channel) const {
        auto opened = project::open(project);
        EXPECT_TRUE(opened) << opened.error().text();
        return opened ? opened->document.casts.at(channel).name : "";
    }
};

TEST_F(ReferenceJobs, WavAndFlacInAnyCaseGoIntoBothFilesWithAReferenceCastNamedAfterTheFile) {
    // The cast name is the file name without its extension, trimmed: `  Guide take .WAV` gives
    // `Guide take`. A name with nothing left after trimming, or one that is not valid UTF-8, falls
    // back to `Reference`.
    const struct {
        const char* file;
        std::uint8_t channel;
        const char* cast_name;
    } cases[] = {
        {"  Guide take .WAV", 1, "Guide take"}, {"choir.Flac", 2, "choir"},  {"   .wav", 3, "Reference"},
        {"\xff\xfe.flac", 4, "Reference"},      {"second.wav", 1, "second"}, // replaces channel 1's audio and
                                                                             // cast
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string ext = fs::path(c.file).extension().string();
        // Recorded under a plain lower-case name, then renamed to the case's name. Only `.WAV` and
        // `.wav` are matched and the rest are recorded as FLAC, so a case with another spelling of
        // wav needs adding here.
        const fs::path made = recording(
            world.projects() / ("made" + std::string(ext == ".WAV" || ext == ".wav" ? ".wav" : ".flac")));
        const fs::path chosen = world.projects() / c.file;
        fs::rename(made, chosen);
        dialog.choose(chosen);
        const auto imported =
            testing::expect_result<result::ImportReference>(run_io_job(import(c.channel), job.context));
        EXPECT_EQ(imported.source_path, chosen);
        EXPECT_EQ(imported.channel, c.channel);
        ASSERT_TRUE(imported.document);
        EXPECT_TRUE(imported.document->casts.at(c.channel).is_reference_audio());
        EXPECT_EQ(imported.document->casts.at(c.channel).name, c.cast_name);
        EXPECT_FALSE(document->casts.at(c.channel).is_reference_audio()); // the job's input is untouched
        // Channels count from 0 and voice tracks from 1, so channel 1 is stored as voice-2.
        const std::string track = "voice-" + std::to_string(c.channel + 1);
        for (const fs::path& file : {project_path, workspace_path}) {
            // Row count, sample rate, channels and frames in one line. The count of 1 also holds
            // after second.wav goes to channel 1 again, so the new audio took the place of the old
            // row.
            EXPECT_EQ(
                sql_line(file, "SELECT count(*) || ' ' || sample_rate || ' ' || channels || ' ' || frames "
                               "FROM audio_track WHERE role = 'reference' AND track_id = '" +
                                   track + "'"),
                "1 22050 1 22050");
            EXPECT_EQ(stored_cast_name(file, c.channel), c.cast_name);
        }
        const std::string metadata = sql_line(
            project_path,
            "SELECT metadata_ron FROM audio_track WHERE role = 'reference' AND track_id = '" + track + "'");
        EXPECT_TRUE(metadata.starts_with("(source_path:\"")) << metadata;
        EXPECT_TRUE(metadata.ends_with("\",offset_frames:0,gain:1.0,pan:0.0,mute:false)")) << metadata;
        EXPECT_EQ(metadata.find('\n'), std::string::npos);
    }
    // Still one dialog's arguments after five runs. The filter has lower-case patterns, yet the
    // job took `.WAV` and `.Flac` when the dialog returned them.
    EXPECT_EQ(dialog.recorded(),
              (std::vector<std::string>{"--file-selection", "--file-filter=Reference audio | *.wav *.flac"}));
}

TEST_F(ReferenceJobs, RefusalsDismissalsAndAnUnwritableWorkspaceKeepTheEarlierRecording) {
    // An earlier recording on channel 1, in both files.
    add_references(project_path, {"voice-2"}, "(source_path:\"earlier.wav\")");
    add_references(workspace_path, {"voice-2"}, "(source_path:\"earlier.wav\")");
    const std::vector<std::string> earlier{"voice-2 (source_path:\"earlier.wav\")"};

    const fs::path mp3 = world.projects() / "take.mp3";
    test_support::write_file(mp3, "ID3");
    dialog.choose(mp3);
    // The rows are not looked at after this refusal or the dismissal below; the comparisons after
    // the blocked import cover them too.
    const IoResult refused = run_io_job(import(1), job.context);
    ASSERT_NE(failure_message(refused), nullptr);
    EXPECT_EQ(*failure_message(refused),
              "Import reference: invalid project data: reference `" + mp3.string() + "` must be WAV or FLAC");

    // Closing the dialog is a result of its own, not a failure, so there is no message to show.
    dialog.dismiss();
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(run_io_job(import(1), job.context)));

    // A workspace that cannot be opened: the project file gets its earlier row back.
    const fs::path take = recording(world.projects() / "take.wav");
    dialog.choose(take);
    job::ImportReference blocked = import(1);
    blocked.workspace_path = world.projects() / "a-folder";
    fs::create_directories(blocked.workspace_path);
    const IoResult failed = run_io_job(blocked, job.context);
    ASSERT_NE(failure_message(failed), nullptr);
    EXPECT_TRUE(failure_message(failed)->starts_with("Import reference workspace cache: "))
        << *failure_message(failed);
    EXPECT_EQ(references_of(project_path), earlier);
    EXPECT_EQ(references_of(workspace_path), earlier);

    // A channel without earlier audio ends with none.
    dialog.choose(take);
    // Channel 5 is voice-6, which neither file has. Taking the import back here means removing the
    // new row, as there is no old one to restore.
    blocked.channel = 5;
    ASSERT_NE(failure_message(run_io_job(blocked, job.context)), nullptr);
    EXPECT_EQ(sql_line(project_path, "SELECT count(*) FROM audio_track WHERE track_id = 'voice-6'"), "0");

    // A raised cancel level stops the job after the dialog, before any file.
    dialog.choose(take);
    // The dialog has a file to give, so Cancelled can come from the level alone and not from a
    // dismissal.
    job.cancel_level = 1;
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(run_io_job(import(1), job.context)));
    EXPECT_EQ(references_of(project_path), earlier);
}

// Reference jobs save the score into the project file too: from a state
// another editor's save has replaced, they are refused like a save, and the
// file keeps that save and its reference rows.
TEST_F(ReferenceJobs, FromAStateAnotherSaveReplacedTheyAreRefused) {
    const auto opened = project::open(project_path);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(project::save_with_settings(project_path, project::test::song(2, "other"), settings));
    add_references(project_path, {"voice-2"}, "(source_path:\"earlier.wav\")");
    const std::vector<std::string> earlier{"voice-2 (source_path:\"earlier.wav\")"};

    dialog.choose(recording(world.projects() / "take.wav"));
    job::ImportReference stale = import(1);
    stale.project_head = opened->head;
    const IoResult refused = run_io_job(stale, job.context);
    ASSERT_NE(failure_message(refused), nullptr);
    EXPECT_TRUE(failure_message(refused)->starts_with(
        "Save imported reference voice: project was saved by another writer: "))
        << *failure_message(refused);
    ASSERT_TRUE(std::get<result::Failed>(refused).notice);
    EXPECT_TRUE(std::get<result::Failed>(refused).notice->offer_save_as);
    EXPECT_EQ(references_of(project_path), earlier);
    // The import would have named the cast after take.wav; another name shows that the job's score
    // was not saved.
    EXPECT_NE(stored_cast_name(project_path, 1), "take");
    EXPECT_EQ(project::open(project_path)->document.name, "other");

    const job::DeleteReferenceVoice deletion{project_path, workspace_path, document, settings, 1,
                                             opened->head};
    const IoResult refused_deletion = run_io_job(deletion, job.context);
    ASSERT_NE(failure_message(refused_deletion), nullptr);
    EXPECT_TRUE(failure_message(refused_deletion)->starts_with("Save deleted reference voice: "))
        << *failure_message(refused_deletion);
    EXPECT_EQ(references_of(project_path), earlier);
    EXPECT_EQ(project::open(project_path)->document.name, "other");

    // From the state the file holds, the import goes through and tells the
    // head it left.
    dialog.choose(recording(world.projects() / "take.wav"));
    job::ImportReference current = import(1);
    // The document is still the fixture's first song and not `other`. The head decides whether the
    // save is accepted, not the score the job carries.
    current.project_head = project::open(project_path)->head;
    const auto imported = testing::expect_result<result::ImportReference>(run_io_job(current, job.context));
    EXPECT_EQ(std::to_string(imported.head),
              sql_line(project_path, "SELECT committed_snapshot_id FROM project_head"));
}

TEST_F(ReferenceJobs, ASaveThatFailsRestoresBothFilesEarlierRows) {
    add_references(project_path, {"voice-2"}, "(source_path:\"earlier.wav\")");
    add_references(workspace_path, {"voice-2"}, "(source_path:\"workspace.wav\")");
    // The project file refuses the score's new snapshot.
    fail_writes_where(project_path, "project_snapshot", "1");
    dialog.choose(recording(world.projects() / "take.wav"));
    const IoResult failed = run_io_job(import(1), job.context);
    ASSERT_NE(failure_message(failed), nullptr);
    EXPECT_TRUE(failure_message(failed)->starts_with("Save imported reference voice: "))
        << *failure_message(failed);
    EXPECT_EQ(references_of(project_path),
              (std::vector<std::string>{"voice-2 (source_path:\"earlier.wav\")"}));
    EXPECT_EQ(references_of(workspace_path),
              (std::vector<std::string>{"voice-2 (source_path:\"workspace.wav\")"}));
}

TEST_F(ReferenceJobs, DeleteSavesAndRemovesFromBothFilesOrOnceWhenTheyAreOne) {
    add_references(project_path, {"voice-3", "guitar"}, "()");
    add_references(workspace_path, {"voice-3"}, "()");
    const job::DeleteReferenceVoice remove{project_path, workspace_path, document, settings, 2};
    const auto removed =
        testing::expect_result<result::DeleteReferenceVoice>(run_io_job(remove, job.context));
    EXPECT_EQ(removed.channel, 2);
    ASSERT_TRUE(removed.document);
    EXPECT_NE(removed.document, document); // a copy of its own
    EXPECT_EQ(references_of(project_path), (std::vector<std::string>{"guitar ()"}));
    EXPECT_TRUE(references_of(workspace_path).empty());
    for (const fs::path& file : {project_path, workspace_path}) {
        // One snapshot from SetUp and one from the deletion.
        EXPECT_EQ(sql_line(file, "SELECT count(*) FROM project_snapshot WHERE kind = 'manual'"), "2");
    }

    // One file for both: one save, one removal; a track without rows succeeds.
    const job::DeleteReferenceVoice one_file{project_path, project_path, document, settings, 2};
    testing::expect_result<result::DeleteReferenceVoice>(run_io_job(one_file, job.context));
    // Two snapshots were there already. Saving once per path would make four.
    EXPECT_EQ(sql_line(project_path, "SELECT count(*) FROM project_snapshot WHERE kind = 'manual'"), "3");
    EXPECT_EQ(references_of(project_path), (std::vector<std::string>{"guitar ()"}));

    const job::DeleteReferenceVoice unsaved{world.projects() / "folder", workspace_path, document, settings,
                                            0};
    fs::create_directories(world.projects() / "folder");
    const IoResult failed = run_io_job(unsaved, job.context);
    ASSERT_NE(failure_message(failed), nullptr);
    EXPECT_TRUE(failure_message(failed)->starts_with("Save deleted reference voice: "))
        << *failure_message(failed);
}

} // namespace
} // namespace editor::workers
