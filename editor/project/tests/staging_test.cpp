// Staging and saving scores into real project files, read back with the
// sqlite3 tool and checked with b3sum: which rows get a new revision, what
// the rows and stage-cache entries hold, and what a failing voice leaves.
#include "editor/project/project_files.h"
#include "editor/project/staging.h"
#include "editor/project/tests/project_world.h"
#include "editor/project/vocal_render_source.h"

#include "project_store/project_store.h"
#include "project_store/track_definition.h"
#include "test_support/oracles.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include "editor/plugins/store/plugin_registry.h"

#include <cmath>

namespace editor::project {
namespace {

namespace fs = std::filesystem;
using test::ProjectWorld;

// Joins one "track|revision;" piece per row, so a single string comparison checks which tracks
// exist and at which revision. "__score__" comes first because '_' sorts before 'v': two voices
// saved once give "__score__|1;voice-1|1;voice-2|1;".
std::string revisions(const fs::path& db) {
    std::string joined;
    for (const std::string& line :
         test::sql_lines(db, "SELECT track_id, revision FROM track_def ORDER BY track_id")) {
        joined += line + ";";
    }
    return joined;
}

// The stored definition of `track` in `db`.
project_store::VocalTrackDefinition stored_definition(const fs::path& db, const std::string& track) {
    // The track id is spliced into the SQL text as it is, so it must hold no quote.
    auto definition = project_store::read_track_definition(
        test::sql_text(db, "SELECT ron FROM track_def WHERE track_id = '" + track + "'"));
    // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value.
    // When the text does not parse, the test is marked failed and goes on with an empty
    // definition.
    EXPECT_TRUE(definition) << track;
    return definition.value_or(project_store::VocalTrackDefinition{});
}

// The phones of a planned voice, joined by spaces.
std::string phones_of(const project_store::VocalTrackDefinition& definition) {
    std::string joined;
    // A definition without a plan gives the empty string, the same as a plan without phones. The
    // phones "a" and "pau" give "a pau".
    if (definition.phone_plan) {
        for (const language_protocol::PlannedPhone& phone : definition.phone_plan->phones) {
            joined += (joined.empty() ? "" : " ") + phone.phone;
        }
    }
    return joined;
}

// GoogleTest builds the fixture anew for each test, so every test starts with its own world and no
// project files left by another.
class StagingTest : public ::testing::Test {
protected:
    fs::path path(const char* name) const { return world_.projects() / name; }
    std::uint64_t save_ok(const fs::path& file, const score::ScoreDocument& score) {
        auto saved = save(file, score, 2);
        // The streamed text is evaluated only when the check fails, so error() is not touched on a
        // good save. A failed save then returns 0, which matches none of the revisions expected
        // here, as they start at 1.
        EXPECT_TRUE(saved) << saved.error().text();
        return saved.value_or(0);
    }
    ProjectWorld world_;
};

// Saves the same score twice. The score row follows the project's revision, from 1 to 2, even
// though nothing changed, while a voice row keeps its revision as long as its definition renders
// the same.
TEST_F(StagingTest, SecondSaveKeepsVoiceRevisionsAndRaisesTheScoreRow) {
    const fs::path db = path("two.velmora");
    const score::ScoreDocument score = test::song(2);
    EXPECT_EQ(save_ok(db, score), 1u);
    EXPECT_EQ(revisions(db), "__score__|1;voice-1|1;voice-2|1;");
    EXPECT_EQ(save_ok(db, score), 2u);
    EXPECT_EQ(revisions(db), "__score__|2;voice-1|1;voice-2|1;");

    EXPECT_EQ(test::sql_line(db, "SELECT value FROM metadata WHERE key = 'project_revision'"), "2");
    EXPECT_EQ(test::sql_line(db, "SELECT value FROM metadata WHERE key = 'score_name'"), "song");
    EXPECT_EQ(test::sql_lines(db, "SELECT kind, edit_revision FROM project_snapshot ORDER BY snapshot_id"),
              (std::vector<std::string>{"manual|1", "manual|2"}));
    // SQL's IS gives 1 or 0 even when an operand is NULL, so "1|1" means that the head points at
    // the newest snapshot and that no autosave is pending.
    EXPECT_EQ(
        test::sql_line(db, "SELECT committed_snapshot_id IS (SELECT max(snapshot_id) FROM project_snapshot), "
                           "autosave_snapshot_id IS NULL FROM project_head"),
        "1|1");
    EXPECT_EQ(test::sql_line(db, "PRAGMA integrity_check"), "ok");
}

TEST_F(StagingTest, DefinitionHashIsTheBlake3OfTheStoredText) {
    const fs::path db = path("hash.velmora");
    save_ok(db, test::song(2));
    for (const char* track : {"__score__", "voice-1", "voice-2"}) {
        // Both queries share this tail, so the text and the hash compared below come from the same
        // row.
        const std::string where = std::string(" FROM track_def WHERE track_id = '") + track + "'";
        const std::string ron = test::sql_text(db, "SELECT ron" + where);
        // Stops here on a missing row, which would otherwise leave an empty text to be hashed and
        // compared.
        ASSERT_FALSE(ron.empty()) << track;
        EXPECT_EQ(test::sql_line(db, "SELECT definition_hash" + where), test_support::b3sum(ron)) << track;
    }
    // Voice rows are the pretty definition text; the score row is the score text.
    const std::string voice = test::sql_text(db, "SELECT ron FROM track_def WHERE track_id = 'voice-1'");
    EXPECT_TRUE(voice.starts_with("(\n  schema: \"velmora.track/v2\",\n")) << voice.substr(0, 80);
    const std::string score_text =
        test::sql_text(db, "SELECT ron FROM track_def WHERE track_id = '__score__'");
    EXPECT_TRUE(score_text.starts_with("ScoreDocument(")) << score_text.substr(0, 40);
}

TEST_F(StagingTest, MixOnlyEditsKeepTheRevisionAndRewriteTheText) {
    // One edit of a cast, and whether it must give the voice a new revision on the next save.
    struct Case {
        const char* name;
        void (*edit)(score::VocalCast&);
        bool new_revision;
    };
    // Floats from 0.5 up to 1 lie 2^-24 apart. Adding 0x1p-24 to 0.5 therefore gives the very next
    // float, a real change that must still keep the revision, while adding 0x1p-23, the float
    // epsilon, is two steps and must raise it.
    const Case cases[] = {
        {"gain", [](score::VocalCast& c) { c.gain = 0.25f; }, false},
        {"pan", [](score::VocalCast& c) { c.pan = -0.5f; }, false},
        {"mute", [](score::VocalCast& c) { c.mute = true; }, false},
        {"solo", [](score::VocalCast& c) { c.solo = true; }, false},
        {"amount below epsilon", [](score::VocalCast& c) { c.pitch_influence_amount = 0.5f + 0x1p-24f; },
         false},
        {"amount by epsilon", [](score::VocalCast& c) { c.pitch_influence_amount = 0.5f + 0x1p-23f; }, true},
        {"tone weight below epsilon", [](score::VocalCast& c) { c.vietnamese_tone_weight = 0.5f + 0x1p-24f; },
         false},
        {"tone weight by epsilon", [](score::VocalCast& c) { c.vietnamese_tone_weight = 0.5f + 0x1p-23f; },
         true},
        {"seed", [](score::VocalCast& c) { c.pitch_seed = 9; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A file for each case, so that every case begins at revision 1 whatever the one before it
        // did.
        const fs::path db = path((std::string(c.name) + ".velmora").c_str());
        score::ScoreDocument score = test::song(1);
        // Both values start at 0.5 so that the tiny steps in the table survive float addition;
        // from 1.0, adding 2^-24 would round back to 1.0.
        score.casts[0].pitch_influence_amount = 0.5f;
        score.casts[0].vietnamese_tone_weight = 0.5f;
        save_ok(db, score);
        const std::string hash_before =
            test::sql_line(db, "SELECT definition_hash FROM track_def WHERE track_id = 'voice-1'");
        c.edit(score.casts[0]);
        save_ok(db, score);
        // The score row reaches 2 in every case; only the voice row depends on the kind of edit.
        EXPECT_EQ(revisions(db), c.new_revision ? "__score__|2;voice-1|2;" : "__score__|2;voice-1|1;");
        const std::string hash_after =
            test::sql_line(db, "SELECT definition_hash FROM track_def WHERE track_id = 'voice-1'");
        EXPECT_NE(hash_after, hash_before); // the text is always the new definition's
    }
}

TEST_F(StagingTest, StageCacheRowsOfEachVoice) {
    const fs::path db = path("cache.velmora");
    save_ok(db, test::song(1));
    score::ScoreDocument edited = test::song(1);
    edited.notes[0].midi = 70; // a new plan, so new keys under a new revision
    save_ok(db, edited);

    const auto definition = project_store::read_track_definition(
        test::sql_text(db, "SELECT ron FROM track_def WHERE track_id = 'voice-1'"));
    ASSERT_TRUE(definition);
    // The keys and payloads below are taken from these two optional parts, so the test can't go on
    // without them.
    ASSERT_TRUE(definition->phone_plan && definition->engine_score);
    // The provenance text names the revision that wrote an entry, so this filter picks out the
    // second save's rows and leaves aside those of the first.
    const auto rows =
        test::sql_lines(db, "SELECT stage, cache_key, origin, pinned, codec, provenance_ron FROM track_cache "
                            "WHERE track_id = 'voice-1' AND provenance_ron = '(source_revision:2,)' "
                            "ORDER BY stage");
    // The expected keys are computed from the definition read back from the file, which ties each
    // cache entry to the stored row: a reader holding only the row can find its entries.
    EXPECT_EQ(
        rows,
        (std::vector<std::string>{
            "engine_score|" + definition->engine_score_cache_key() + "|velmora|0|json|(source_revision:2,)",
            "phone_plan|" + definition->phone_plan_cache_key() + "|velmora|0|json|(source_revision:2,)",
        }));
    // The payload is cast to text so that it can be compared byte for byte with the compact JSON
    // of the plan in the stored definition. The engine score is checked the same way below.
    EXPECT_EQ(
        test::sql_text(db, "SELECT CAST(payload AS TEXT) FROM track_cache WHERE stage = 'phone_plan' AND "
                           "cache_key = '" +
                               definition->phone_plan_cache_key() + "'"),
        language_protocol::to_compact_json(*definition->phone_plan));
    EXPECT_EQ(
        test::sql_text(db, "SELECT CAST(payload AS TEXT) FROM track_cache WHERE stage = 'engine_score' AND "
                           "cache_key = '" +
                               definition->engine_score_cache_key() + "'"),
        language_protocol::to_compact_json(*definition->engine_score));
    // The first save's entries stay beside them.
    EXPECT_EQ(
        test::sql_line(db, "SELECT count(*) FROM track_cache WHERE provenance_ron = '(source_revision:1,)'"),
        "2");
}

// A language package may change its data files alone, its entry script and
// manifest (with the entry's digest) staying as they were. Once the
// plug-ins are read again, a voice saved before is planned anew by the
// changed package, as a new file and a preview of the voice are: nothing of
// what the old data planned is taken again.
TEST_F(StagingTest, AVoiceIsPlannedAgainWhenItsPackagesDataChanged) {
    score::ScoreDocument score = test::song(1);
    // A single note keeps the phone list short enough to compare whole.
    score.notes.resize(1);
    score.notes[0].lyric = "xo"; // not in the lexicon: one "a"
    const fs::path db = path("lexicon.velmora");
    save_ok(db, score);
    EXPECT_EQ(phones_of(stored_definition(db, "voice-1")), "a pau");

    const fs::path lexicon = world_.data_dir() / "plugins/lang.vi.test/data/lexicon.json";
    std::string text = test_support::read_file(lexicon);
    // Puts the new entry just ahead of the existing "xa" key, so the JSON stays well formed. If
    // the lexicon had no such key, find would return npos and insert would throw.
    text.insert(text.find("\"xa\""), "\"xo\": [\"m\", \"o\"],\n  ");
    test_support::write_file(lexicon, text);
    plugins::invalidate_registry_cache(world_.folder.paths); // the plug-ins list reloaded

    save_ok(db, score);
    const project_store::VocalTrackDefinition saved = stored_definition(db, "voice-1");
    EXPECT_EQ(phones_of(saved), "m o pau");
    // The score is the same in both saves, so the voice's step to revision 2 comes from the
    // changed lexicon alone.
    EXPECT_EQ(revisions(db), "__score__|2;voice-1|2;");
    const fs::path fresh = path("fresh.velmora");
    save_ok(fresh, score);
    // The row saved over an older one must equal, to the character, the row of a file that never
    // saw the old lexicon; anything carried over from the first plan would show up as a
    // difference.
    const std::string voice_row = "SELECT ron FROM track_def WHERE track_id = 'voice-1'";
    EXPECT_EQ(test::sql_text(db, voice_row), test::sql_text(fresh, voice_row));
    // Building the voice directly, without a project file, must give the same plan and engine
    // score as the save did.
    auto preview = vocal_render_source_with_settings(score, 0, VocalRenderSettings::cpu(2));
    ASSERT_TRUE(preview) << preview.error().text();
    EXPECT_EQ(preview->definition.phone_plan, saved.phone_plan);
    EXPECT_EQ(preview->definition.engine_score, saved.engine_score);
}

TEST_F(StagingTest, NewRevisionFollowsAnAutosaveSnapshotAheadOfTheProject) {
    const fs::path db = path("autosave.velmora");
    save_ok(db, test::song(1));
    {
        // The inner block closes this store before the next save opens the same file.
        auto store = project_store::ProjectStore::open(db);
        ASSERT_TRUE(store);
        project_store::SnapshotDraft draft;
        draft.kind = project_store::SnapshotKind::Autosave;
        // The project itself stands at revision 1, so the autosave is ahead of it. The next save
        // must go past the larger of the two: max(1, 7) + 1 = 8.
        draft.edit_revision = 7;
        draft.tracks.push_back({"__score__", 7, "", "ScoreDocument()"});
        ASSERT_TRUE(store->stage_snapshot(draft));
    }
    EXPECT_EQ(save_ok(db, test::song(1)), 8u);
    // The draft held only a score row, yet voice-1 still keeps revision 1, because its definition
    // is unchanged since the manual save.
    EXPECT_EQ(revisions(db), "__score__|8;voice-1|1;");
    EXPECT_EQ(test::sql_line(db, "SELECT autosave_snapshot_id IS NULL FROM project_head"), "1");
    // The next revision is one above the larger argument, 10 for 4 and 9, and stays at the largest
    // 64-bit value instead of wrapping to 0.
    EXPECT_EQ(next_edit_revision(UINT64_MAX, 3), UINT64_MAX);
    EXPECT_EQ(next_edit_revision(4, 9), 10u);
}

TEST_F(StagingTest, VoiceWhoseLanguageFailsIsLeftOut) {
    const fs::path db = path("language.velmora");
    score::ScoreDocument score = test::song(3);
    // All three voices are stored first, so the second save also shows that the rows of failing
    // voices are dropped rather than kept from the earlier save.
    save_ok(db, score);
    score.casts[1].language = LanguageId::from("xx"); // no package plans it
    // The third voice fails by another route: it names a plug-in that is not installed, whereas
    // the second one's language has no package.
    score.casts[2].language_plugin_id = "lang.xx.absent";
    // A failing voice does not fail the save: it returns the next revision, and only the score and
    // voice-1 remain.
    EXPECT_EQ(save_ok(db, score), 2u);
    EXPECT_EQ(revisions(db), "__score__|2;voice-1|1;");

    // Nothing to stage but the score itself.
    auto store = project_store::ProjectStore::open_in_memory();
    ASSERT_TRUE(store);
    // A document with no casts and no notes still gives one track, the score itself.
    auto staged = stage_with_store(*store, score::ScoreDocument{}, VocalRenderSettings::cpu(1));
    ASSERT_TRUE(staged) << staged.error().text();
    ASSERT_EQ(staged->tracks.size(), 1u);
    EXPECT_EQ(staged->tracks[0].track_id, "__score__");
    EXPECT_EQ(staged->kind, project_store::SnapshotKind::Manual);
}

TEST_F(StagingTest, ScoreRowCarriesWhatTheDefinitionsSettled) {
    // The model folder must exist before the save, since the expected path is its canonical form.
    const fs::path models = world_.data_dir() / "models";
    fs::create_directories(models / "alto_v2");
    score::ScoreDocument score = test::song(2);
    score.casts[0].model_path = "alto_v2";
    score.casts[0].vietnamese_tone_weight = 0.3f; // no policy: the switch goes on at 0.3
    score.casts[1].plugin_layers_explicit = true;
    const fs::path db = path("cast.velmora");
    save_ok(db, score);

    auto opened = open(db);
    ASSERT_TRUE(opened) << opened.error().text();
    const score::VocalCast& cast = opened->document.casts[0];
    // The bare name "alto_v2" was written into the cast, but the reopened score holds the full
    // canonical path of the folder under the data directory's models.
    EXPECT_EQ(cast.model_path, fs::canonical(models / "alto_v2").native());
    EXPECT_EQ(cast.cast_id, "zephyron.alto_v2");
    EXPECT_TRUE(cast.pitch_influence_enabled);
    // Exact equality is meant: 0.3 has no exact float form, so the stored text must read back to
    // the same float.
    EXPECT_EQ(cast.pitch_influence_amount, 0.3f);
    EXPECT_TRUE(opened->document.casts[1].plugin_layers_explicit);
    EXPECT_EQ(opened->document.notes, score.notes);
    // The caller's document is left as it was.
    EXPECT_EQ(score.casts[0].model_path, "alto_v2");
}

} // namespace
} // namespace editor::project
