// A project or legacy score file whose stored lyric, phoneme override and
// lyrics panel text are tens of megabytes long opens with them cut to their
// bounds (4096 bytes, 1024 and the panel's), whichever row of the project
// holds the score: the
// committed snapshot, the autosave snapshot of an editor that stopped, or the
// current row, and says what it cut. A legacy file's container is written
// with the cut lyrics; an older project that opening would upgrade is not
// written at all.
#include "editor/project/project_files.h"
#include "editor/project/tests/project_world.h"

#include "editor/score/long_lyrics.h"
#include "editor/score/score_text.h"
#include "project_store/project_store.h"
#include "project_store/track_definition.h"
#include "test_support/oracles.h"
#include "test_support/repeated_text.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace editor::project {
namespace {

namespace fs = std::filesystem;
namespace ps = project_store;

constexpr std::size_t kLong = 32'000'000;

// A song of two notes: the first with a 32 MB lyric, the second "la" with
// 32 MB of phonemes, and a 32 MB lyrics panel text.
score::ScoreDocument long_song() {
    score::ScoreDocument song;
    song.name = "long";
    EXPECT_TRUE(song.add_note_on_channel(0, 480, 60, score::MidiChannel(0)));
    EXPECT_TRUE(song.add_note_on_channel(480, 960, 62, score::MidiChannel(0)));
    song.notes[0].lyric = std::string(kLong, 'a');
    song.notes[1].lyric = "la";
    song.notes[1].phoneme_override = test_support::repeated("k a ", kLong);
    song.meta.batch_lyrics = std::string(kLong, 'b');
    return song;
}

void stage(const fs::path& project, const std::string& text, bool commit) {
    auto store = ps::ProjectStore::open(project);
    ASSERT_TRUE(store) << store.error().message();
    ps::SnapshotDraft draft;
    draft.kind = commit ? ps::SnapshotKind::Manual : ps::SnapshotKind::Autosave;
    draft.edit_revision = 1;
    draft.tracks.push_back({"__score__", 1, "", text});
    auto staged = store->stage_snapshot(draft);
    ASSERT_TRUE(staged) << staged.error().message();
    if (commit) {
        ASSERT_TRUE(store->commit_snapshot(staged->id));
    }
}

// The JSON form of the song, for a legacy ".json" file (which holds no
// phonemes).
std::string json_song() {
    return R"({"name":"long","ppq":480,"tempo_bpm":120,"time_beats":4,"time_beat_type":4,"next_id":3,)"
           R"("meta":{"batch_lyrics":")" +
           std::string(kLong, 'b') +
           R"("},"notes":[{"id":1,"start_tick":0,"end_tick":480,"midi":60,"channel":0,"lyric":")" +
           std::string(kLong, 'a') +
           R"(","breath":false,"accent":false,"staccato":false},)"
           R"({"id":2,"start_tick":480,"end_tick":960,"midi":62,"channel":0,"lyric":"la",)"
           R"("breath":false,"accent":false,"staccato":false}]})";
}

TEST(LongLyricsOpen, EveryScoreSourceOpensWithItsLongLyricsCut) {
    test::ProjectWorld world;
    const std::string text = *score::to_score_text(long_song());
    struct Case {
        const char* name;
        const char* file;
        std::function<void(const fs::path&)> write;
        bool phonemes; // whether the file holds the phonemes
    };
    const Case cases[] = {
        {"committed snapshot", "committed.velmora", [&](const fs::path& p) { stage(p, text, true); }, true},
        {"autosave snapshot", "autosaved.velmora", [&](const fs::path& p) { stage(p, text, false); }, true},
        {"current row", "row.velmora",
         [&](const fs::path& p) {
             auto store = ps::ProjectStore::open(p);
             ASSERT_TRUE(store) << store.error().message();
             ASSERT_TRUE(store->put_track_definition("__score__", 1, text));
         },
         true},
        {"legacy score text", "legacy.velmora.ron",
         [&](const fs::path& p) { test_support::write_file(p, text); }, true},
        {"legacy JSON", "legacy.json", [&](const fs::path& p) { test_support::write_file(p, json_song()); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = world.projects() / c.file;
        c.write(file);
        auto opened = open(file);
        ASSERT_TRUE(opened) << opened.error().text();
        const score::ScoreDocument& document = opened->document;
        ASSERT_EQ(document.notes.size(), 2u);
        EXPECT_EQ(document.notes[0].lyric, std::string(score::kMaxLyricBytes, 'a'));
        EXPECT_EQ(document.notes[1].lyric, "la");
        if (c.phonemes) {
            EXPECT_EQ(document.notes[1].phoneme_override,
                      test_support::repeated("k a ", score::kMaxPhonemeOverrideBytes));
        }
        EXPECT_EQ(document.meta.batch_lyrics, std::string(score::kMaxLyricsTextBytes, 'b'));
        EXPECT_EQ(document.name, "long");
        EXPECT_EQ(opened->cut,
                  (score::CutLyrics{.lyrics = 1, .lyrics_text = true, .overrides = c.phonemes ? 1u : 0u}))
            << "for the window to tell";
        if (opened->path != file) {
            // A legacy file's container holds the cut score, never the long one.
            EXPECT_EQ(
                test::sql_line(opened->path,
                               "SELECT length(ron) < 1000000 FROM track_def WHERE track_id = '__score__'"),
                "1");
            auto again = open(opened->path);
            ASSERT_TRUE(again) << again.error().text();
            EXPECT_EQ(again->document, document);
        }
    }
}

// A project an earlier editor left: a store of schema version 2, its tables
// made with the sqlite3 tool, holding a score row and a voice definition of
// the older form "velmora.track/v1". Opening such a project upgrades it by
// saving it at once; when a lyric or a phoneme override was too long to
// keep, the open leaves the file as it was, so that the user is told before
// a save stores it cut.
TEST(LongLyricsOpen, AnOlderProjectWithALongLyricIsLeftAsItWasUntilTheUserSaves) {
    ASSERT_TRUE(test_support::require_tool("sqlite3"));
    test::ProjectWorld world;
    // The older definition: a current one, aged.
    const fs::path scratch = world.projects() / "scratch.velmora";
    ASSERT_TRUE(save(scratch, test::song(1), 1));
    auto definition = ps::read_track_definition(
        test::sql_text(scratch, "SELECT ron FROM track_def WHERE track_id = 'voice-1'"));
    ASSERT_TRUE(definition);
    definition->schema = "velmora.track/v1";
    const fs::path definition_file = world.projects() / "voice-1.ron";
    test_support::write_file(definition_file, *ps::write_track_definition_pretty(*definition));

    struct Case {
        const char* name;
        std::string lyric;
        std::optional<std::string> phonemes;
        bool upgraded;
        score::CutLyrics cut;
    };
    const Case cases[] = {
        {"a sung lyric", "ma", std::nullopt, true, {}},
        {"a lyric of 5000 bytes", std::string(5000, 'm'), std::nullopt, false, {.lyrics = 1}},
        {"phonemes of 5000 bytes", "mo", test_support::repeated("m,o,", 5000), false, {.overrides = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        score::ScoreDocument song = test::song(1);
        song.notes[0].lyric = c.lyric;
        song.notes[0].phoneme_override = c.phonemes;
        const fs::path score_file = world.projects() / "score.ron";
        test_support::write_file(score_file, *score::to_score_text(song));
        const fs::path project = world.projects() / (std::to_string(&c - cases) + ".velmora");
        // readfile gives a blob; the store reads its rows as text.
        const auto text_of = [](const fs::path& file) {
            return "CAST(readfile('" + file.string() + "') AS TEXT)";
        };
        test::sql_output(project,
                         "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                         "INSERT INTO metadata VALUES ('schema_version', '2'), "
                         "('project_id', '0f0e0d0c-0b0a-4908-8706-050403020100'), "
                         "('project_revision', '9');"
                         "CREATE TABLE track_def (track_id TEXT PRIMARY KEY, revision INTEGER NOT NULL, "
                         "definition_hash TEXT NOT NULL, ron TEXT NOT NULL);"
                         "INSERT INTO track_def VALUES ('__score__', 9, 'h', " +
                             text_of(score_file) + "), ('voice-1', 9, 'h', " + text_of(definition_file) +
                             ");"
                             "CREATE TABLE singer_file_hash (path TEXT PRIMARY KEY, size INTEGER NOT "
                             "NULL, mtime_ns INTEGER NOT NULL, hash TEXT NOT NULL);");
        const std::string stored =
            test::sql_text(project, "SELECT ron FROM track_def WHERE track_id = '__score__'");
        ASSERT_NE(stored.find(c.lyric), std::string::npos);
        ASSERT_NE(stored.find(c.phonemes.value_or("")), std::string::npos);

        auto opened = open(project);
        ASSERT_TRUE(opened) << opened.error().text();
        EXPECT_EQ(opened->cut, c.cut);
        EXPECT_EQ(opened->document.notes[0].lyric->size(), std::min(c.lyric.size(), score::kMaxLyricBytes));
        if (c.phonemes) {
            EXPECT_EQ(opened->document.notes[0].phoneme_override->size(),
                      std::min(c.phonemes->size(), score::kMaxPhonemeOverrideBytes));
        }
        // The file, read by sqlite3: upgraded by a committed save, or still
        // holding the older definition and the whole lyric.
        EXPECT_EQ(test::sql_line(project, "SELECT committed_snapshot_id IS NOT NULL FROM project_head"),
                  c.upgraded ? "1" : "0");
        EXPECT_EQ(test::sql_line(project, "SELECT instr(ron, 'velmora.track/v1') > 0 FROM track_def "
                                          "WHERE track_id = 'voice-1'"),
                  c.upgraded ? "0" : "1");
        if (!c.upgraded) {
            EXPECT_TRUE(test::sql_text(project, "SELECT ron FROM track_def WHERE track_id = '__score__'") ==
                        stored);
        }
    }
}

} // namespace
} // namespace editor::project
