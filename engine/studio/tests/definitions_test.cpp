// Track definitions as the server reads them and the phone-plan and
// engine-score stages, on real project files built from the generated
// one-note definition.
#include "engine/studio/stage_keys.h"
#include "engine/studio/studio_engine.h"
#include "engine/studio/tests/recording_emit.h"

#include "base/json_reader.h"
#include "test_support/build_paths.h"
#include "test_support/oracles.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace engine::studio {
namespace {

using namespace studio_protocol;
using project_store::VocalTrackDefinition;
using EventKinds = std::vector<EventKind>;

// The macro and the text after it are joined as neighbouring string literals, so the macro has to
// expand to a literal. The closing slash lets callers append a bare file name.
const std::string kData = VELMORA_SOURCE_DIR "/engine/studio/tests/data/";
const std::string kGenerator = VELMORA_SOURCE_DIR "/tools/make_track_definition.py";

std::string one_note_text() {
    return test_support::read_file(kData + "one_note_definition.ron");
}

// Parses the file anew on each call, so a test can change its copy without touching another's. The
// result has not been through the engine: what `definition()` prepares on reading, such as the
// model path, is still as written.
VocalTrackDefinition one_note() {
    return project_store::read_track_definition(one_note_text()).value();
}

// Turns a changed definition back into row text. Tests alter fields on the parsed struct and store
// the result, instead of patching RON by hand.
std::string text_of(const VocalTrackDefinition& d) {
    return project_store::write_track_definition_compact(d).value();
}

// The track inside the request is fixed to "voice-1", so tests pass the same track id as the
// separate argument of the ensure calls. The stage is the one thing that varies.
Request ensure(Stage stage) {
    Request r;
    r.request_id = "request-2";
    r.job_id = "job-2";
    r.revision = 1;
    r.kind = request::EnsureStage{"voice-1", stage};
    return r;
}

using test_support::ScopedEnv;

// Gives each test a new project in its own directory. Member order matters: the variable is
// cleared first, `dir_` must exist before `engine_` opens a file in it, and destruction runs
// backwards, so the engine goes before its directory and the environment is restored last.
class Definitions : public ::testing::Test {
protected:
    Definitions() : engine_(project_store::ProjectStore::open(dir_ / "song.velmora").value()) {}

    // Storing a track a second time replaces what `definition()` then reads. The text goes in
    // without being checked as a definition, which lets tests store malformed rows. A failed
    // assertion here leaves this helper, not the test that called it.
    void store(const std::string& track, const std::string& text) {
        ASSERT_TRUE(engine_.store().put_track_definition(track, 1, text));
    }

    // sqlite3's own reading of the stage cache rows.
    std::string cache_rows() {
        test_support::require_tool("sqlite3");
        // A separate process reads the file while `engine_` still has it open, so it sees
        // committed rows alone. Columns come out joined by `|`, one row a line, and ordering by
        // stage puts `engine_score` before `phone_plan`. The payload is not selected.
        auto rows = test_support::run({"sqlite3", (dir_ / "song.velmora").string(),
                                       "SELECT track_id, stage, origin, codec, pinned, provenance_ron FROM "
                                       "track_cache ORDER BY stage"});
        EXPECT_EQ(rows.status, 0) << rows.err;
        return rows.out;
    }

    ScopedEnv no_model_dir_{"QUILLSTONE_MODEL_DIR", std::nullopt}; // a developer's shell may set it
    test_support::TempDir dir_;
    StudioEngine engine_;
};

// The arguments have to be the ones that yield the committed file, since the comparison is byte
// for byte. A change to the generator's output needs the data file regenerated with it, and the
// golden JSON files checked as well.
TEST(TrackDefinitionGenerator, RegeneratesTheCommittedOneNoteDefinition) {
    auto generated = test_support::run({test_support::kPython3, kGenerator, "--notes", "1", "--track-id",
                                        "voice-1", "--model-path", "tiny-voice", "--seed", "0"});
    ASSERT_EQ(generated.status, 0) << generated.err;
    EXPECT_EQ(generated.out, one_note_text());
}

// Runs the generator for one note and for several, because a single note could not show whether
// neighbouring notes run together into one phrase.
TEST(TrackDefinitionGenerator, EveryNoteIsItsOwnSungPhraseBetweenPauses) {
    for (int notes : {1, 4}) {
        SCOPED_TRACE(notes);
        auto generated =
            test_support::run({test_support::kPython3, kGenerator, "--notes", std::to_string(notes),
                               "--track-id", "voice-3", "--model-path", "/models/tone", "--seed", "12"});
        ASSERT_EQ(generated.status, 0) << generated.err;
        auto d = project_store::read_track_definition(generated.out);
        ASSERT_TRUE(d) << d.error().text();
        ASSERT_TRUE(d->validate());
        EXPECT_EQ(d->model_path, "/models/tone");
        EXPECT_EQ(d->pitch_seed, 12u);
        // These parts are optional, and the next check dereferences two of them. Having all three
        // also matters for `structured()` below: without the plan or the authored track the score
        // would still build, but unstructured.
        ASSERT_TRUE(d->engine_score && d->phone_plan && d->authored_track);
        ASSERT_TRUE(d->engine_score->validate_against(*d->phone_plan));
        auto score = score_for_definition(*d);
        ASSERT_TRUE(score) << score.error().message;
        ASSERT_TRUE(score->structured());
        // One note gives 2 * 1 + 1 = 3 labels and four notes give 9: two for each note, and one
        // more to close the track.
        EXPECT_EQ(score->labels().size(), std::size_t(2 * notes + 1));
        // The figures imply 100 frames a second: 1.2 s is 120 frames and 0.2 s is 20. One note
        // makes 140 frames, four make 500.
        EXPECT_EQ(*score->frame_count(), std::size_t(120 * notes + 20)); // 1.2 s a note and a closing 0.2 s
        const auto& phrases = score->phrases();
        EXPECT_EQ(
            std::count_if(phrases.begin(), phrases.end(), [](const score::Phrase& p) { return p.voiced; }),
            notes);
    }
}

// The result carries two views of the track: `row.ron` is the stored text byte for byte, while
// `definition` is the parsed and prepared form, which may differ from it.
TEST_F(Definitions, ReadsPreparesAndValidatesTheStoredRowAfresh) {
    store("voice-1", one_note_text());
    auto read = engine_.definition("voice-1");
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->row.track_id, "voice-1");
    EXPECT_EQ(read->row.ron, one_note_text());
    EXPECT_EQ(read->definition.model_path, "tiny-voice"); // nowhere to be found: kept as given

    // A second read sees the row as it is stored now.
    VocalTrackDefinition changed = one_note();
    // The committed definition was generated with seed 0, so a 5 in the second read can come from
    // the new row and not from anything kept from the first.
    changed.pitch_seed = 5;
    store("voice-1", text_of(changed));
    EXPECT_EQ(engine_.definition("voice-1")->definition.pitch_seed, 5u);
}

// One stored row is read under three environments with the same engine. The variable is therefore
// looked up when a definition is read, not when the engine is built, and its value replaces the
// stored path in the result. No directory is created for either path, so both come back as given.
TEST_F(Definitions, ModelPathIsResolvedWithTheModelDirectoryVariableFirst) {
    VocalTrackDefinition d = one_note();
    d.model_path = (dir_ / "voices" / "tone").string();
    store("voice-1", text_of(d));
    EXPECT_EQ(engine_.definition("voice-1")->definition.model_path, d.model_path);
    {
        ScopedEnv model_dir("QUILLSTONE_MODEL_DIR", "/opt/voices/chosen");
        EXPECT_EQ(engine_.definition("voice-1")->definition.model_path, "/opt/voices/chosen");
    }
    {
        ScopedEnv empty("QUILLSTONE_MODEL_DIR", ""); // empty counts as unset
        EXPECT_EQ(engine_.definition("voice-1")->definition.model_path, d.model_path);
    }
}

TEST_F(Definitions, ReadFailuresCarryTheirCodesAndMessages) {
    VocalTrackDefinition seed = one_note();
    // This is 2^24, one more than the largest seed accepted. Neither the writer nor the store
    // refuses it, so the range check shows up on reading.
    seed.pitch_seed = 16777216;
    store("voice-seed", text_of(seed));
    // Stored as plain text because no definition struct could be written out this way. The failure
    // comes from the parser, before the project rules that reject the next row are reached.
    store("voice-text", "(schema: \"velmora.track/v2\", threads: -1)");
    VocalTrackDefinition no_score = one_note();
    // A missing engine score is an error for a v2 definition. A v1 definition with labels reads
    // without one, as the labels-only test further down shows.
    no_score.engine_score.reset();
    store("voice-noscore", text_of(no_score));

    struct Case {
        const char* track;
        FailureCode code;
        std::string message_start;
    };
    // "voice-9" is never stored, so it takes the missing-row path, and the other three have rows
    // that fail later. Only the start of each message is compared; for the parse error that leaves
    // the wording after the line number free.
    const Case cases[] = {
        {"voice-9", FailureCode::MissingArtifact, "artifact not found: track `voice-9`"},
        {"voice-text", FailureCode::InvalidProject, "track RON: 1:"},
        {"voice-seed", FailureCode::InvalidProject,
         "invalid project data: pitch seed 16777216 exceeds 16777215"},
        {"voice-noscore", FailureCode::InvalidProject,
         "invalid project data: v2 vocal track has no engine score"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.track);
        auto failed = engine_.definition(c.track);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, c.code);
        EXPECT_TRUE(failed.error().message.starts_with(c.message_start)) << failed.error().message;
        // Reading the same row again would fail the same way, so none of these failures invites a
        // retry.
        EXPECT_FALSE(failed.error().retryable);
    }
}

TEST_F(Definitions, LegacySourceCountsAreRepairedOnEveryRead) {
    VocalTrackDefinition d = one_note();
    // Source indexes count from zero, so index 2 needs a count of at least 3. The read is expected
    // to raise the count to index + 1, here 2 + 1 = 3.
    d.phone_plan->phones[1].sourceIndex = 2; // stored by an older version with count 1
    store("voice-1", text_of(d));
    // Reading twice shows that the repair gives the same count again and does not add to it on
    // each read.
    for (int read = 0; read < 2; ++read) {
        auto prepared = engine_.definition("voice-1");
        ASSERT_TRUE(prepared) << prepared.error().message;
        EXPECT_EQ(prepared->definition.phone_plan->phones[1].sourceCount, 3u);
    }
}

TEST_F(Definitions, PlanStagesMissThenHitWithTheirExactEvents) {
    store("voice-1", one_note_text());
    // Keys are taken from the definition the engine prepared, the same object passed to the ensure
    // calls below, so the expected events and the engine compute them from identical input.
    const VocalTrackDefinition d = engine_.definition("voice-1")->definition;
    const std::string plan_key = d.phone_plan_cache_key();
    const std::string score_key = d.engine_score_cache_key();

    testing::RecordingEmit first;
    // Asking for the score runs the plan stage first, because the stored score names the plan's
    // row as its parent. One call therefore reports both stages, plan before score.
    auto score_id =
        engine_.ensure_engine_score_for_definition(ensure(Stage::EngineScore), "voice-1", d, first.emit());
    ASSERT_TRUE(score_id) << score_id.error().message;
    // Each stage sends progress 0, then one cache event, then progress 1. The flag that opens the
    // cache event is false for a miss and true for a hit; the order is otherwise the same in both
    // runs.
    EXPECT_EQ(first.kinds(), (EventKinds{event::StageProgress{"voice-1", Stage::PhonePlan, 0.0f},
                                         event::Cache{false, "voice-1", Stage::PhonePlan, plan_key},
                                         event::StageProgress{"voice-1", Stage::PhonePlan, 1.0f},
                                         event::StageProgress{"voice-1", Stage::EngineScore, 0.0f},
                                         event::Cache{false, "voice-1", Stage::EngineScore, score_key},
                                         event::StageProgress{"voice-1", Stage::EngineScore, 1.0f}}));
    // Kept from before the second call, so the later comparison shows whether a hit added a row or
    // changed one of the selected columns.
    const std::string rows = cache_rows();

    testing::RecordingEmit second;
    auto again =
        engine_.ensure_engine_score_for_definition(ensure(Stage::EngineScore), "voice-1", d, second.emit());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *score_id);
    EXPECT_EQ(second.kinds(), (EventKinds{event::StageProgress{"voice-1", Stage::PhonePlan, 0.0f},
                                          event::Cache{true, "voice-1", Stage::PhonePlan, plan_key},
                                          event::StageProgress{"voice-1", Stage::PhonePlan, 1.0f},
                                          event::StageProgress{"voice-1", Stage::EngineScore, 0.0f},
                                          event::Cache{true, "voice-1", Stage::EngineScore, score_key},
                                          event::StageProgress{"voice-1", Stage::EngineScore, 1.0f}}));
    EXPECT_EQ(cache_rows(), rows); // nothing written on a hit

    testing::RecordingEmit plan_only;
    // Asking for the plan alone stops after that stage, with three events and none for the score.
    // The id it returns is needed for the parent check below.
    auto plan_id =
        engine_.ensure_phone_plan_for_definition(ensure(Stage::PhonePlan), "voice-1", d, plan_only.emit());
    ASSERT_TRUE(plan_id);
    EXPECT_EQ(plan_only.kinds(), (EventKinds{event::StageProgress{"voice-1", Stage::PhonePlan, 0.0f},
                                             event::Cache{true, "voice-1", Stage::PhonePlan, plan_key},
                                             event::StageProgress{"voice-1", Stage::PhonePlan, 1.0f}}));
    // The score row comes first by stage name and lists the plan's id as its one parent; the plan
    // has none. The id is put in from the call above because it is not a fixed text, while the
    // rest of both rows is spelled out.
    EXPECT_EQ(rows,
              "voice-1|engine_score|quillstone|json|0|(parents:[\"" + *plan_id +
                  "\"],engine_version:\"0.1.0-beta.3\",)\n"
                  "voice-1|phone_plan|quillstone|json|0|(parents:[],engine_version:\"0.1.0-beta.3\",)\n");
}

TEST_F(Definitions, StoredJsonMatchesTheGoldenFilesAndParsesInTheSameKeyOrder) {
    store("voice-1", one_note_text());
    const VocalTrackDefinition d = engine_.definition("voice-1")->definition;
    testing::RecordingEmit recorder;
    auto score_id =
        engine_.ensure_engine_score_for_definition(ensure(Stage::EngineScore), "voice-1", d, recorder.emit());
    ASSERT_TRUE(score_id) << score_id.error().message;
    // The two rows are fetched by different routes: the plan by track, stage and key, the score by
    // the id the engine returned. The lookup by key can succeed and still find nothing, hence the
    // second check on `plan`.
    auto plan = engine_.store().find_cache("voice-1", "phone_plan", d.phone_plan_cache_key()).value();
    auto score = engine_.store().cache_by_id(*score_id).value();
    ASSERT_TRUE(plan);
    const std::string plan_json(plan->payload.begin(), plan->payload.end());
    const std::string score_json(score.payload.begin(), score.payload.end());
    // The golden files end in a newline and the stored payloads do not, so one is added before
    // comparing.
    EXPECT_EQ(plan_json + "\n", test_support::read_file(kData + "one_note_phone_plan.json"));
    EXPECT_EQ(score_json + "\n", test_support::read_file(kData + "one_note_engine_score.json"));

    // Python reads both rows from the file itself; its compact dump of what
    // it parsed, keys in the order read, gives back the stored bytes.
    auto checked =
        test_support::run_python("import json, sqlite3, sys\n"
                                 "db = sqlite3.connect(sys.argv[1])\n"
                                 "for (payload,) in db.execute(\n"
                                 "        'SELECT payload FROM track_cache ORDER BY stage'):\n"
                                 "    text = bytes(payload).decode('utf-8')\n"
                                 "    again = json.dumps(json.loads(text), separators=(',', ':'),\n"
                                 "                       ensure_ascii=False, allow_nan=False)\n"
                                 "    assert again == text, (again, text)\n"
                                 "    print('ok')\n",
                                 {(dir_ / "song.velmora").string()});
    ASSERT_EQ(checked.status, 0) << checked.err;
    // One "ok" for each of the two rows. Without this check an empty table would pass, since the
    // loop would then have nothing to assert.
    EXPECT_EQ(checked.out, "ok\nok\n");
}

// The cache is looked up before the definition's own plan is needed. On a miss the same definition
// would fail for want of a plan, as the labels-only test shows.
TEST_F(Definitions, AStoredPlanIsAHitEvenWhenTheDefinitionNoLongerCarriesOne) {
    store("voice-1", one_note_text());
    const VocalTrackDefinition d = engine_.definition("voice-1")->definition;
    testing::RecordingEmit first;
    auto stored =
        engine_.ensure_phone_plan_for_definition(ensure(Stage::PhonePlan), "voice-1", d, first.emit());
    ASSERT_TRUE(stored);

    VocalTrackDefinition without = d;
    without.phone_plan.reset();
    // The case rests on this: the key does not depend on whether a plan is carried. If it did, the
    // second call would look under another key and miss.
    ASSERT_EQ(without.phone_plan_cache_key(), d.phone_plan_cache_key());
    testing::RecordingEmit second;
    auto hit =
        engine_.ensure_phone_plan_for_definition(ensure(Stage::PhonePlan), "voice-1", without, second.emit());
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, *stored);
}

TEST_F(Definitions, LabelsOnlyDefinitionsScoreFromTheirLabelsButHaveNoPlanStages) {
    VocalTrackDefinition legacy;
    legacy.schema = "velmora.track/v1";
    // Times are in units of 100 ns, so this is a pause of 0.2 s followed by one second of "a".
    legacy.labels = "0 2000000 a^b-pau+c/E:xx]\n2000000 12000000 a^b-a+c/E:A4]\n";
    legacy.threads = 1;
    store("voice-1", text_of(legacy));
    auto read = engine_.definition("voice-1");
    ASSERT_TRUE(read) << read.error().message;

    // Building a score in memory works from labels alone. The stored stages further down need a
    // phone plan, so the same definition succeeds here and fails there.
    auto score = score_for_definition(read->definition);
    ASSERT_TRUE(score) << score.error().message;
    EXPECT_EQ(score->labels().size(), 2u);
    EXPECT_FALSE(score->structured());

    testing::RecordingEmit recorder;
    auto failed = engine_.ensure_engine_score_for_definition(ensure(Stage::EngineScore), "voice-1",
                                                             read->definition, recorder.emit());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), StudioFailure::invalid_project("v2 definition has no phone plan"));
    // The plan stage starts, misses and then fails, so there is no closing progress event and the
    // score stage never begins. The empty table below shows that the failed attempt stored
    // nothing.
    EXPECT_EQ(recorder.kinds(), (EventKinds{event::StageProgress{"voice-1", Stage::PhonePlan, 0.0f},
                                            event::Cache{false, "voice-1", Stage::PhonePlan,
                                                         read->definition.phone_plan_cache_key()}}));
    EXPECT_EQ(cache_rows(), "");
}

// The stage payloads' JSON layout, which the editor writes as well: key order,
// keys left out when absent or empty, null for a non-finite weight and for an
// absent MIDI note, extra keys and object members in byte order.
TEST(CompactJson, FollowsTheOrderAndPresenceRulesOfTheStagePayloads) {
    namespace lp = language_protocol;
    const auto json = [](std::string_view text) { return base::parse_json_text(text).value(); };
    lp::ModuleProvenance provenance{"P", "M", "1", "h", "vi", {"vi", "en"}};

    lp::PhonePlan plan;
    plan.protocol = "velmora.language/v2";
    plan.trackSchema = "velmora.track/v2";
    plan.trackId = "t";
    // This phone leaves its optional parts unset. Source note ids and velocity then vanish from
    // the output, but metadata stays as null, so absence is not written the same way for each key.
    lp::PlannedPhone bare;
    bare.id = "p1";
    bare.ownerId = "g1";
    bare.ownerKind = lp::PhoneOwnerKind::Gap;
    bare.phone = "pau";
    bare.role = lp::PhoneRole::Breath;
    // JSON has no NaN, so the weight has to come out as null rather than as a bare word that
    // parsers reject.
    bare.weight = std::nan("");
    bare.ghost = true;
    bare.start100ns = -5;
    bare.end100ns = 10;
    bare.tone = -1;
    bare.vowelSign = 2;
    // The members are given as b, a and must come out as a, b.
    bare.note = json(R"({"b":1,"a":[true]})");
    lp::PlannedPhone full;
    full.id = "p2";
    full.ownerId = "n1";
    full.sourceNoteIds = {"n1", "n0"};
    full.phone = "a";
    full.role = lp::PhoneRole::Pre;
    full.weight = 0.25;
    full.velocity = 0.5;
    full.start100ns = 10;
    full.end100ns = 20;
    full.sourceIndex = 1;
    full.sourceCount = 2;
    full.metadata = json(R"({"k":"v"})");
    full.note = json(R"("text")");
    // Extra keys follow the phone's fixed keys, sorted: alpha before zeta, though given the other
    // way round. The quote inside the string checks that nested text is escaped again on output.
    full.extraKeys = {{"zeta", json("1")}, {"alpha", json(R"("x\"y")")}};
    plan.phones = {bare, full};
    // One diagnostic names an owner and the other a phone. The id that is missing is left out, not
    // written as null.
    plan.diagnostics = {{lp::DiagnosticSeverity::Warning, "W1", "msg", "n1", std::nullopt},
                        {lp::DiagnosticSeverity::Error, "E2", "m2", std::nullopt, "p2"}};
    plan.provenance = provenance;
    EXPECT_EQ(lp::to_compact_json(plan),
              R"({"protocol":"velmora.language/v2","trackSchema":"velmora.track/v2","trackId":"t","phones":[)"
              R"({"id":"p1","ownerId":"g1","ownerKind":"gap","phone":"pau","role":"breath","weight":null,)"
              R"("ghost":true,"vacuum":false,"start100ns":-5,"end100ns":10,"sourceIndex":0,"sourceCount":1,)"
              R"("tone":-1,"vowelSign":2,"metadata":null,"note":{"a":[true],"b":1}},)"
              R"({"id":"p2","ownerId":"n1","sourceNoteIds":["n1","n0"],"ownerKind":"note","phone":"a",)"
              R"("role":"pre","weight":0.25,"ghost":false,"vacuum":false,"velocity":0.5,"start100ns":10,)"
              R"("end100ns":20,"sourceIndex":1,"sourceCount":2,"tone":0,"vowelSign":0,"metadata":{"k":"v"},)"
              R"("note":"text","alpha":"x\"y","zeta":1}],)"
              R"("diagnostics":[{"severity":"warning","code":"W1","message":"msg","ownerId":"n1"},)"
              R"({"severity":"error","code":"E2","message":"m2","phoneId":"p2"}],)"
              R"("provenance":{"protocol":"P","moduleId":"M","moduleVersion":"1","bundleHash":"h",)"
              R"("selectedLanguage":"vi","route":["vi","en"]}})");

    lp::EngineScore score;
    score.kind = "zephyron_sinsy_v1";
    score.protocol = "velmora.language/v2";
    score.trackId = "t";
    // Shows the row at its shortest: note id, gap id and contexts are left out, while the absent
    // MIDI note is still written as null.
    lp::EngineRow minimal;
    minimal.rowId = "r1";
    minimal.sourcePhoneId = "p1";
    minimal.end100ns = 5;
    minimal.phoneme = "pau";
    lp::EngineRow complete;
    complete.rowId = "r2";
    complete.sourcePhoneId = "p2";
    complete.segmentIndex = 1;
    complete.start100ns = 5;
    complete.end100ns = 9;
    complete.phoneme = "a";
    complete.noteId = "n1";
    complete.gapId = "g1";
    complete.scoreStartTick = 3;
    // The largest 32-bit unsigned value; written through a signed 32-bit type it would come out as
    // -1.
    complete.scoreEndTick = 4294967295u;
    complete.midi = 255;
    lp::ContextGroups groups;
    // Index 0 gets "p", 1 gets "a" and so on to 10, which gets "j". If `group_at` and the writer
    // disagreed on the order, some key in the output would hold another group's letter.
    for (std::size_t i = 0; i < 11; ++i) {
        *lp::group_at(groups, i) = {std::string(1, "pabcdefghij"[i])}; // each group holds its own name
    }
    complete.contexts = groups;
    score.rows = {minimal, complete};
    score.provenance = provenance;
    // Compared as exact text, so key order counts. The score has no diagnostics, yet the key is
    // still written with an empty list, unlike a phone's empty source note ids.
    EXPECT_EQ(
        lp::to_compact_json(score),
        R"({"kind":"zephyron_sinsy_v1","protocol":"velmora.language/v2","trackId":"t","rows":[)"
        R"({"rowId":"r1","sourcePhoneId":"p1","segmentIndex":0,"start100ns":0,"end100ns":5,"phoneme":"pau",)"
        R"("scoreStartTick":0,"scoreEndTick":0,"midi":null},)"
        R"({"rowId":"r2","sourcePhoneId":"p2","segmentIndex":1,"start100ns":5,"end100ns":9,"phoneme":"a",)"
        R"("noteId":"n1","gapId":"g1","scoreStartTick":3,"scoreEndTick":4294967295,"midi":255,)"
        R"("contexts":{"p":["p"],"a":["a"],"b":["b"],"c":["c"],"d":["d"],"e":["e"],"f":["f"],"g":["g"],)"
        R"("h":["h"],"i":["i"],"j":["j"]}}],)"
        R"("diagnostics":[],"provenance":{"protocol":"P","moduleId":"M","moduleVersion":"1",)"
        R"("bundleHash":"h","selectedLanguage":"vi","route":["vi","en"]}})");
}

TEST(ScoreForDefinition, BuildsFromWhatTheDefinitionCarries) {
    const VocalTrackDefinition full = one_note();
    auto structured = score_for_definition(full);
    ASSERT_TRUE(structured) << structured.error().message;
    EXPECT_TRUE(structured->structured());

    // A structured score needs the plan and the authored track together. Dropping either one falls
    // back to the engine rows, with the same labels but no structure.
    for (int dropped = 0; dropped < 2; ++dropped) {
        VocalTrackDefinition partial = full;
        dropped == 0 ? partial.phone_plan.reset() : partial.authored_track.reset();
        auto rows_only = score_for_definition(partial);
        ASSERT_TRUE(rows_only) << rows_only.error().message;
        EXPECT_FALSE(rows_only->structured());
        EXPECT_EQ(rows_only->labels(), structured->labels());
    }

    // The last one: U+3000 and U+00A0, white space to the label reader too.
    for (const char* blank : {"", " \n\t \r\n", "\xe3\x80\x80\xc2\xa0\r\n"}) {
        VocalTrackDefinition empty = full;
        // With the rows gone the labels are the one remaining source. The copy still carries a
        // plan and an authored track, and the failure shows that these two cannot stand in for
        // rows or labels.
        empty.engine_score.reset();
        empty.labels = blank;
        auto failed = score_for_definition(empty);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error(), StudioFailure::invalid_project(
                                      "track definition contains neither engine rows nor legacy labels"));
    }

    VocalTrackDefinition bad_labels = full;
    bad_labels.engine_score.reset();
    // The phoneme is the part between "-" and "+", here "B". These labels are not blank, so the
    // missing-source error is passed over and the label reader itself fails, with the engine's
    // code instead of the invalid-project one.
    bad_labels.labels = "0 100 a-B+c/E:C4]";
    auto failed = score_for_definition(bad_labels);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              (StudioFailure{FailureCode::Engine, "unsupported phoneme \"B\" at input:1", false}));
}

} // namespace
} // namespace engine::studio
