/*
 * Runs preview jobs through run_engine_preview and checks both the result handed back and the rows
 * left in the project's track cache. Each test builds a StemBakeWorld, turns it into a job with
 * preview_job and passes the world's job context along; preview_result unwraps a success, while
 * failure_message reads a refusal. Some tests run the real engine, others a scripted one that
 * answers by rules. The job context's slot keeps the engine child between runs, so a test that
 * changes the engine's rules or environment has to reset that child before it runs a job and again
 * before its scripted engine goes away.
 */
#include "editor/workers/jobs/engine_preview.h"

#include "editor/plugins/host/tests/hook_packages.h"
#include "editor/project/vocal_render_source.h"
#include "editor/workers/jobs/tests/stem_bake_fixture.h"
#include "project_store/content_keys.h"
#include "project_store/project_store.h"
#include "test_support/oracles.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
namespace ps = project_store;
using project::test::sql_line;
using project::test::sql_text;

// A preview of the world's first voice, built afresh from its score.
job::EnginePreview preview_job(const testing::StemBakeWorld& world, bool pitch, std::uint64_t generation) {
    // The job owns a copy of the score as it stands at this call. A later change to world.score
    // reaches only jobs built after it, so the tests edit the score first and call this second.
    job::EnginePreview job;
    job.channel = 0;
    job.pitch = pitch;
    job.workspace_path = world.workspace;
    // The same settings the tests give to vocal_render_source_with_settings, so that a source
    // built there describes the render this job asks for.
    job.settings = project::VocalRenderSettings::cpu(1);
    job.runtime_library = fs::path(VELMORA_ORT_LIBRARY);
    job.document = std::make_shared<const score::ScoreDocument>(world.score);
    job.editor_generation = generation;
    return job;
}

// Takes the result by value so that the preview can be moved out of it. A failure or another kind
// of result is recorded without ending the test, and an empty Preview comes back; callers
// therefore ASSERT on its optionals before they dereference them.
result::Preview preview_result(IoResult result) {
    if (const std::string* message = failure_message(result)) {
        ADD_FAILURE() << *message;
    }
    auto* preview = std::get_if<result::Preview>(&result);
    // Catches kinds that carry no failure message, such as a cancelled run, and names them by
    // their index in the variant.
    EXPECT_NE(preview, nullptr) << "result kind " << result.index();
    return preview ? std::move(*preview) : result::Preview{};
}

// The newest "selected_f0" row of voice-1 as sqlite3 and zstd read it.
std::vector<float> stored_selected_f0(const fs::path& db, const fs::path& scratch) {
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function
    // returning a vector cannot do.
    EXPECT_TRUE(test_support::require_tool("zstd"));
    const fs::path packed = scratch / "f0.zst";
    // writefile belongs to the sqlite3 shell and writes the blob as a side effect of the SELECT,
    // so the line it returns is not needed. The path stands inside single quotes in the SQL and
    // must not contain one.
    sql_line(db,
             fmt::format("SELECT writefile('{}', payload) FROM track_cache WHERE track_id = 'voice-1' AND "
                         "stage = 'selected_f0' ORDER BY rowid DESC LIMIT 1",
                         packed.string()));
    const test_support::RunResult unpacked = test_support::run({"zstd", "-dc", "-q", packed.string()});
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    // The bytes are taken as floats in the host's byte order: 12 bytes give 3 values, and bytes
    // short of a whole float at the end are dropped. memcpy avoids reading the string's buffer
    // through a float pointer.
    std::vector<float> values(unpacked.out.size() / sizeof(float));
    std::memcpy(values.data(), unpacked.out.data(), values.size() * sizeof(float));
    return values;
}

// Reduces a track to its start and end pairs, which compare with == and print in a failed
// expectation, so that two tracks can be compared by their times alone.
std::vector<std::pair<std::int64_t, std::int64_t>> spans(const render_data::EngineTimingTrack& track) {
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    for (const render_data::EnginePhoneTiming& phone : track.phones) {
        out.emplace_back(phone.start, phone.end);
    }
    return out;
}

TEST(EnginePreview, TimingAndPitchPreviewsOfTheRealEngine) {
    testing::StemBakeWorld world(1);
    // Not even the project's folder exists yet, so the first preview has to create it together
    // with the database.
    ASSERT_FALSE(fs::exists(world.workspace.parent_path()));
    // The test's own build of the definition. It supplies the expected row count, the score the
    // stored label is decoded against and the expected preview_definition text.
    auto source =
        project::vocal_render_source_with_settings(world.score, 0, project::VocalRenderSettings::cpu(1));
    ASSERT_TRUE(source) << source.error().text();

    const result::Preview timing =
        preview_result(run_engine_preview(preview_job(world, false, 42), world.job.context));
    EXPECT_EQ(timing.track_id, "voice-1");
    EXPECT_FALSE(timing.pitch);
    // A timing preview carries no F0 and no handle; the pitch preview further down is the one that
    // fills f0.
    EXPECT_FALSE(timing.f0.has_value());
    EXPECT_FALSE(timing.handle);
    EXPECT_EQ(timing.editor_generation, 42u);
    ASSERT_TRUE(timing.engine.has_value());
    EXPECT_EQ(timing.engine->version, "0.1.0-beta.3");
    // The phones are the engine's stored timing label, one per engine row.
    ASSERT_EQ(timing.timing.phones.size(), source->definition.engine_score->rows.size());
    // This row's codec is utf8, so its payload can be cast to text as it is, unlike the F0
    // payload, which has to go through zstd first.
    const std::string lab =
        sql_text(world.workspace, "SELECT CAST(payload AS TEXT) FROM track_cache WHERE track_id "
                                  "= 'voice-1' AND stage = 'timing' AND codec = 'utf8'");
    // The label is decoded a second time here, from the database, so the returned spans are
    // checked against what was stored and not against themselves.
    auto stored = render_data::EngineTimingTrack::from_lab(lab, *source->definition.engine_score);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(spans(timing.timing), spans(*stored));
    EXPECT_FALSE(timing.timing.acoustic.empty());

    // The preview definition: one line, keyed by its text, with its
    // generation in the provenance.
    const std::string text = ps::write_track_definition_compact(source->definition).value();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const char* row_query = "SELECT track_id, stage, cache_key, origin, pinned, codec, provenance_ron FROM "
                            "track_cache WHERE stage = 'preview_definition'";
    // The sqlite3 shell joins the columns with a bar. The key is made from the stage name and the
    // text alone; the generation stands only in the provenance, so a newer preview of the same
    // text meets the same key.
    EXPECT_EQ(sql_line(world.workspace, row_query),
              fmt::format("voice-1|preview_definition|{}|velmora_preview|0|ron|(editor_generation:42,)",
                          ps::content_cache_key("preview_definition", text)));
    EXPECT_EQ(sql_text(world.workspace,
                       "SELECT CAST(payload AS TEXT) FROM track_cache WHERE stage = 'preview_definition'"),
              text);

    // A pitch preview of the same definition updates the same entry and
    // returns the stored selected F0 as it is.
    const result::Preview pitch =
        preview_result(run_engine_preview(preview_job(world, true, 43), world.job.context));
    // The flag and the generation are those of the second job, not values kept from the first.
    EXPECT_TRUE(pitch.pitch);
    EXPECT_EQ(pitch.editor_generation, 43u);
    // Count and provenance come back in one line: 1 shows that the entry was replaced rather than
    // added to, and 43 that the provenance is the later job's.
    EXPECT_EQ(sql_line(world.workspace,
                       "SELECT count(*) || ' ' || provenance_ron FROM track_cache WHERE stage = "
                       "'preview_definition'"),
              "1 (editor_generation:43,)");
    ASSERT_TRUE(pitch.f0.has_value());
    test_support::TempDir scratch("engine-preview");
    // Read with outside tools instead of the project store, so that an error shared by the store's
    // writer and reader could not hide.
    const std::vector<float> selected = stored_selected_f0(world.workspace, scratch.path());
    EXPECT_FALSE(selected.empty());
    EXPECT_EQ(pitch.f0->values, selected);
    EXPECT_EQ(pitch.f0->frame_period, 0.01);
    // Asking for pitch must not move the phones: both previews come from one definition, so their
    // spans are equal.
    EXPECT_EQ(spans(pitch.timing), spans(timing.timing));
    // No script layers: nothing cached for them.
    EXPECT_EQ(sql_line(world.workspace, "SELECT count(*) FROM track_cache WHERE stage = 'SelectedF0GuestFx'"),
              "0");

    // Progress went out under the job's task id, below 1.
    for (const IoProgress& message : world.job.drain()) {
        // The job context stamps its task id on each message; 7 is the id this world's context
        // carries.
        EXPECT_EQ(message.task_id, 7u);
        EXPECT_LE(message.fraction, 0.99f);
    }
}

TEST(EnginePreview, ScriptLayersRunOnceForAnF0AndTheirResultIsReadBackAfterwards) {
    testing::StemBakeWorld world(1);
    // The packages are added after the world was built, so the registry cache is dropped
    // afterwards; otherwise a listing made before them could still be used.
    plugins::test::add_hook_packages(world.world.folder, {"hook-edit"});
    plugins::invalidate_registry_cache(world.world.folder.paths);
    // Sets the configuration of the layer "hook.edit" to a list of frame and value pairs. It
    // changes world.score in place, so preview_job has to be called after it for the change to
    // count.
    const auto set_frames = [&](nlohmann::json frames) {
        world.score.casts[0].plugin_parameters["hook.edit"]["set"] = base::JsonValue{std::move(frames)};
    };
    // Counts the stored layer results of voice-1. The count is the test's witness: 1 after the
    // empty list, 2 after an edit, and still 2 after a cached read and after a refused result.
    const char* guest_rows =
        "SELECT count(*) FROM track_cache WHERE stage = 'SelectedF0GuestFx' AND origin = "
        "'velmora' AND pinned = 0 AND track_id = 'voice-1'";

    // An empty list is still a layer: it gets a cache row of its own, and its F0 is the baseline
    // that the later edits are compared with.
    set_frames(nlohmann::json::array());
    const result::Preview plain =
        preview_result(run_engine_preview(preview_job(world, true, 1), world.job.context));
    ASSERT_TRUE(plain.f0.has_value());
    EXPECT_EQ(sql_line(world.workspace, guest_rows), "1");
    // The array's size stands for "not found", so the ASSERT_LT below ends the test before a bad
    // index is used. For values 0, 0, 220 the loop stops at index 2.
    std::size_t voiced = plain.f0->values.size();
    for (std::size_t i = 0; i < plain.f0->values.size(); ++i) {
        if (plain.f0->values[i] > 100.0f) {
            voiced = i;
            break;
        }
    }
    ASSERT_LT(voiced, plain.f0->values.size()) << "the tiny voice sang no frame";

    // A layer that sets one frame: its result is returned and stored.
    set_frames(nlohmann::json::array({nlohmann::json::array({voiced, 321.5})}));
    const result::Preview edited =
        preview_result(run_engine_preview(preview_job(world, true, 2), world.job.context));
    ASSERT_TRUE(edited.f0.has_value());
    // The expectation is the baseline with a single frame replaced, so a layer that disturbed a
    // neighbouring frame would show. 321.5 is 643/2 and exact in a float, which lets the arrays be
    // compared with ==.
    base::FloatArray expected = plain.f0->values;
    expected[voiced] = 321.5f;
    EXPECT_EQ(edited.f0->values, expected);
    // The changed configuration gives another key, so the edited result stands beside the earlier
    // one instead of replacing it.
    EXPECT_EQ(sql_line(world.workspace, guest_rows), "2");
    // The newest row is the edited one. Its key is read from the database because the test has to
    // overwrite exactly this entry below.
    const std::string key = sql_line(world.workspace, "SELECT cache_key FROM track_cache WHERE stage = "
                                                      "'SelectedF0GuestFx' ORDER BY rowid DESC LIMIT 1");
    {
        // The store lives only inside this block, so that it is closed again before the next
        // preview opens the same project.
        auto store = ps::ProjectStore::open(world.workspace).value();
        auto row = store.find_cache("voice-1", kGuestFxStage, key).value();
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(store.decode_f32_cache(row->artifact_id).value(), expected);
        // Marker values in its place: a preview that ran the layers again
        // would not return them.
        const std::vector<float> markers(expected.size(), 77.0f);
        // One dimension, whose length is the number of frames.
        const std::uint64_t shape[] = {markers.size()};
        // Same track, stage and key as the edited result, so the markers take over its row; the
        // count of 2 at the end of the test confirms that no row was added.
        ASSERT_TRUE(store.put_f32_cache("voice-1", kGuestFxStage, key, "velmora", false, "", shape, markers));
    }
    const result::Preview cached =
        preview_result(run_engine_preview(preview_job(world, true, 3), world.job.context));
    ASSERT_TRUE(cached.f0.has_value());
    // Only the generation differs from the edited run, and it has no part in the layers' key. The
    // markers coming back prove that the stored row was used.
    EXPECT_EQ(cached.f0->values, std::vector<float>(expected.size(), 77.0f));

    // A layer that puts a negative value into an unvoiced frame fails the
    // check of its result, and nothing of it is cached.
    std::size_t unvoiced = plain.f0->values.size();
    // The first frame below 40 counts as unvoiced, with the size again meaning "not found". The
    // frame has to be unvoiced to show that the check covers such frames too.
    for (std::size_t i = 0; i < plain.f0->values.size(); ++i) {
        if (plain.f0->values[i] < 40.0f) {
            unvoiced = i;
            break;
        }
    }
    ASSERT_LT(unvoiced, plain.f0->values.size()) << "the tiny voice sang every frame";
    set_frames(nlohmann::json::array({nlohmann::json::array({unvoiced, -0.5})}));
    const IoResult negative = run_engine_preview(preview_job(world, true, 4), world.job.context);
    ASSERT_NE(failure_message(negative), nullptr);
    EXPECT_EQ(*failure_message(negative),
              "validate guest post-pitch F0: F0 contains non-finite or negative frame data");
    // The two rows are those of the empty list and of the edit; the refused result left none, so a
    // later preview cannot read it back.
    EXPECT_EQ(sql_line(world.workspace, guest_rows), "2");
}

// The scripted engine reports the artifacts a case names; the rows they
// point at were stored beforehand.
TEST(EnginePreview, TheLastFreshArtifactOfTheTrackIsReadAndEveryMishapNamesItself) {
    // The rows are stored first, each under a short name, and then every case tells the scripted
    // engine which artifact ids to report. Nothing is rendered, so each outcome depends only on
    // how the job picks and checks the reported artifacts.
    testing::StemBakeWorld world(1);
    auto built =
        project::vocal_render_source_with_settings(world.score, 0, project::VocalRenderSettings::cpu(1));
    ASSERT_TRUE(built) << built.error().text();
    // One shared source serves all the cases, so every job carries the same definition and expects
    // the same number of rows.
    const auto source = std::make_shared<const project::VocalRenderSource>(std::move(*built));
    const std::size_t rows = source->definition.engine_score->rows.size();
    // Writes one label line per engine row, each beginning where the last one ended. With 3 rows
    // and a step of 200000 the lines run 0 to 200000, 200000 to 400000 and 400000 to 600000, so
    // the last end is the row count times the step and tells which label was read.
    const auto label = [rows](std::int64_t step) {
        std::string lab;
        for (std::size_t i = 0; i < rows; ++i) {
            lab += fmt::format("{} {} x\n", static_cast<std::int64_t>(i) * step,
                               static_cast<std::int64_t>(i + 1) * step);
        }
        return lab;
    };

    // The store is opened here before any preview job has run, so the test has to make the
    // project's folder itself.
    fs::create_directories(world.workspace.parent_path());
    // Maps a row's short name to the artifact id the store gave it; ready looks the ids up here.
    std::map<std::string, std::string> id;
    {
        auto store = ps::ProjectStore::open(world.workspace).value();
        // The short name doubles as the cache key, which keeps rows of the same track and stage
        // apart.
        const auto put = [&](const char* name, const char* track, const char* stage, const char* codec,
                             std::string payload) {
            // Only a view of payload, which is a by-value parameter and so stays alive until
            // put_cache has returned.
            const auto bytes =
                std::span(reinterpret_cast<const std::uint8_t*>(payload.data()), payload.size());
            auto row = store.put_cache(
                ps::CacheArtifactDraft{track, stage, name, "quillstone", false, codec, "()", bytes});
            ASSERT_TRUE(row) << row.error().message();
            id[name] = row->artifact_id;
        };
        put("good", "voice-1", "timing", "utf8", label(200000));
        put("older", "voice-1", "timing", "utf8", label(300000));
        // 0xE9 followed by a line feed is not valid UTF-8, because that byte opens a sequence
        // whose next byte must be a continuation.
        put("latin1", "voice-1", "timing", "utf8", "0 100000 caf\xe9\n");
        put("other", "voice-2", "timing", "utf8", label(200000));
        put("json", "voice-1", "timing", "json", label(200000));
        put("mel", "voice-1", "mel", "utf8", label(200000));
        put("short", "voice-1", "timing", "utf8", "0 100000 x\n");
        const std::vector<float> f0 = {0.0f, 220.0f, 221.5f};
        const std::uint64_t shape[] = {f0.size()};
        auto f0_row = store.put_f32_cache("voice-1", "selected_f0", "f0", "quillstone", false, "", shape, f0);
        ASSERT_TRUE(f0_row);
        id["f0"] = f0_row->artifact_id;
    }
    // Spells one reported artifact as track/stage/id, with /stale appended on request. A name
    // without a stored row passes through unchanged, so "feed" gives voice-1/Timing/feed, an id
    // the store does not know. The engine's stage names, Timing and SelectedF0, differ from the
    // stored timing and selected_f0.
    const auto ready = [&](std::string track, std::string stage, std::string name, bool stale = false) {
        return fmt::format("{}/{}/{}{}", track, stage, id.count(name) ? id[name] : name,
                           stale ? "/stale" : "");
    };
    const std::string good = ready("voice-1", "Timing", "good");

    // One scripted report and the outcome it must lead to.
    struct Case {
        const char* name;
        bool pitch;
        std::string rule;    // the request's action
        std::string message; // empty: a Preview; "...": a prefix
        // Whether the preview must carry an F0; looked at only when message is empty.
        bool f0 = false;
    };
    // In the first case four artifacts are reported, and "good" is right because it is the last
    // that is both fresh and of voice-1. Taking the first would give "older" and a step of 300000;
    // taking the stale one would fail as not UTF-8, and taking the last of all would meet
    // voice-2's row.
    const Case cases[] = {
        {"the last fresh timing of the track", false,
         "ready:" + ready("voice-1", "Timing", "older") + "," + good + "," +
             ready("voice-1", "Timing", "latin1", true) + "," + ready("voice-2", "Timing", "other"),
         ""},
        {"a timing preview looks for no F0", false,
         "ready:" + good + "," + ready("voice-1", "SelectedF0", "nowhere"), ""},
        {"a pitch preview reads its F0", true,
         "ready:" + ready("voice-1", "SelectedF0", "f0") + "," + good + "," +
             ready("voice-1", "SelectedF0", "nowhere", true),
         "", true},
        {"only stale or foreign timing", false,
         "ready:" + ready("voice-1", "Timing", "good", true) + "," + ready("voice-2", "Timing", "other"),
         "Preview completed without a timing artifact"},
        {"a pitch preview without a fresh F0", true,
         "ready:" + good + "," + ready("voice-1", "SelectedF0", "f0", true) + "," +
             ready("voice-2", "SelectedF0", "f0"),
         "Pitch preview completed without an F0 artifact"},
        {"an unknown timing artifact", false, "ready:" + ready("voice-1", "Timing", "feed"),
         "Load timing preview: ..."},
        {"another track's row", false, "ready:" + ready("voice-1", "Timing", "other"),
         "Timing preview artifact has the wrong owner, stage, or codec"},
        {"a row of another codec", false, "ready:" + ready("voice-1", "Timing", "json"),
         "Timing preview artifact has the wrong owner, stage, or codec"},
        {"a row of another stage", false, "ready:" + ready("voice-1", "Timing", "mel"),
         "Timing preview artifact has the wrong owner, stage, or codec"},
        {"a label that is not UTF-8", false, "ready:" + ready("voice-1", "Timing", "latin1"),
         "Timing preview artifact is not UTF-8"},
        {"a label of another row count", false, "ready:" + ready("voice-1", "Timing", "short"),
         "Decode timing preview: ..."},
        {"an F0 that is the timing row", true, "ready:" + good + "," + ready("voice-1", "SelectedF0", "good"),
         fmt::format("F0 `{}` does not belong to voice-1/selected_f0", id["good"])},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A running child keeps the environment it was started with, so it has to end before the
        // new rules are set; otherwise this case would be answered by the previous one's.
        world.job.slot.child.reset();
        test_support::ScopedEnv bin("QUILLSTONE_BIN", editor::engine_client::testing::kFakeQuillstone);
        test_support::ScopedEnv rules("FAKE_QUILLSTONE_RULES", "PreviewTimingPitch=" + c.rule);
        job::EnginePreview job = preview_job(world, c.pitch, 9);
        job.source = source;
        const IoResult result = run_engine_preview(job, world.job.context);
        if (c.message.empty()) {
            const result::Preview preview = preview_result(result);
            // ASSERT, because back() on the next line needs at least one phone.
            ASSERT_EQ(preview.timing.phones.size(), rows);
            // Only a label with a step of 200000 ends here, so this tells "good" from "older".
            EXPECT_EQ(preview.timing.phones.back().end, static_cast<std::int64_t>(rows) * 200000);
            EXPECT_EQ(preview.f0.has_value(), c.f0);
            if (c.f0) {
                EXPECT_EQ(preview.f0->values, (std::vector<float>{0.0f, 220.0f, 221.5f}));
            }
            continue;
        }
        const std::string* message = failure_message(result);
        ASSERT_NE(message, nullptr);
        // Failed, not EngineFailed: the scripted engine reported success, and it was the job that
        // turned the artifact down.
        EXPECT_TRUE(std::holds_alternative<result::Failed>(result));
        // Cuts the three dots off and compares the rest as a prefix, so that the detail after the
        // colon stays free.
        if (c.message.ends_with("...")) {
            EXPECT_TRUE(message->starts_with(c.message.substr(0, c.message.size() - 3))) << *message;
        } else {
            EXPECT_EQ(*message, c.message);
        }
    }

    // The engine's own failure keeps its code; the request was sent with
    // the stored definition's id.
    world.job.slot.child.reset();
    editor::engine_client::testing::FakeEngineScope fake("PreviewTimingPitch=fail:MissingArtifact");
    job::EnginePreview job = preview_job(world, false, 9);
    job.source = source;
    const IoResult refused = run_engine_preview(job, world.job.context);
    ASSERT_TRUE(std::holds_alternative<result::EngineFailed>(refused)) << refused.index();
    EXPECT_EQ(std::get<result::EngineFailed>(refused).message, "Preview timing/pitch: fake failure");
    EXPECT_EQ(std::get<result::EngineFailed>(refused).code, studio_protocol::FailureCode::MissingArtifact);
    // The handshake and a single request: after the refusal nothing more is asked of the engine.
    EXPECT_EQ(fake.record().summary(), "1 Handshake, 2 PreviewTimingPitch");
    // The world is declared before the fake and would outlive it, so the child is ended here while
    // the fake's scope still stands.
    world.job.slot.child.reset();
}

TEST(EnginePreview, FailuresBeforeTheEngineNameTheirStep) {
    testing::StemBakeWorld world(1);
    job::EnginePreview unplannable = preview_job(world, false, 1);
    // Changes a copy, so that world.score stays plannable for the second half of the test.
    score::ScoreDocument document = world.score;
    document.casts[0].language_plugin_id = "lang.vi.absent";
    unplannable.document = std::make_shared<const score::ScoreDocument>(std::move(document));
    const IoResult plan = run_engine_preview(unplannable, world.job.context);
    ASSERT_NE(failure_message(plan), nullptr);
    EXPECT_EQ(*failure_message(plan),
              "Plan preview track: language planning error: language module missing: lang.vi.absent");

    // A folder where the project file should be.
    job::EnginePreview folder = preview_job(world, false, 1);
    folder.workspace_path = world.world.data_dir();
    const IoResult open = run_engine_preview(folder, world.job.context);
    ASSERT_NE(failure_message(open), nullptr);
    EXPECT_TRUE(failure_message(open)->starts_with("Open preview workspace: ")) << *failure_message(open);
    // The slot gets a child only when an engine is started, so an empty one shows that both
    // failures came earlier.
    EXPECT_FALSE(world.job.slot.child.has_value()); // no engine was started
}

// A voice bound to no model (no model path, no catalogue cast id): refused
// with its own message before the engine starts, in a preview and in a bake
// alike, instead of rendering from a folder that holds no model.
TEST(EnginePreview, AVoiceWithoutAModelIsRefusedBeforeTheEngineStarts) {
    testing::StemBakeWorld world(1);
    // Either field could name a model, so both have to be emptied.
    world.score.casts[0].model_path.clear();
    world.score.casts[0].cast_id.clear();
    const std::string message =
        "Track `voice-1` has no voice model: choose an installed one under View > Casts";

    const IoResult preview = run_engine_preview(preview_job(world, false, 1), world.job.context);
    ASSERT_NE(failure_message(preview), nullptr);
    EXPECT_EQ(*failure_message(preview), message);
    EXPECT_FALSE(world.job.slot.child.has_value());

    // The bake is built from the same world and so sees the same voice without a model; the
    // message must match word for word.
    const IoResult bake = stage_and_render_stems(world.bake(), true, world.job.context);
    ASSERT_NE(failure_message(bake), nullptr);
    EXPECT_EQ(*failure_message(bake), message);
    EXPECT_FALSE(world.job.slot.child.has_value());
}

// The job does not look at the cancel level itself: a raised level reaches
// only its engine request, which the engine client cancels.
TEST(EnginePreview, ACancelReachesOnlyTheEngineRequest) {
    testing::StemBakeWorld world(1);
    auto built =
        project::vocal_render_source_with_settings(world.score, 0, project::VocalRenderSettings::cpu(1));
    ASSERT_TRUE(built) << built.error().text();
    // Made after the source: the scope names a data directory of its own.
    editor::engine_client::testing::FakeEngineScope fake("PreviewTimingPitch=silent");
    job::EnginePreview job = preview_job(world, true, 5);
    job.source = std::make_shared<const project::VocalRenderSource>(std::move(*built));
    // Raised before the job begins. That the definition row and the request still appear shows
    // that the steps before the engine do not look at it.
    world.job.cancel_level = 1;
    const IoResult result = run_engine_preview(job, world.job.context);
    EXPECT_TRUE(std::holds_alternative<result::Cancelled>(result)) << result.index();
    // The cancel names job-2, the job of request 2, and goes out as a request of its own.
    EXPECT_EQ(fake.record().summary(), "1 Handshake, 2 PreviewTimingPitch, 3 CancelJob job-2");
    EXPECT_EQ(
        sql_line(world.workspace, "SELECT count(*) FROM track_cache WHERE stage = 'preview_definition'"),
        "1");
    // Ends the child before the fake's scope closes, since the world outlives the fake.
    world.job.slot.child.reset();
}

} // namespace
} // namespace editor::workers
