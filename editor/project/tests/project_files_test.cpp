// Opening and saving project files: which paths are project databases, the
// containers legacy score files convert into (the legacy file untouched, by
// sha256sum), what a new or incomplete project opens as, the re-save of old
// definitions, a failed first save that leaves no file behind, and two
// editors' saves of one file: the one from an older state is refused.
#include "editor/project/project_files.h"
#include "editor/project/staging.h"
#include "editor/project/tests/project_world.h"

#include "base/read_file.h"

#include "editor/score/score_text.h"
#include "editor/surface/dravito/tests/language_packages.h"
#include "project_store/project_store.h"
#include "project_store/track_definition.h"
#include "test_support/file_writes.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace editor::project {
namespace {

namespace fs = std::filesystem;
using test::ProjectWorld;

TEST(ProjectPath, SevenByteExtensionInAnyCase) {
    // The extension is compared byte by byte with ASCII case ignored. A trailing slash is looked
    // past, a name that is only .velmora has no extension, and in .velmora.ron the last part alone
    // counts. The accented letter takes two bytes, which makes eight in all, and the last case has
    // seven bytes that are not valid UTF-8: both must simply give false.
    const std::pair<const char*, bool> cases[] = {
        {"song.velmora", true},
        {"song.VELMORA", true},
        {"song.Velmora", true},
        {"/a/b/song.vElMoRa", true},
        {"dir.velmora/", true},
        {"song", false},
        {"song.ron", false},
        {"song.velmora.ron", false},
        {"song.velmoraa", false},
        {".velmora", false},
        {"song.velmor", false},
        {"..", false},
        {"/", false},
        {"song.velmora/..", false},
        {"song.v\xc3\xa9lmora", false},
        {"song.\xff\xfelmora", false},
    };
    for (const auto& [path, project] : cases) {
        EXPECT_EQ(is_project_path(path), project) << path;
    }
}

TEST(ProjectPath, LegacyContainerNames) {
    // Only the lower-case .velmora.ron is dropped as a whole. Otherwise the last extension alone
    // is replaced, so song.velmora.json becomes song.velmora.velmora and a.b.c becomes
    // a.b.velmora. A leading dot starts no extension, so .hidden keeps its full name and gains
    // one.
    const std::pair<const char*, const char*> cases[] = {
        {"/d/song", "/d/song.velmora"},
        {"/d/song.ron", "/d/song.velmora"},
        {"/d/song.json", "/d/song.velmora"},
        {"/d/song.velmora.ron", "/d/song.velmora"},
        {"/d/song.velmora.json", "/d/song.velmora.velmora"},
        {"/d/SONG.VELMORA.RON", "/d/SONG.VELMORA.velmora"},
        {"/d/.velmora.ron", "/d/.velmora"},
        {"/d/.hidden", "/d/.hidden.velmora"},
        {"rel/a.b.c", "rel/a.b.velmora"},
    };
    for (const auto& [legacy, container] : cases) {
        EXPECT_EQ(legacy_container_path(legacy), fs::path(container)) << legacy;
    }
}

class ProjectFilesTest : public ::testing::Test {
protected:
    fs::path path(const char* name) const { return world_.projects() / name; }
    // GoogleTest builds a new fixture object for each test, so each one starts with its own
    // ProjectWorld.
    ProjectWorld world_;
};

TEST_F(ProjectFilesTest, LegacyFilesConvertIntoContainersBesideThem) {
    const score::ScoreDocument score = test::song(2, "legacy");
    // The table below points at this string and the JSON one, and the pointer later tells which
    // format a case used, so both must outlive the table.
    const std::string text = *score::to_score_text(score);
    // This form has one flat note list and a single tempo, and is expected to open as one voice.
    const std::string json_text =
        R"({"name":"legacy","ppq":480,"tempo_bpm":120,"time_beats":4,"time_beat_type":4,"next_id":2,)"
        R"("notes":[{"id":1,"start_tick":0,"end_tick":480,"midi":62,"channel":0,"lyric":"ma",)"
        R"("breath":false,"accent":false,"staccato":false}]})";
    struct Case {
        const char* file;
        const std::string* content;
        const char* container;
    };
    const Case cases[] = {
        {"song", &text, "song.velmora"},
        {"a/song.ron", &text, "a/song.velmora"},
        {"b/song.json", &json_text, "b/song.velmora"},
        {"c/song.velmora.json", &json_text, "c/song.velmora.velmora"},
        {"d/SONG.VELMORA.RON", &text, "d/SONG.VELMORA.velmora"},
        {"e/song.velmora.ron", &text, "e/song.velmora"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path legacy = path(c.file);
        // The folders keep apart the cases that share a container name. In one folder, several of
        // them would convert into the same song.velmora and the snapshot count of 1 would not
        // hold.
        fs::create_directories(legacy.parent_path());
        test_support::write_file(legacy, *c.content);
        const std::string digest = surface::dravito::test::sha256sum(legacy);
        // The time is checked beside the digest because a rewrite with the same bytes would leave
        // the digest unchanged.
        const auto before = fs::last_write_time(legacy);

        auto opened = open(legacy);
        ASSERT_TRUE(opened) << opened.error().text();
        EXPECT_EQ(opened->path, path(c.container));
        EXPECT_EQ(opened->document.name, "legacy");
        EXPECT_EQ(surface::dravito::test::sha256sum(legacy), digest);
        EXPECT_EQ(fs::last_write_time(legacy), before);
        // One manual snapshot at revision 1 shows that the conversion was stored by a single save.
        EXPECT_EQ(test::sql_output(opened->path,
                                   "SELECT count(*) FROM project_snapshot WHERE kind = 'manual';"
                                   "SELECT value FROM metadata WHERE key = 'project_revision'"),
                  "1\n1\n");
        // The RON text holds two voices and the JSON text one; comparing the pointers tells the
        // cases apart.
        EXPECT_EQ(
            test::sql_output(opened->path, "SELECT track_id FROM track_def WHERE track_id LIKE 'voice-%'"),
            c.content == &text ? "voice-1\nvoice-2\n" : "voice-1\n");

        // The container opens as the same document.
        auto reopened = open(opened->path);
        ASSERT_TRUE(reopened) << reopened.error().text();
        EXPECT_EQ(reopened->document, opened->document);
    }
}

TEST_F(ProjectFilesTest, SecondLegacyFileAddsACommittedSnapshotToTheContainer) {
    // Both names map to duet.velmora: .velmora.ron is dropped whole from the first and .ron from
    // the second.
    const fs::path first = path("duet.velmora.ron");
    const fs::path second = path("duet.ron");
    test_support::write_file(first, *score::to_score_text(test::song(1, "first")));
    test_support::write_file(second, *score::to_score_text(test::song(2, "second")));
    ASSERT_TRUE(open(first));
    auto opened = open(second);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->path, path("duet.velmora"));
    // Snapshot 1 stays, snapshot 2 is added at the next revision and the head moves to it, so the
    // container now opens with the second file's score.
    EXPECT_EQ(test::sql_output(opened->path, "SELECT snapshot_id, kind, edit_revision FROM project_snapshot;"
                                             "SELECT committed_snapshot_id FROM project_head;"
                                             "SELECT value FROM metadata WHERE key = 'score_name'"),
              "1|manual|1\n2|manual|2\n2\nsecond\n");
    auto reopened = open(opened->path);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->document.name, "second");
}

TEST_F(ProjectFilesTest, UnreadableLegacyFileIsALegacyError) {
    const fs::path broken = path("broken.json");
    test_support::write_file(broken, "{ not json");
    auto opened = open(broken);
    ASSERT_FALSE(opened);
    // The failure belongs to the legacy file and not to the store, and it must leave no empty
    // container that a later open would take for a project.
    EXPECT_EQ(opened.error().kind, ProjectError::Kind::Legacy);
    EXPECT_TRUE(opened.error().text().starts_with("legacy project error: ")) << opened.error().text();
    EXPECT_FALSE(fs::exists(path("broken.velmora")));

    // A missing legacy path is an error, whereas a missing .velmora path opens as a new project.
    auto missing = open(path("missing.ron"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ProjectError::Kind::Legacy);
}

// A named pipe where a project or a legacy score is expected, here with a
// writer that would send a usable score, is refused by its type: no open
// waits on it, and no container is made beside it.
TEST_F(ProjectFilesTest, ANamedPipeIsNoProjectAndNoLegacyScore) {
    const std::string text = *score::to_score_text(test::song(2, "piped"));
    // The name alone decides the route: .velmora.ron is read as a legacy score and .velmora goes
    // to the store, so the same kind of pipe gives two kinds of error. The second case has no
    // container to look for, since its own path is the pipe.
    const struct {
        const char* file;
        ProjectError::Kind kind;
        std::string message;
        const char* container;
    } cases[] = {
        {"piped.velmora.ron", ProjectError::Kind::Legacy,
         "legacy project error: file is not a regular file but a named pipe", "piped.velmora"},
        {"piped.velmora", ProjectError::Kind::Store,
         "project I/O error: file is not a regular file but a named pipe", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        test_support::PipeFeeder fed(
            path(c.file), [&] { return text; }, text.size());
        auto opened = open(path(c.file));
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, c.kind);
        EXPECT_EQ(opened.error().text(), c.message);
        if (c.container != nullptr) {
            EXPECT_FALSE(fs::exists(path(c.container)));
        }
    }
}

TEST_F(ProjectFilesTest, NewProjectIsNamedAfterItsStem) {
    // A blank stem gives "untitled", but spaces around a real name are kept: the check for
    // blankness does not alter the name.
    const std::pair<const char*, const char*> cases[] = {
        {"fresh.velmora", "fresh"},
        {"  .VELMORA", "untitled"},
        {" padded .velmora", " padded "},
    };
    for (const auto& [name, expected] : cases) {
        auto opened = open(path(name));
        ASSERT_TRUE(opened) << name << ": " << opened.error().text();
        EXPECT_EQ(opened->document.name, expected);
        EXPECT_EQ(opened->document.notes.size(), 0u);
        EXPECT_TRUE(fs::is_regular_file(path(name))) << "the store creates the database";
    }
}

TEST_F(ProjectFilesTest, WhichScoreRowOpens) {
    const fs::path db = path("heads.velmora");
    auto saved = save(db, test::song(1, "committed"), 1);
    ASSERT_TRUE(saved);
    {
        auto store = project_store::ProjectStore::open(db);
        ASSERT_TRUE(store);
        // stage_snapshot writes without committing, so the head stays on the saved snapshot.
        // Revision 5 is newer than the committed one, and open must still answer with the
        // committed score.
        project_store::SnapshotDraft draft;
        draft.edit_revision = 5;
        draft.tracks.push_back({"__score__", 5, "", *score::to_score_text(test::song(1, "autosaved"))});
        ASSERT_TRUE(store->stage_snapshot(draft));
    }
    auto opened = open(db);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->document.name, "committed");

    // Without a committed snapshot the autosave one answers.
    const fs::path autosave_only = path("autosave-only.velmora");
    {
        // Opening the store creates the database, and with nothing committed there is no head to
        // prefer over the staged snapshot.
        auto store = project_store::ProjectStore::open(autosave_only);
        ASSERT_TRUE(store);
        project_store::SnapshotDraft draft;
        draft.edit_revision = 3;
        draft.tracks.push_back({"__score__", 3, "", *score::to_score_text(test::song(0, "recovered"))});
        ASSERT_TRUE(store->stage_snapshot(draft));
    }
    opened = open(autosave_only);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->document.name, "recovered");
}

TEST_F(ProjectFilesTest, ProjectWithoutAScoreRowFailsToOpen) {
    struct Case {
        const char* name;
        bool voice_row;
        std::uint64_t revision;
        bool opens;
    };
    // A missing score row is accepted only when the project holds nothing: no track and revision
    // 0. Revision 4 or a voice row shows that something was saved, and opening that as a new
    // project would hide the missing score.
    const Case cases[] = {
        {"empty.velmora", false, 0, true},
        {"revised.velmora", false, 4, false},
        {"voices.velmora", true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            auto store = project_store::ProjectStore::open(path(c.name));
            ASSERT_TRUE(store);
            if (c.voice_row) {
                ASSERT_TRUE(store->put_track_definition("voice-1", 1, "()"));
            }
        }
        if (c.revision != 0) {
            // Only the counter is changed, so the file claims four revisions without a score to
            // show for them.
            test::sql_output(path(c.name), "UPDATE metadata SET value = '" + std::to_string(c.revision) +
                                               "' WHERE key = 'project_revision'");
        }
        auto opened = open(path(c.name));
        EXPECT_EQ(opened.has_value(), c.opens);
        if (!opened) {
            EXPECT_EQ(opened.error().kind, ProjectError::Kind::Store);
            // The error must name the missing score row, also in the case where the voice row is
            // there with nothing but "()" in it.
            EXPECT_EQ(opened.error().store.kind, project_store::StoreError::Kind::NotFound);
            EXPECT_NE(opened.error().text().find("__score__"), std::string::npos) << opened.error().text();
        }
    }
}

TEST_F(ProjectFilesTest, BrokenScoreTextIsANotationError) {
    const fs::path db = path("broken.velmora");
    {
        auto store = project_store::ProjectStore::open(db);
        ASSERT_TRUE(store);
        // The store takes the text without parsing it, so the mistake first shows when open reads
        // the score.
        ASSERT_TRUE(store->put_track_definition("__score__", 1, "ScoreDocument(name: )"));
    }
    auto opened = open(db);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ProjectError::Kind::Notation);
    EXPECT_TRUE(opened.error().text().starts_with("project RON error: 1:")) << opened.error().text();
}

TEST_F(ProjectFilesTest, OldDefinitionsAreSavedAgainOnOpen) {
    struct Case {
        const char* name;
        // Turns a current definition into an older form. A plain function pointer is enough
        // because the lambdas capture nothing.
        void (*age)(project_store::VocalTrackDefinition&);
        bool resaved;
    };
    const Case cases[] = {
        {"current.velmora", [](project_store::VocalTrackDefinition&) {}, false},
        {"old-schema.velmora", [](project_store::VocalTrackDefinition& d) { d.schema = "velmora.track/v1"; },
         true},
        {"no-score.velmora", [](project_store::VocalTrackDefinition& d) { d.engine_score.reset(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path db = path(c.name);
        ASSERT_TRUE(save(db, test::song(1), 1));
        {
            auto store = project_store::ProjectStore::open(db);
            ASSERT_TRUE(store);
            auto row = store->track_definition("voice-1");
            ASSERT_TRUE(row);
            auto definition = project_store::read_track_definition(row->ron);
            ASSERT_TRUE(definition);
            c.age(*definition);
            // Writing the row directly does not move project_revision, which the untouched case
            // confirms by still reading 1 after the open. A 2 in the other cases therefore comes
            // from the save that open makes.
            ASSERT_TRUE(store->put_track_definition(
                "voice-1", 1, *project_store::write_track_definition_pretty(*definition)));
        }
        auto opened = open(db);
        ASSERT_TRUE(opened) << opened.error().text();
        EXPECT_EQ(test::sql_output(db, "SELECT value FROM metadata WHERE key = 'project_revision'"),
                  c.resaved ? "2\n" : "1\n");
        auto store = project_store::ProjectStore::open(db);
        ASSERT_TRUE(store);
        // Whatever the row held before, it must now be current: the v2 schema with an engine score
        // present.
        const auto definition = project_store::read_track_definition(store->track_definition("voice-1")->ron);
        ASSERT_TRUE(definition);
        EXPECT_EQ(definition->schema, "velmora.track/v2");
        EXPECT_TRUE(definition->engine_score.has_value());
    }
}

TEST_F(ProjectFilesTest, FailedFirstSaveLeavesNoFile) {
    score::ScoreDocument score = test::song(2);
    // Voice 1 stays valid and voice 2 does not, so the save gets through the first voice before it
    // fails on the second.
    score.casts[1].pitch_influence_policy =
        language_protocol::PitchInfluencePolicy{}; // blank: does not validate
    const fs::path db = path("never.velmora");
    auto saved = save(db, score, 1);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ProjectError::Kind::Store);
    EXPECT_TRUE(saved.error().text().starts_with("invalid project data: ")) << saved.error().text();
    // The empty suffix is the database itself; -wal and -shm are the files SQLite keeps beside it
    // in WAL mode.
    for (const char* suffix : {"", "-wal", "-shm"}) {
        EXPECT_FALSE(fs::exists(db.string() + suffix)) << suffix;
    }

    // A file that existed stays, with what it held and the cache entries the
    // failed save wrote for the voice before the failing one; nothing is committed.
    const fs::path kept = path("kept.velmora");
    ASSERT_TRUE(save(kept, test::song(1), 1));
    // With a new seed the results cached for voice 1 no longer fit, so the failing save writes new
    // entries for it before it reaches voice 2.
    score.casts[0].pitch_seed = 3;
    ASSERT_FALSE(save(kept, score, 1));
    EXPECT_TRUE(fs::is_regular_file(kept));
    // The kept file is at revision 1, so source_revision 2, the one the failed save was heading
    // for, picks out just the entries that save wrote. The revision itself must still read 1.
    EXPECT_EQ(test::sql_output(kept, "SELECT value FROM metadata WHERE key = 'project_revision';"
                                     "SELECT track_id, stage FROM track_cache WHERE provenance_ron = "
                                     "'(source_revision:2,)' ORDER BY stage"),
              "1\nvoice-1|engine_score\nvoice-1|phone_plan\n");
    auto opened = open(kept);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->document.notes, test::song(1).notes);
}

// A save to a name the system cannot take says so, naming which part is too
// long, whatever the whole path's length; nothing is created. A file name
// leaves room for the journal SQLite names after it: 247 bytes save.
TEST_F(ProjectFilesTest, ANameTooLongForTheSystemIsToldAsSuch) {
    const fs::path folder = world_.projects();
    const std::string velmora = ".velmora";
    // Twenty folders of 250 bytes: each part fits, the whole does not.
    fs::path deep = folder;
    // Twenty parts of 250 bytes, each with a slash, come to 5,020 bytes, above the 4,095 allowed,
    // while each part stays under 255.
    for (int i = 0; i < 20; ++i) {
        deep /= std::string(250, 'd');
    }
    struct Case {
        const char* label;
        fs::path target;
        std::string cause;
    };
    // The extension takes 8 bytes: 504 + 8 = 512, and 240 + 8 = 248, one past the limit. The limit
    // is 247 because SQLite's "-journal" adds 8 more, and 247 + 8 = 255 is the longest name
    // allowed. The last cause leaves out the actual length, which depends on where the test folder
    // lies.
    const Case cases[] = {
        {"a 512-byte file name", folder / (std::string(504, 'a') + velmora),
         "the file name is 512 bytes long, longer than the system allows (247 bytes at most, with room for "
         "the "
         "files named after it)"},
        {"a name that fits alone, not with its journal", folder / (std::string(240, 'b') + velmora),
         "the file name is 248 bytes long, longer than the system allows (247 bytes at most, with room for "
         "the "
         "files named after it)"},
        {"a folder name", folder / std::string(300, 'c') / "song.velmora",
         "the folder name is 300 bytes long, longer than the system allows (255 bytes at most)"},
        {"the whole path", deep / "song.velmora", "longer than the system allows (4095 bytes at most)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto saved = save(c.target, test::song(1), 1);
        ASSERT_FALSE(saved);
        EXPECT_NE(saved.error().text().find(c.cause), std::string::npos) << saved.error().text();
        // SQLite's general message does not say which part is too long, so it must not show up in
        // the error.
        EXPECT_EQ(saved.error().text().find("unable to open database file"), std::string::npos);
        // The overload with an error code is needed, as the plain one throws when the system
        // refuses the name.
        std::error_code error; // a name too long to look at is not there either
        EXPECT_FALSE(fs::exists(c.target, error));
    }
    std::error_code error;
    EXPECT_FALSE(fs::exists(folder / std::string(300, 'c'), error));
    // 250 bytes is a legal folder name, so this folder could have been made; its absence shows
    // that a refused save leaves no part of the folder chain behind.
    EXPECT_FALSE(fs::exists(folder / std::string(250, 'd'), error));

    // 239 + 8 = 247 is exactly the limit, and such a name must both save and open again.
    const fs::path longest = folder / (std::string(239, 'e') + velmora);
    ASSERT_EQ(longest.filename().native().size(), 247u);
    auto saved = save(longest, test::song(1), 1);
    ASSERT_TRUE(saved) << saved.error().text();
    auto opened = open(longest);
    ASSERT_TRUE(opened) << opened.error().text();
    EXPECT_EQ(opened->document.notes, test::song(1).notes);
}

// With another connection on the file, as the engine child keeps one on the
// workspace, every save checkpoints the journal into the database file, so
// the file's bytes change and hold what the save wrote.
TEST_F(ProjectFilesTest, ASaveCheckpointsTheJournalWhileAnotherConnectionHoldsTheFile) {
    const fs::path db = path("held.velmora");
    ASSERT_TRUE(save(db, test::song(2), 1));
    // SQLite checkpoints by itself when the last connection closes. While this one is open that
    // does not happen, so the save has to do it; held must therefore live to the end of the test.
    auto held = project_store::ProjectStore::open(db);
    ASSERT_TRUE(held) << held.error().message();
    // Reads the database file alone, without the journal beside it, up to a limit of 1 GiB.
    const auto file_bytes = [&] {
        return base::read_file(db, {std::uint64_t{1} << 30, "a test project"}).value();
    };

    score::ScoreDocument louder = test::song(2);
    // Two different gains, so the second save has a change to write as well.
    for (const float gain : {0.5f, 0.25f}) {
        const std::string before = file_bytes();
        louder.casts[0].gain = gain;
        auto saved = save_with_settings(db, louder, VocalRenderSettings::cpu(1));
        ASSERT_TRUE(saved) << saved.error().text();
        EXPECT_NE(file_bytes(), before) << gain;
        // What the file alone holds, with the journal set aside.
        const fs::path alone = path(fmt::format("alone-{}.velmora", gain).c_str());
        // Only the database file is copied, so the query on the copy cannot pick up changes that
        // are still in the original's journal.
        fs::copy_file(db, alone);
        // The save returns the revision it wrote, and the copy must show that same number.
        EXPECT_EQ(test::sql_output(alone, "SELECT value FROM metadata WHERE key = 'project_revision'"),
                  std::to_string(*saved) + "\n")
            << gain;
    }
}

TEST_F(ProjectFilesTest, LegacyConversionThatFailsLeavesNoContainer) {
    score::ScoreDocument score = test::song(1);
    // The blank policy passes through the legacy text and is refused only when the container is
    // saved, hence a Store error and not a Legacy one.
    score.casts[0].pitch_influence_policy = language_protocol::PitchInfluencePolicy{};
    const fs::path legacy = path("bad.velmora.ron");
    test_support::write_file(legacy, *score::to_score_text(score));
    auto opened = open(legacy);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().kind, ProjectError::Kind::Store);
    // A leftover container would sit at the very path a later conversion writes to, so it has to
    // go, while the legacy file stays as the copy that holds the score.
    EXPECT_FALSE(fs::exists(path("bad.velmora")));
    EXPECT_TRUE(fs::exists(legacy));
}

// Two editors open one project; A saves first. B, whose document still
// holds the old first note, is refused: the file keeps A's edit, and B's
// next try from the same state is refused again. A's own next save, from the
// head its first save left, goes through.
TEST_F(ProjectFilesTest, ASaveFromAStateAnotherSaveReplacedIsRefused) {
    const fs::path db = path("shared.velmora");
    ASSERT_TRUE(save(db, test::song(1), 1));
    // Both opens see the same commit, so a and b start with the same head, the snapshot id their
    // saves are checked against.
    auto a = open(db);
    auto b = open(db);
    ASSERT_TRUE(a && b);
    const std::string opened_at = test::sql_line(db, "SELECT committed_snapshot_id FROM project_head");
    EXPECT_EQ(a->head, project_store::ExpectedHead{std::stoll(opened_at)});
    EXPECT_EQ(b->head, a->head);

    a->document.notes[0].midi = 70;
    // save_over goes through only while the file's committed snapshot is the one passed in, and it
    // returns the new id for the next save.
    auto saved_a = save_over(db, a->document, VocalRenderSettings::cpu(1), a->head);
    ASSERT_TRUE(saved_a) << saved_a.error().text();
    EXPECT_EQ(std::to_string(saved_a->head),
              test::sql_line(db, "SELECT committed_snapshot_id FROM project_head"));

    // B changes a different note from A and is still refused: the check compares snapshot ids and
    // does not merge edits.
    b->document.notes[1].midi = 50;
    // The second round shows that a refusal moves neither the file's head nor the one b holds, so
    // simply trying again does not get through.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto saved_b = save_over(db, b->document, VocalRenderSettings::cpu(1), b->head);
        ASSERT_FALSE(saved_b);
        EXPECT_TRUE(is_head_moved(saved_b.error()));
        EXPECT_EQ(saved_b.error().text(),
                  fmt::format("project was saved by another writer: it holds snapshot {} where this save "
                              "started from snapshot {}",
                              saved_a->head, opened_at));
        auto reopened = open(db);
        ASSERT_TRUE(reopened);
        EXPECT_EQ(reopened->document.notes, a->document.notes) << attempt;
        EXPECT_EQ(reopened->head, project_store::ExpectedHead{saved_a->head});
    }

    a->document.notes[2].midi = 72;
    // a->head still has the id from the open, which A's first save replaced. Passing it here would
    // be refused just as B's save was, so the head comes from saved_a.
    auto again =
        save_over(db, a->document, VocalRenderSettings::cpu(1), project_store::ExpectedHead{saved_a->head});
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(open(db)->document.notes, a->document.notes);
}

// A new project's first save expects no commit; when another editor saved
// the file first, the save is refused and the file keeps that save.
TEST_F(ProjectFilesTest, AFirstSaveRefusedByAnotherEditorsFileLeavesThatFile) {
    const fs::path db = path("both_new.velmora");
    // Opening creates the database but commits nothing, so the head is empty. Passed to save_over,
    // that empty value means that no commit is expected, not that the check is skipped.
    auto a = open(db);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->head, project_store::ExpectedHead{});
    // save is given no expected head, so it can play the other editor, committing between a's open
    // and a's save.
    ASSERT_TRUE(save(db, test::song(1, "other"), 1));
    auto refused = save_over(db, test::song(2), VocalRenderSettings::cpu(1), a->head);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(is_head_moved(refused.error()));
    // A failed first save removes the file it created. Here the file holds another save's commit,
    // and removing it would destroy that work.
    ASSERT_TRUE(fs::exists(db));
    EXPECT_EQ(open(db)->document.name, "other");
}

} // namespace
} // namespace editor::project
