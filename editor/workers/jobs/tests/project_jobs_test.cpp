#include "editor/workers/jobs/project_jobs.h"

#include "editor/paths.h"
#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"
#include "editor/score/long_lyrics.h"
#include "editor/score/score_text.h"
#include "editor/workers/host/tests/stand_in_helper.h"
#include "editor/workers/jobs/tests/job_context_fixture.h"
#include "editor/workers/jobs/tests/reference_rows.h"
#include "editor/workspace_lock.h"
#include "project_store/project_store.h"

#include <gtest/gtest.h>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
namespace ps = project_store;
using project::test::sql_line;

using testing::add_references;
using testing::expect_result;
using testing::fail_writes_where;
using testing::references_of;

// The world is declared first, so it is built before the other members and destroyed after them.
// workspace_of asks AppPaths anew on each call, which gives the tests the saved workspace path
// that belongs to a project file.
struct ProjectJobs : ::testing::Test {
    project::test::ProjectWorld world;
    testing::JobContextFixture job;
    testing::StandInHelper dialog{"sqlite3", "sox"};
    project::VocalRenderSettings settings = project::VocalRenderSettings::cpu(1);

    fs::path path(const char* name) const { return world.projects() / name; }
    fs::path workspace_of(const fs::path& project) const {
        return AppPaths::discover().saved_workspace_project_path(project);
    }
};

TEST_F(ProjectJobs, OpenAsksWithThreeFiltersAndALegacyFileOpensAsItsContainer) {
    const fs::path legacy = path("old.velmora.ron");
    // A legacy project is plain score text. Opening it creates a container next to it, under the
    // name without ".ron", and that container is the path the result reports.
    test_support::write_file(legacy, *score::to_score_text(project::test::song(1, "old")));
    dialog.choose(legacy);
    const auto opened = expect_result<result::OpenProject>(run_io_job(job::OpenProject{}, job.context));
    EXPECT_EQ(opened.path, path("old.velmora"));
    ASSERT_TRUE(opened.document);
    EXPECT_EQ(opened.document->name, "old");
    // The conversion is stored as a single manual snapshot, the same kind that a save adds.
    EXPECT_EQ(sql_line(opened.path, "SELECT count(*) FROM project_snapshot WHERE kind = 'manual'"), "1");
    EXPECT_EQ(dialog.recorded(),
              (std::vector<std::string>{"--file-selection", "--file-filter=Velmora project | *.velmora",
                                        "--file-filter=Legacy Velmora RON | *.velmora.ron *.ron",
                                        "--file-filter=Legacy JSON | *.velmora.json *.json"}));

    dialog.dismiss();
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(run_io_job(job::OpenProject{}, job.context)));
    dialog.choose(legacy);
    // A valid answer is waiting in the dialog, yet the raised level still makes the open end as
    // Cancelled. It is set back afterwards, or the broken file below would give Cancelled instead
    // of a failure.
    job.cancel_level = 1;
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(run_io_job(job::OpenProject{}, job.context)));
    job.cancel_level = 0;

    // The text breaks off after its first field name, so it cannot be parsed as a score.
    test_support::write_file(path("broken.ron"), "(name: ");
    dialog.choose(path("broken.ron"));
    const IoResult broken = run_io_job(job::OpenProject{}, job.context);
    ASSERT_NE(failure_message(broken), nullptr);
    EXPECT_TRUE(failure_message(broken)->starts_with("Open failed: ")) << *failure_message(broken);
    // The notice the window keeps names the file and the error.
    const auto& notice = std::get<result::Failed>(broken).notice;
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, i18n::UiMessage("notice-open-failed-title").with("file", "broken.ron"));
    // The detail is the full path, an empty line and the same error as in the failure message,
    // less its "Open failed: " prefix. The title carries only the file name.
    EXPECT_EQ(notice->detail, path("broken.ron").string() + "\n\n" +
                                  failure_message(broken)->substr(std::string("Open failed: ").size()));
    EXPECT_EQ(notice->advice.id, "notice-open-failed-advice");
    EXPECT_FALSE(notice->offer_save_as);
}

// Lyrics and phonemes too long to keep are cut as a file opens: the open's notice says
// what was cut and that the file keeps it whole (a legacy file's container
// holds it cut). A file with none has no notice.
TEST_F(ProjectJobs, AnOpenThatCutLyricsComesWithItsNotice) {
    score::ScoreDocument long_song = project::test::song(1, "long");
    // Each of the three texts is over its limit: the lyric has 5000 bytes where 4096 are kept, and
    // the other two exceed theirs by a single byte.
    long_song.notes[1].lyric = std::string(5000, 'b');
    long_song.notes[0].phoneme_override = std::string(score::kMaxPhonemeOverrideBytes + 1, 'a');
    long_song.meta.batch_lyrics = std::string(score::kMaxLyricsTextBytes + 1, 'c');
    const std::string text = *score::to_score_text(long_song);
    // Writes the score text straight into the store's "__score__" track, so the cutting is left to
    // the open. An ASSERT in here returns from the lambda only: the failure is recorded and the
    // test goes on.
    const auto put_score = [&](const char* name, const std::string& score_text) {
        auto store = ps::ProjectStore::open(path(name));
        ASSERT_TRUE(store) << store.error().message();
        ASSERT_TRUE(store->put_track_definition("__score__", 1, score_text));
    };
    put_score("long.velmora", text);
    put_score("short.velmora", *score::to_score_text(project::test::song(1)));
    test_support::write_file(path("long.velmora.ron"), text);
    // Lyrics and phoneme overrides are counted per note, one each here. The batch lyrics are a
    // single text and so have no count.
    const std::string cut = "1 lyric(s) were longer than 4096 bytes and were cut\n"
                            "1 phoneme override(s) were longer than 1024 bytes and were cut\n"
                            "The lyrics text was longer than " +
                            std::to_string(score::kMaxLyricsTextBytes) + " bytes and was cut";
    struct Case {
        const char* file;
        const char* advice; // none: no notice
    };
    // Both long files give the same detail and differ only in their advice, which depends on
    // whether a container was made from a legacy file.
    const Case cases[] = {
        {"long.velmora", "notice-lyrics-cut-advice"},
        {"long.velmora.ron", "notice-lyrics-cut-advice-converted"},
        {"short.velmora", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        dialog.choose(path(c.file));
        const auto opened = expect_result<result::OpenProject>(run_io_job(job::OpenProject{}, job.context));
        // The presence of a notice is checked before it is read, so the file without one passes
        // here and skips the rest.
        ASSERT_EQ(opened.notice.has_value(), c.advice != nullptr);
        if (!opened.notice) {
            continue;
        }
        EXPECT_EQ(opened.notice->title, i18n::UiMessage("notice-lyrics-cut-title").with("file", c.file));
        EXPECT_EQ(opened.notice->detail, path(c.file).string() + "\n\n" + cut);
        EXPECT_EQ(opened.notice->advice.id, c.advice);
        EXPECT_FALSE(opened.notice->offer_save_as);
    }
}

// Two editors on one project file, each saving through the save job with
// the state it opened at. A saves first; B's save is refused with the
// notice that offers Save As, its document goes into its own workspace, and
// the file keeps A's save. B's Save As to another file goes through; to the
// same file it is refused as well.
TEST_F(ProjectJobs, TheSecondEditorsSaveIsRefusedAndItsWorkKept) {
    const fs::path shared = path("shared.velmora");
    ASSERT_TRUE(project::save_with_settings(shared, project::test::song(1, "shared"), settings));
    // Both editors open the file before either saves, so both start from the same head. A's save
    // moves the head on, and B's is out of date from then on.
    auto a = project::open(shared);
    auto b = project::open(shared);
    ASSERT_TRUE(a && b);
    const fs::path a_workspace = workspace_of(shared);
    const fs::path b_workspace = world.data_dir() / "autosave" / "unsaved" / "b.velmora";

    a->document.notes[0].midi = 71;
    const auto a_document = std::make_shared<const score::ScoreDocument>(a->document);
    job::SaveProject save_a{a_workspace, "", settings, shared, a_document, false};
    // The head says which state of the file this document came from. It still matches the file, so
    // A's save goes through.
    save_a.project_head = a->head;
    const auto saved_a = expect_result<result::SaveProject>(run_io_job(save_a, job.context));
    // The returned head is the newly committed snapshot. An editor needs that value as the head
    // for its next save.
    EXPECT_EQ(std::to_string(saved_a.head),
              sql_line(shared, "SELECT committed_snapshot_id FROM project_head"));

    // B changes another note than A did. A file holding both changes would equal neither document,
    // so the comparisons below would also catch a merge.
    b->document.notes[1].midi = 52;
    const auto b_document = std::make_shared<const score::ScoreDocument>(b->document);
    job::SaveProject save_b{b_workspace, "", settings, shared, b_document, false};
    save_b.project_head = b->head;
    // B's head is the one from before A's save, so the job refuses to write over a state B has not
    // seen.
    const IoResult refused = run_io_job(save_b, job.context);
    ASSERT_NE(failure_message(refused), nullptr);
    EXPECT_TRUE(failure_message(refused)->starts_with("Save failed: project was saved by another writer: "))
        << *failure_message(refused);
    const auto& notice = std::get<result::Failed>(refused).notice;
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->title, i18n::UiMessage("notice-save-refused-title").with("file", "shared.velmora"));
    EXPECT_TRUE(notice->offer_save_as);
    EXPECT_EQ(notice->detail, shared.string());
    // The advice says the edits are in this editor's own workspace too.
    EXPECT_EQ(notice->advice.id, "notice-save-refused-advice-kept");
    // The refusal still leaves both pieces of work on disk: A's in the shared file and B's in B's
    // own workspace.
    EXPECT_EQ(project::open(shared)->document.notes, a_document->notes);
    EXPECT_EQ(project::open(b_workspace)->document.notes, b_document->notes);

    // Save As: to the same file (by another name of it) refused, to a new file saved.
    dialog.choose(world.projects() / "." / "shared.velmora");
    // save_as makes the job ask although it carries a path. The answer spells the shared file with
    // an extra "." in it, so the refusal has to recognise the file itself and not just an equal
    // path string.
    save_b.save_as = true;
    ASSERT_NE(failure_message(run_io_job(save_b, job.context)), nullptr);
    EXPECT_EQ(project::open(shared)->document.notes, a_document->notes);
    const fs::path kept = path("kept.velmora");
    dialog.choose(kept);
    // B's head is as outdated as before, but it concerns only the file it was read from. Saving to
    // a different file is therefore allowed.
    const auto saved_b = expect_result<result::SaveProject>(run_io_job(save_b, job.context));
    EXPECT_EQ(saved_b.path, kept);
    EXPECT_EQ(project::open(kept)->document.notes, b_document->notes);
    EXPECT_EQ(project::open(shared)->document.notes, a_document->notes);
}

// A save that moves the document to the saved file's workspace, while
// another editor holds that workspace: the document keeps a workspace of
// its own, and the other editor's is not written.
TEST_F(ProjectJobs, ASaveDoesNotMoveIntoAWorkspaceAnotherEditorHolds) {
    const auto document = std::make_shared<const score::ScoreDocument>(project::test::song(1, "held"));
    const fs::path target = path("Held.velmora");
    // The test plays the other editor by holding the lock on the workspace of a file that is not
    // yet saved. The outer value tells whether the attempt worked, the inner one whether the lock
    // was obtained.
    auto other = WorkspaceLock::try_take(workspace_of(target));
    ASSERT_TRUE(other && *other);

    const fs::path own = world.data_dir() / "autosave" / "unsaved" / "own.velmora";
    const job::SaveProject save{own, "", settings, target, document, false};
    // The held workspace does not fail the save. The target is written, the document stays in the
    // workspace it had, and neither a lock nor a warning comes back.
    const auto saved = expect_result<result::SaveProject>(run_io_job(save, job.context));
    EXPECT_EQ(saved.path, target);
    EXPECT_EQ(saved.workspace, own);
    EXPECT_FALSE(saved.workspace_lock);
    EXPECT_FALSE(saved.warning);
    EXPECT_EQ(project::open(own)->document.name, "held");
    // The workspace file was never created, which shows that the held place was left alone.
    EXPECT_FALSE(fs::exists(workspace_of(target)));

    // Once the other editor lets go, the next save moves there and holds it.
    other->reset();
    // This job is the same as the first one and still names the document's own workspace, so only
    // the released lock can change the outcome.
    const job::SaveProject moved{own, "", settings, target, document, false};
    const auto followed = expect_result<result::SaveProject>(run_io_job(moved, job.context));
    EXPECT_EQ(followed.workspace, workspace_of(target));
    // The lock travels in the result, so whoever keeps the result holds the new workspace.
    EXPECT_TRUE(followed.workspace_lock);
    EXPECT_TRUE(fs::exists(workspace_of(target)));
}

TEST_F(ProjectJobs, SaveAsMovesTheWorkspaceAndKeepsTheOldOne) {
    score::ScoreDocument score = project::test::song(1, "moving");
    // Channels count from zero and track ids from one, so channel 1 is "voice-2". Being cast as
    // reference audio is what lets that row move along below.
    score.cast_mut(score::MidiChannel(1)) = score::VocalCast::reference_audio("Guide");
    const auto document = std::make_shared<const score::ScoreDocument>(score);
    const fs::path old_workspace = world.data_dir() / "autosave" / "unsaved" / "draft.velmora";
    ASSERT_TRUE(project::save_with_settings(old_workspace, score, settings));
    // The three rows differ in kind: a voice the document uses as a reference, a voice it does
    // not, and a track that is no voice.
    add_references(old_workspace, {"voice-2", "voice-3", "guitar"}, "(gain:0.5)");

    const fs::path target = path("Moved.velmora");
    dialog.choose(target);
    // There is no path yet, so the job has to ask even though save_as is false.
    const job::SaveProject save{old_workspace, "moving.velmora", settings, std::nullopt, document, false};
    const auto saved = expect_result<result::SaveProject>(run_io_job(save, job.context));
    EXPECT_EQ(saved.path, target);
    EXPECT_EQ(saved.workspace, workspace_of(target));
    EXPECT_FALSE(saved.warning) << *saved.warning;
    // These are shared pointers, so the check asks for the very same document and not for an equal
    // copy.
    EXPECT_EQ(saved.document, document);
    EXPECT_EQ(dialog.recorded(), (std::vector<std::string>{"--file-selection", "--save",
                                                           "--confirm-overwrite", "--filename=moving.velmora",
                                                           "--file-filter=Velmora project | *.velmora"}));
    // voice-3 is no reference voice of the document: it stays behind.
    const std::vector<std::string> moved{"voice-2 (gain:0.5)", "guitar (gain:0.5)"};
    EXPECT_EQ(references_of(target), moved);
    // The new workspace receives the same selection as the target, while the old one keeps all
    // three rows.
    EXPECT_EQ(references_of(saved.workspace), moved);
    EXPECT_EQ(sql_line(saved.workspace, "SELECT count(*) FROM project_snapshot WHERE kind = 'manual'"), "1");
    EXPECT_TRUE(fs::exists(old_workspace));
    EXPECT_EQ(references_of(old_workspace).size(), 3u);

    // Saving to the same path again asks nothing and leaves the workspace.
    dialog.install("zenity", "", "asked", "exit 9");
    // This extra row exists in the workspace alone. If a save to the same path copied references
    // again, "keys" would turn up in the target.
    add_references(saved.workspace, {"keys"}, "(gain:2.0)");
    const job::SaveProject again{saved.workspace, "", settings, target, document, false};
    const auto same = expect_result<result::SaveProject>(run_io_job(again, job.context));
    EXPECT_EQ(same.workspace, saved.workspace);
    EXPECT_FALSE(same.warning);
    EXPECT_EQ(references_of(target), moved);
    // The target gains one manual snapshot per save and is now at two. The workspace stays at one,
    // since it did not move.
    EXPECT_EQ(sql_line(target, "SELECT count(*) FROM project_snapshot WHERE kind = 'manual'"), "2");
    EXPECT_EQ(sql_line(saved.workspace, "SELECT count(*) FROM project_snapshot WHERE kind = 'manual'"), "1");

    // save_as asks even with a path; a dismissal is Cancelled.
    dialog.dismiss();
    // The last value is save_as, which makes the job ask despite the target path.
    const job::SaveProject save_as{saved.workspace, "x.velmora", settings, target, document, true};
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(run_io_job(save_as, job.context)));
}

TEST_F(ProjectJobs, AWorkspaceThatCannotFollowLeavesTheSaveStandingWithAWarning) {
    const score::ScoreDocument score = project::test::song(1, "stuck");
    const auto document = std::make_shared<const score::ScoreDocument>(score);
    const fs::path old_workspace = world.data_dir() / "autosave" / "unsaved" / "stuck.velmora";
    ASSERT_TRUE(project::save_with_settings(old_workspace, score, settings));
    // "bass" stands ahead of "guitar", so the failure set up below strikes when one reference may
    // already have been copied.
    add_references(old_workspace, {"bass", "guitar"}, "(gain:1.0)");
    // The target already holds a reference row and refuses new ones for "guitar".
    const fs::path target = path("Stuck.velmora");
    ASSERT_TRUE(project::save_with_settings(target, score, settings));
    add_references(target, {"earlier"}, "(pan:1.0)");
    // Only rows for "guitar" are refused. The save itself and the copying of "bass" are not
    // blocked, so the job gets past the point where the document is saved.
    fail_writes_where(target, "audio_track", "track_id = 'guitar'");

    const job::SaveProject save{old_workspace, "", settings, target, document, false};
    const auto saved = expect_result<result::SaveProject>(run_io_job(save, job.context));
    EXPECT_EQ(saved.path, target);
    // The result pairs the new path with the old workspace: the document is saved, but editing
    // goes on where it was.
    EXPECT_EQ(saved.workspace, old_workspace);
    ASSERT_TRUE(saved.warning);
    // The warning names the step and the reference that failed, and ends with the database's own
    // error.
    EXPECT_TRUE(
        saved.warning->starts_with("saved, but workspace cache could not move: copy reference `guitar`: "))
        << *saved.warning;
    EXPECT_TRUE(saved.warning->ends_with("integer overflow")) << *saved.warning;
    // The save itself stands, and the target keeps the references it had.
    EXPECT_EQ(sql_line(target, "SELECT count(*) FROM project_snapshot WHERE kind = 'manual'"), "2");
    // Neither reference is in the target, not even "bass". The copying takes effect as a whole or
    // not at all.
    EXPECT_EQ(references_of(target), (std::vector<std::string>{"earlier (pan:1.0)"}));
    // No workspace is left behind at the new place, so a later save does not find a partial one.
    EXPECT_FALSE(fs::exists(workspace_of(target)));
}

TEST_F(ProjectJobs, CompactKeepsTheNewestEntriesAndEveryPinnedOne) {
    // With a limit of 256, 300 unpinned entries lose 300 - 256 = 44. Of 10 unpinned and 260
    // pinned, 14 are too many but only the 10 unpinned may go, which leaves 260. A hundred entries
    // are under the limit and stay.
    const struct {
        int unpinned;
        int pinned;
        std::uint64_t removed;
        const char* left;
    } cases[] = {
        {300, 0, 44, "256"},
        {10, 260, 10, "260"}, // only unpinned rows go, even when more should
        {100, 0, 0, "100"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unpinned);
        // The unpinned count differs in each case, so each gets a file of its own.
        const fs::path project = path(("compact-" + std::to_string(c.unpinned) + ".velmora").c_str());
        {
            // The store lives in this inner block so that it is closed before the job opens the
            // same file.
            auto store = ps::ProjectStore::open(project).value();
            const std::vector<std::uint8_t> payload(64, 7);
            // The pinned entries are written first and are therefore the oldest. Going by age
            // alone, they would be the first to be removed.
            for (int i = 0; i < c.pinned + c.unpinned; ++i) {
                const bool pinned = i < c.pinned;
                const std::string key = "key-" + std::to_string(i);
                ASSERT_TRUE(store.put_cache({"voice-1", pinned ? "selected_f0" : "timing", key, "velmora",
                                             pinned, "utf8", "()", payload}));
            }
        }
        const auto compacted =
            expect_result<result::CompactProject>(run_io_job(job::CompactProject{project, 256}, job.context));
        EXPECT_EQ(compacted.removed, c.removed);
        // The sizes are only required to be above zero, since the third case removes nothing and
        // need not shrink the file.
        EXPECT_GT(compacted.bytes_before, 0u);
        EXPECT_GT(compacted.bytes_after, 0u);
        EXPECT_EQ(sql_line(project, "SELECT count(*) FROM track_cache"), c.left);
        EXPECT_EQ(sql_line(project, "SELECT count(*) FROM track_cache WHERE pinned = 1"),
                  std::to_string(c.pinned));
        // Only the first case removes 44 entries. Its keys were written in rising order, so key-44
        // is the oldest of the 256 that stay.
        if (c.removed == 44) {
            // The oldest went: key-0 .. key-43.
            EXPECT_EQ(
                sql_line(project, "SELECT count(*) FROM track_cache WHERE cache_key IN ('key-0', 'key-43')"),
                "0");
            EXPECT_EQ(sql_line(project, "SELECT count(*) FROM track_cache WHERE cache_key = 'key-44'"), "1");
        }
    }
    job.cancel_level = 1;
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(
        run_io_job(job::CompactProject{path("compact-300.velmora"), 256}, job.context)));
    job.cancel_level = 0;
    // A folder under the project's name cannot be opened as a database, which gives the job a
    // failure to report.
    fs::create_directories(path("a-folder.velmora"));
    const IoResult failed = run_io_job(job::CompactProject{path("a-folder.velmora"), 256}, job.context);
    ASSERT_NE(failure_message(failed), nullptr);
    EXPECT_TRUE(failure_message(failed)->starts_with("Compact project: ")) << *failure_message(failed);
}

TEST_F(ProjectJobs, OpeningAWorkspaceSavesTheDocumentCopiesReferencesAndLoadsTheCache) {
    score::ScoreDocument score = project::test::song(1, "opened");
    // This makes "voice-2" a reference voice of the document. "voice-4" below has no such cast, so
    // its row is not copied to the workspace.
    score.cast_mut(score::MidiChannel(1)) = score::VocalCast::reference_audio("Guide");
    // A voice without a model folder would have its stem key fingerprint the
    // working directory: an empty folder keeps the key cheap.
    const fs::path model = world.data_dir() / "models" / "empty";
    fs::create_directories(model);
    score.casts[0].model_path = model.string();
    const fs::path source = path("Opened.velmora");
    // The source is prepared as a saved project with references, while its workspace has not been
    // written by this test. What the workspace holds afterwards comes from the job.
    ASSERT_TRUE(project::save_with_settings(source, score, settings));
    add_references(source, {"voice-2", "voice-4", "guitar"}, "(offset_frames:7)");
    const fs::path workspace = workspace_of(source);
    const job::OpenProjectWorkspace open{workspace,   source,
                                         settings,    {"voice-1", "voice-2"},
                                         {"voice-2"}, std::make_shared<const score::ScoreDocument>(score)};
    // Activating a workspace ends in the result of a sound cache load, so one job both fills the
    // workspace and returns the tracks to play.
    const auto loaded = expect_result<result::LoadSoundCache>(run_io_job(open, job.context));
    EXPECT_EQ(sql_line(workspace, "SELECT count(*) FROM project_snapshot WHERE kind = 'manual'"), "1");
    EXPECT_EQ(references_of(workspace),
              (std::vector<std::string>{"voice-2 (offset_frames:7)", "guitar (offset_frames:7)"}));
    // voice-1 was never rendered: no stem, and the sound is not current.
    EXPECT_FALSE(loaded.stems_current);
    // Of the three possible tracks only the two references have sound. "guitar" is no voice and
    // appears as "reference-0", and its start frame 7 is the offset_frames value stored in its
    // row.
    ASSERT_EQ(loaded.tracks.size(), 2u);
    EXPECT_EQ(loaded.tracks[0].id, "voice-2");
    EXPECT_EQ(loaded.tracks[1].id, "reference-0");
    EXPECT_EQ(loaded.tracks[1].start_frame, 7);

    // The same job is run again with a folder standing where the workspace file belongs, so
    // nothing can be written there.
    job::OpenProjectWorkspace blocked = open;
    blocked.workspace = path("a-folder.velmora");
    fs::create_directories(blocked.workspace);
    const IoResult failed = run_io_job(blocked, job.context);
    ASSERT_NE(failure_message(failed), nullptr);
    // The message names the job first and then the step that failed, here the writing of the score
    // into the workspace.
    EXPECT_TRUE(failure_message(failed)->starts_with("Activate workspace: stage current score: "))
        << *failure_message(failed);
}

} // namespace
} // namespace editor::workers
