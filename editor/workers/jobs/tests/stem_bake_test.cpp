#include "editor/workers/jobs/stem_bake.h"

#include "editor/plugins/store/plugin_record.h"
#include "editor/plugins/store/plugin_registry.h"
#include "editor/project/project_files.h"
#include "editor/workers/jobs/tests/stem_bake_fixture.h"
#include "engine/studio/current_stem_cache_keys.h"
#include "project_store/project_store.h"
#include "test_support/capture_stdout.h"
#include "test_support/scoped_env.h"
#include "test_support/temp_dir.h"

#include <fmt/format.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>

namespace editor::workers {
namespace {

namespace fs = std::filesystem;
namespace ps = project_store;
using project::test::sql_lines;

result::BakeStems bake_result(IoResult result) {
    if (const std::string* message = failure_message(result)) {
        ADD_FAILURE() << *message;
    }
    auto* stems = std::get_if<result::BakeStems>(&result);
    EXPECT_NE(stems, nullptr) << "result kind " << result.index();
    return stems ? std::move(*stems) : result::BakeStems{};
}

// Track id -> metadata of every stored stem row, as sqlite3 reads them.
std::map<std::string, std::string> stored_stem_keys(const fs::path& db) {
    std::map<std::string, std::string> keys;
    for (const std::string& line :
         sql_lines(db, "SELECT track_id, metadata_ron FROM audio_track WHERE role = 'stem' ORDER BY rowid")) {
        const std::size_t bar = line.find('|');
        keys[line.substr(0, bar)] = line.substr(bar + 1);
    }
    return keys;
}

// How many requests of `kind` the editor wrote to the child, by its own
// "send" lines. These are queued before the request is written, so all of
// them are waiting when the bake returns; the child's "studio request
// received" lines come over stderr, a pipe apart from the events, and the
// last of them can still be in flight when the bake has its answer.
int requests_seen(const std::vector<diagnostics::ParsedLogLine>& lines, std::string_view kind) {
    int n = 0;
    for (const diagnostics::ParsedLogLine& line : lines) {
        if (line.target == engine_client::kIpcLogTarget && line.text.starts_with("send ") &&
            line.text.find(fmt::format(" {}", kind)) != std::string::npos) {
            ++n;
        }
    }
    return n;
}

std::vector<diagnostics::ParsedLogLine> engine_lines(std::vector<IoProgress> progress,
                                                     const result::BakeStems stems) {
    std::vector<diagnostics::ParsedLogLine> lines;
    for (IoProgress& message : progress) {
        if (message.log) {
            lines.push_back(std::move(*message.log));
        }
    }
    lines.insert(lines.end(), stems.engine_log.begin(), stems.engine_log.end());
    return lines;
}

TEST(StemBake, TwoVoicesBakeToTheStoredStemsAndABakeOfCachedVoicesSendsNoKeepAlive) {
    testing::StemBakeWorld world(2);
    const IoResult first = stage_and_render_stems(world.bake(), true, world.job.context);
    const result::BakeStems stems = bake_result(first);
    ASSERT_EQ(stems.stems.size(), 2u);

    // Every stem equals the row the engine stored under the key the editor
    // computes now.
    const std::map<std::string, std::string> stored = stored_stem_keys(world.workspace);
    auto keys = engine::studio::current_stem_cache_keys(world.workspace, world.tracks);
    ASSERT_TRUE(keys) << keys.error().message;
    EXPECT_EQ(*keys, stored);
    auto store = ps::ProjectStore::open(world.workspace).value();
    for (std::size_t i = 0; i < 2; ++i) {
        const result::StemEntry& stem = stems.stems[i];
        EXPECT_EQ(stem.track_id, world.tracks[i]);
        EXPECT_EQ(stem.start_frame, 0);
        const auto id =
            store.find_audio(stem.track_id, ps::AudioRole::Stem, stored.at(stem.track_id)).value();
        ASSERT_TRUE(id.has_value());
        const ps::AudioTrack row = store.audio(*id).value();
        EXPECT_EQ(stem.channels, row.channels);
        EXPECT_EQ(stem.sample_rate, row.sample_rate);
        ASSERT_TRUE(stem.samples);
        EXPECT_FALSE(stem.samples->empty());
        EXPECT_EQ(*stem.samples, row.samples);
    }
    EXPECT_TRUE(stems.mixes.empty());
    // The engine reports only the stem's own artifact for a stem request, so
    // a voice without script layers hands back no F0 of its own.
    EXPECT_FALSE(stems.f0.has_value());
    EXPECT_FALSE(stems.f0_track.has_value());
    ASSERT_TRUE(stems.engine_info.has_value());
    EXPECT_EQ(stems.engine_info->version, "0.1.0-beta.3");

    std::vector<IoProgress> progress = world.job.drain();
    bool staged_progress = false;
    for (const IoProgress& message : progress) {
        EXPECT_EQ(message.task_id, 7u);
        EXPECT_GE(message.fraction, 0.0f);
        EXPECT_LE(message.fraction, 0.99f);
        staged_progress |= message.message && message.message->id == "bake-stage-progress";
    }
    EXPECT_TRUE(staged_progress);
    const std::vector<diagnostics::ParsedLogLine> first_lines = engine_lines(progress, stems);
    EXPECT_EQ(requests_seen(first_lines, "ModelSectionsKeepAlive"), 1);
    EXPECT_EQ(requests_seen(first_lines, "EnsureStage"), 2);

    // The same song again on the same child: both voices are cached, so no
    // keep-alive, but one stem request per voice all the same.
    ASSERT_TRUE(world.job.slot.child);
    const pid_t pid = world.job.slot.child->pid();
    const std::uint64_t before = world.job.slot.child->next_request_id();
    const IoResult second = stage_and_render_stems(world.bake(), true, world.job.context);
    const result::BakeStems again = bake_result(second);
    EXPECT_EQ(world.job.slot.child->pid(), pid);
    EXPECT_EQ(world.job.slot.child->next_request_id(), before + 2);
    const std::vector<diagnostics::ParsedLogLine> second_lines = engine_lines(world.job.drain(), again);
    EXPECT_EQ(requests_seen(second_lines, "ModelSectionsKeepAlive"), 0);
    EXPECT_EQ(requests_seen(second_lines, "EnsureStage"), 2);
    ASSERT_EQ(again.stems.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(*again.stems[i].samples, *stems.stems[i].samples);
    }
    EXPECT_EQ(stored_stem_keys(world.workspace), stored);
}

// A re-bake given the stems playback holds hands the held samples back for
// every voice whose stored row is the one held, and reads only the stems
// that changed: here the second voice, one of whose notes moved up a tone.
TEST(StemBake, ARebakeReadsBackOnlyTheStemsWhoseRowChanged) {
    testing::StemBakeWorld world(2);
    const result::BakeStems first =
        bake_result(stage_and_render_stems(world.bake(), true, world.job.context));
    ASSERT_EQ(first.stems.size(), 2u);
    const std::map<std::string, std::string> keys = stored_stem_keys(world.workspace);
    auto store = ps::ProjectStore::open(world.workspace).value();
    for (const result::StemEntry& stem : first.stems) {
        EXPECT_EQ(std::optional(stem.artifact_id),
                  store.find_audio(stem.track_id, ps::AudioRole::Stem, keys.at(stem.track_id)).value());
    }

    for (score::Note& note : world.score.notes) {
        if (note.channel.value == 1) {
            note.midi = static_cast<std::uint8_t>(note.midi + 2);
            break;
        }
    }
    job::BakeStems again = world.bake();
    again.held = first.stems;
    const result::BakeStems second = bake_result(stage_and_render_stems(again, true, world.job.context));
    ASSERT_EQ(second.stems.size(), 2u);
    // The unchanged voice: the very samples held, not a copy read again.
    EXPECT_EQ(second.stems[0].artifact_id, first.stems[0].artifact_id);
    EXPECT_EQ(second.stems[0].samples, first.stems[0].samples);
    // The changed voice: its new row, read back.
    EXPECT_NE(second.stems[1].artifact_id, first.stems[1].artifact_id);
    EXPECT_NE(second.stems[1].samples, first.stems[1].samples);
    const ps::AudioTrack row = store.audio(second.stems[1].artifact_id).value();
    EXPECT_EQ(*second.stems[1].samples, row.samples);

    // Held samples whose row id does not match are never handed back.
    job::BakeStems stale = world.bake();
    stale.held = first.stems;
    stale.held[0].artifact_id = "0000";
    const result::BakeStems third = bake_result(stage_and_render_stems(stale, true, world.job.context));
    ASSERT_EQ(third.stems.size(), 2u);
    EXPECT_NE(third.stems[0].samples, first.stems[0].samples);
    EXPECT_EQ(*third.stems[0].samples, *first.stems[0].samples);
}

// The project's test language package, installed over itself with a
// prologue that makes it write "plan voice-N" or "finalize voice-N" on
// standard output for every request it answers.
void install_counting_language_package(const project::test::ProjectWorld& world) {
    const fs::path folder = world.data_dir() / "plugins" / "lang.vi.test";
    const std::string bundle = R"JS("use strict";
(function () {
    const register = plugin;
    globalThis.plugin = (definition) => register({
        ...definition,
        plan(track, config) {
            console.log("plan " + track.trackId);
            return definition.plan(track, config);
        },
        finalize(plan, edits, config) {
            console.log("finalize " + plan.trackId);
            return definition.finalize(plan, edits, config);
        },
    });
})();
)JS" + test_support::read_file(folder / "plugin.iife.js");
    test_support::write_file(folder / "plugin.iife.js", bundle);
    std::string manifest = test_support::read_file(folder / "plugin.toml");
    const std::size_t digest = manifest.find("sha256 = \"") + 10;
    manifest.replace(digest, 64, plugins::hex_sha256(bundle));
    test_support::write_file(folder / "plugin.toml", manifest);
    plugins::invalidate_registry_cache(world.folder.paths);
}

// The requests the package answered while `body` ran, by request and voice.
std::map<std::string, int> package_requests(const std::function<void()>& body) {
    std::map<std::string, int> seen;
    std::istringstream lines(test_support::capture_stdout(body));
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("plan ") || line.starts_with("finalize ")) {
            ++seen[line];
        }
    }
    return seen;
}

// Track id -> the definition text stored for it.
std::map<std::string, std::string> stored_definitions(const fs::path& db) {
    std::map<std::string, std::string> texts;
    auto store = ps::ProjectStore::open(db).value();
    std::vector<ps::TrackDefinition> rows = store.track_definitions().value();
    for (ps::TrackDefinition& row : rows) {
        texts[row.track_id] = std::move(row.ron);
    }
    return texts;
}

// Re-bakes on one workspace after each edit: the package is asked only for
// the voices whose inputs changed (a new note pitch needs a new plan, a
// moved boundary only a new engine score, a louder voice, another worker
// count or another file in the voice's model folder nothing), and what the
// workspace then holds and hands back is what a bake of the same song into
// a new workspace holds and hands back: the same definition texts, the same
// stem keys and the same samples. The keys the lane learned along the way
// are those too, and a bake finds a voice cached (and keeps no model hot)
// exactly when its stem key did not change: the last three edits change
// every key, the worker count through every definition, the model folder
// through none, and a change of the package's data alone (its entry script
// as it was) through every plan, which the package is asked for again.
TEST(StemBake, ARebakeAsksTheLanguagePackageOnlyForTheVoicesWhoseInputsChanged) {
    testing::StemBakeWorld world(3);
    install_counting_language_package(world.world);
    // The pitch model's noise goes on from one run of a session to the next,
    // so every voice has a seed (and so a pitch session) of its own and every
    // bake starts a fresh engine child: each stem is the first run of its
    // voice's session, whichever bake renders it.
    for (std::uint32_t v = 0; v < 3; ++v) {
        world.score.casts[v].pitch_seed = v + 1;
    }
    result::BakeStems baked;
    int keep_alives = 0;
    const auto bake_counted = [&] {
        world.job.slot.child.reset();
        std::map<std::string, int> asked = package_requests(
            [&] { baked = bake_result(stage_and_render_stems(world.bake(), true, world.job.context)); });
        keep_alives = requests_seen(engine_lines(world.job.drain(), baked), "ModelSectionsKeepAlive");
        return asked;
    };
    EXPECT_EQ(bake_counted(), (std::map<std::string, int>{{"finalize voice-1", 1},
                                                          {"finalize voice-2", 1},
                                                          {"finalize voice-3", 1},
                                                          {"plan voice-1", 1},
                                                          {"plan voice-2", 1},
                                                          {"plan voice-3", 1}}));
    EXPECT_EQ(keep_alives, 1);
    EXPECT_EQ(bake_counted(), (std::map<std::string, int>{}));
    EXPECT_EQ(keep_alives, 0);

    // The second note of a voice, after the voice's first rest.
    const auto second_note_of = [&](std::uint8_t channel) -> score::Note& {
        auto first = std::find_if(world.score.notes.begin(), world.score.notes.end(),
                                  [&](const score::Note& note) { return note.channel.value == channel; });
        return *std::next(first);
    };
    struct Case {
        const char* edit;
        std::function<void()> apply;
        std::map<std::string, int> asked;
        int keep_alives; // 1 when a stem key changed
        bool every_key_new;
    };
    const Case cases[] = {
        {"a note of voice-2 a tone up",
         [&] { second_note_of(1).midi = static_cast<std::uint8_t>(second_note_of(1).midi + 2); },
         {{"finalize voice-2", 1}, {"plan voice-2", 1}},
         1,
         false},
        {"a boundary of voice-3 moved",
         [&] { second_note_of(2).timing_nudge_ticks = -24; },
         {{"finalize voice-3", 1}},
         1,
         false},
        {"voice-1 louder", [&] { world.score.casts[0].gain = 0.5f; }, {}, 0, false},
        {"two worker threads", [&] { world.threads = 2; }, {}, 1, true},
        {"a file added to the voice's model folder",
         [&] { test_support::write_file(world.voice / "notes.txt", "a file the voice does not read\n"); },
         {},
         1,
         true},
        {"the package's lexicon sings \"ba\" as b o",
         [&] {
             const fs::path lexicon = world.world.data_dir() / "plugins/lang.vi.test/data/lexicon.json";
             std::string text = test_support::read_file(lexicon);
             const std::string ba = R"("ba": ["b", "a"])";
             ASSERT_NE(text.find(ba), std::string::npos);
             text.replace(text.find(ba), ba.size(), R"("ba": ["b", "o"])");
             test_support::write_file(lexicon, text);
             plugins::invalidate_registry_cache(world.world.folder.paths);
         },
         {{"finalize voice-1", 1},
          {"finalize voice-2", 1},
          {"finalize voice-3", 1},
          {"plan voice-1", 1},
          {"plan voice-2", 1},
          {"plan voice-3", 1}},
         1,
         true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        const std::map<std::string, std::string> keys_before = stored_stem_keys(world.workspace);
        c.apply();
        EXPECT_EQ(bake_counted(), c.asked);
        EXPECT_EQ(keep_alives, c.keep_alives);

        testing::JobContextFixture fresh_job;
        job::BakeStems fresh = world.bake();
        fresh.workspace_path = world.workspace.parent_path() / fmt::format("fresh-{}.velmora", round++);
        const result::BakeStems scratch = bake_result(stage_and_render_stems(fresh, true, fresh_job.context));
        fresh_job.slot.child.reset();
        EXPECT_EQ(stored_definitions(world.workspace), stored_definitions(fresh.workspace_path));
        const std::map<std::string, std::string> scratch_keys = stored_stem_keys(fresh.workspace_path);
        auto keys = engine::studio::current_stem_cache_keys(world.workspace, world.tracks);
        ASSERT_TRUE(keys) << keys.error().message;
        EXPECT_EQ(*keys, scratch_keys);
        auto learned =
            engine::studio::current_stem_cache_keys(world.workspace, world.tracks, world.job.slot.stem_keys);
        ASSERT_TRUE(learned) << learned.error().message;
        EXPECT_EQ(*learned, scratch_keys);
        if (c.every_key_new) {
            for (const auto& [track, key] : scratch_keys) {
                EXPECT_NE(key, keys_before.at(track)) << track;
            }
        }
        ASSERT_EQ(baked.stems.size(), 3u);
        ASSERT_EQ(scratch.stems.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(*baked.stems[i].samples, *scratch.stems[i].samples) << baked.stems[i].track_id;
        }
    }
}

TEST(StemBake, ReferenceRowsBecomeStemsAndFreeTracksGetPanLawMixes) {
    testing::StemBakeWorld world(1);
    // Staged first so that the reference rows land in an existing project.
    {
        auto staged =
            project::save_with_settings(world.workspace, world.score, project::VocalRenderSettings::cpu(1));
        ASSERT_TRUE(staged) << staged.error().text();
        auto store = ps::ProjectStore::open(world.workspace).value();
        const std::vector<float> mono = {0.1f, 0.2f, 0.3f};
        const struct {
            const char* track;
            const char* metadata;
        } rows[] = {
            {"voice-3", "(source_path:\"a.wav\",offset_frames:480,gain:0.5,pan:1.0,mute:false)"},
            {"guitar", "(offset_frames:10,gain:2.0,pan:-1.0,mute:true)"},
            {"keys", "(gain:1.0,pan:0.0)"},
            {"bass", "(gain:0.5,pan:1.0)"},
            {"drums", "(gain:0.25,pan:5.0)"},
            {"noise", "this is not a record"},
        };
        for (const auto& row : rows) {
            ASSERT_TRUE(store.put_audio(row.track, ps::AudioRole::Reference, 48000, 1, row.metadata, mono));
        }
    }
    const result::BakeStems stems = bake_result(render_stems(world.bake(), true, world.job.context));
    ASSERT_EQ(stems.stems.size(), 7u);
    EXPECT_EQ(stems.stems[0].track_id, "voice-1");
    EXPECT_EQ(stems.stems[1].track_id, "voice-3");
    EXPECT_EQ(stems.stems[1].start_frame, 480);
    const double c = std::cos(std::numbers::pi / 4);
    const struct {
        const char* id;
        std::int64_t start;
        float left, right;
        bool mute;
    } expected[] = {
        {"reference-0", 10, 2.0f, 0.0f, true},
        {"reference-1", 0, static_cast<float>(c), static_cast<float>(c), false},
        {"reference-2", 0, 0.0f, 0.5f, false},
        {"reference-3", 0, 0.0f, 0.25f, false}, // pan 5 is clamped to 1
        {"reference-4", 0, 1.0f * static_cast<float>(c), static_cast<float>(c),
         false}, // unreadable: defaults
    };
    ASSERT_EQ(stems.mixes.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(stems.stems[i + 2].track_id, expected[i].id);
        EXPECT_EQ(stems.stems[i + 2].start_frame, expected[i].start);
        // Stored as 16-bit audio: every row reads back as the voice-3 row does.
        EXPECT_EQ(*stems.stems[i + 2].samples, *stems.stems[1].samples);
        EXPECT_EQ(stems.mixes[i].id, expected[i].id);
        EXPECT_NEAR(stems.mixes[i].left_gain, expected[i].left, 1e-6);
        EXPECT_NEAR(stems.mixes[i].right_gain, expected[i].right, 1e-6);
        EXPECT_EQ(stems.mixes[i].mute, expected[i].mute);
        EXPECT_FALSE(stems.mixes[i].solo);
    }

    // The export's form leaves the references out.
    const result::BakeStems only_voices = bake_result(render_stems(world.bake(), false, world.job.context));
    ASSERT_EQ(only_voices.stems.size(), 1u);
    EXPECT_TRUE(only_voices.mixes.empty());
}

TEST(StemBake, EmptyTrackListsAndUnknownTargetsRenderNothingAndGiveNoF0) {
    testing::StemBakeWorld world(1);
    job::BakeStems nothing = world.bake();
    nothing.track_ids.clear();
    const result::BakeStems none = bake_result(stage_and_render_stems(nothing, true, world.job.context));
    EXPECT_TRUE(none.stems.empty());
    EXPECT_FALSE(none.f0_track.has_value());
    ASSERT_TRUE(world.job.slot.child);
    EXPECT_EQ(world.job.slot.child->next_request_id(), 2u); // the handshake alone

    job::BakeStems elsewhere = world.bake();
    elsewhere.target_track_id = "voice-9";
    const result::BakeStems stems = bake_result(stage_and_render_stems(elsewhere, true, world.job.context));
    EXPECT_EQ(stems.stems.size(), 1u);
    EXPECT_FALSE(stems.f0.has_value());
    EXPECT_FALSE(stems.f0_track.has_value());
}

TEST(StemBake, FailuresNameTheirStep) {
    testing::StemBakeWorld world(1);
    // The workspace's folder cannot be made: a file stands in its way.
    job::BakeStems blocked = world.bake();
    test_support::write_file(world.world.data_dir() / "blocker", "x");
    blocked.workspace_path = world.world.data_dir() / "blocker" / "ws.velmora";
    const IoResult no_folder = stage_and_render_stems(blocked, true, world.job.context);
    ASSERT_NE(failure_message(no_folder), nullptr);
    EXPECT_TRUE(failure_message(no_folder)->starts_with("Create autosave directory: "))
        << *failure_message(no_folder);

    // A voice that was never staged is not cached, so the engine hears of it
    // first in the keep-alive, and refuses it there.
    ASSERT_TRUE(
        project::save_with_settings(world.workspace, world.score, project::VocalRenderSettings::cpu(1)));
    job::BakeStems missing = world.bake();
    missing.track_ids = {"voice-1", "voice-5"};
    const IoResult unread = render_stems(missing, true, world.job.context);
    ASSERT_TRUE(std::holds_alternative<result::EngineFailed>(unread)) << unread.index();
    EXPECT_EQ(std::get<result::EngineFailed>(unread).message,
              "Keep bake singers hot: artifact not found: track `voice-5`");
    EXPECT_EQ(std::get<result::EngineFailed>(unread).code, studio_protocol::FailureCode::MissingArtifact);

    // A damaged definition: the same way.
    {
        auto store = ps::ProjectStore::open(world.workspace).value();
        ASSERT_TRUE(store.put_track_definition("voice-1", store.revision().value(), "(schema: 5"));
    }
    const IoResult damaged = render_stems(world.bake(), true, world.job.context);
    ASSERT_NE(failure_message(damaged), nullptr);
    EXPECT_TRUE(failure_message(damaged)->starts_with("Keep bake singers hot: track RON: "))
        << *failure_message(damaged);
}

TEST(StemBake, AVoiceWithoutALanguagePackageFailsBeforeTheEngineStartsNamingWherePackagesGo) {
    testing::StemBakeWorld world(2);
    // The installed package sings "vi"; the second voice sings "ja".
    world.score.cast_mut(score::MidiChannel(1)).language = LanguageId::from("ja");
    const IoResult result = stage_and_render_stems(world.bake(), true, world.job.context);
    const auto* failed = std::get_if<result::Failed>(&result);
    ASSERT_NE(failed, nullptr) << (failure_message(result) ? *failure_message(result) : "no failure");
    const std::string folder = (world.world.data_dir() / "plugins").string();
    EXPECT_EQ(failed->message, "No language package for ja is installed. Language packages go in " + folder);
    ASSERT_TRUE(failed->shown);
    EXPECT_EQ(
        *failed->shown,
        i18n::UiMessage("voice-language-package-missing").with("language", "ja").with("folder", folder));
    EXPECT_FALSE(world.job.slot.child) << "the engine was started";
}

// The engine child the bake starts inherits this process's environment: in
// the sanitized build its sanitizer holds it to `megabytes` of resident
// memory, so a render that would take the machine's memory ends instead.
std::optional<std::string> child_memory_limit(int megabytes) {
    std::string options;
    if (const char* inherited = std::getenv("ASAN_OPTIONS")) {
        options = std::string(inherited) + ":";
    }
    return options + fmt::format("hard_rss_limit_mb={}", megabytes);
}

// A song at a tempo near zero, its first note lasting about fourteen hours
// (0.001 bpm) or for ever (1e-300 bpm), fails the bake with the first
// refusal's own text: the engine's, naming the track's length, before it
// allocates anything for it; or the language package's, which left the voice
// unstaged, instead of the engine finding its definition missing.
TEST(StemBake, ATempoNearZeroFailsWithTheFirstRefusalsText) {
    const test_support::ScopedEnv memory{"ASAN_OPTIONS", child_memory_limit(2048)};
    struct Case {
        double bpm;
        bool engine_refuses;
        std::string prefix;
        std::string suffix;
    };
    const Case cases[] = {
        {0.001, true, "Render voice stem: invalid timing: the score's labels last ",
         " frames; a render holds at most 360000 (one hour)"},
        {1e-300, false, "Plan voice `voice-1`: language planning error: ", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bpm);
        testing::StemBakeWorld world(1);
        world.score.replace_tempo_map({{0, c.bpm}});
        const IoResult result = stage_and_render_stems(world.bake(), true, world.job.context);
        const std::string* message = failure_message(result);
        ASSERT_NE(message, nullptr) << "result kind " << result.index();
        EXPECT_TRUE(message->starts_with(c.prefix)) << *message;
        EXPECT_TRUE(message->ends_with(c.suffix)) << *message;
        if (c.engine_refuses) {
            ASSERT_TRUE(std::holds_alternative<result::EngineFailed>(result)) << *message;
            EXPECT_EQ(std::get<result::EngineFailed>(result).code, studio_protocol::FailureCode::Engine);
        } else {
            EXPECT_TRUE(std::holds_alternative<result::Failed>(result)) << *message;
            EXPECT_FALSE(world.job.slot.child) << "the engine was started";
        }
    }
}

TEST(StemBake, ReferenceGainsFollowThePanLaw) {
    struct Case {
        float gain, pan;
        float left, right;
    };
    const double c = std::cos(std::numbers::pi / 4);
    const Case cases[] = {
        {1.0f, -1.0f, 1.0f, 0.0f},
        {1.0f, 0.0f, static_cast<float>(c), static_cast<float>(c)},
        {0.5f, 1.0f, 0.0f, 0.5f},
        {0.5f, 5.0f, 0.0f, 0.5f},
        {2.0f, -7.0f, 2.0f, 0.0f},
        {1.0f, 0.5f, static_cast<float>(std::cos(3 * std::numbers::pi / 8)),
         static_cast<float>(std::sin(3 * std::numbers::pi / 8))},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pan);
        ps::AudioTrack row;
        row.track_id = "pad";
        row.channels = 2;
        row.sample_rate = 44100;
        row.samples = {0.5f, -0.5f};
        row.metadata_ron = fmt::format("(gain:{},pan:{},offset_frames:-3)", k.gain, k.pan);
        std::vector<result::StemEntry> stems;
        std::vector<playback::TrackMix> mixes;
        add_reference_audio({row}, stems, mixes);
        ASSERT_EQ(mixes.size(), 1u);
        EXPECT_NEAR(mixes[0].left_gain, k.left, 1e-6);
        EXPECT_NEAR(mixes[0].right_gain, k.right, 1e-6);
        ASSERT_EQ(stems.size(), 1u);
        EXPECT_EQ(stems[0].track_id, "reference-0");
        EXPECT_EQ(stems[0].channels, 2);
        EXPECT_EQ(stems[0].sample_rate, 44100u);
        EXPECT_EQ(stems[0].start_frame, -3);
    }
}

} // namespace
} // namespace editor::workers
