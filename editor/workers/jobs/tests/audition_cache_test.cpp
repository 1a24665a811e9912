/*
 * Runs load_audition_cache on project files written to disk and checks which tracks, mixes and
 * currency flag come back. The first test bakes stems into a workspace, adds reference rows and a
 * lone mix, then loads with different requests and once more after the score changes. Each load
 * works from the workspace path, so the bake, the references and the saved score must be in place
 * before it. The second test covers a project that holds nothing but stored stems, and a path that
 * cannot be opened as a project.
 */
#include "editor/workers/jobs/audition_cache.h"

#include "editor/project/project_files.h"
#include "editor/workers/jobs/tests/reference_rows.h"
#include "editor/workers/jobs/tests/stem_bake_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace editor::workers {
namespace {

std::vector<std::string> track_ids(const result::LoadSoundCache& loaded) {
    std::vector<std::string> ids;
    for (const playback::TrackBuffer& track : loaded.tracks) {
        ids.push_back(track.id);
    }
    return ids;
}

// Returns the first match, or null when the id was not loaded. The pointer refers into `loaded`,
// so it must not outlive that result.
const playback::TrackBuffer* track(const result::LoadSoundCache& loaded, const std::string& id) {
    for (const playback::TrackBuffer& buffer : loaded.tracks) {
        if (buffer.id == id) {
            return &buffer;
        }
    }
    return nullptr;
}

TEST(AuditionCache, StemsUnderCurrentKeysElseTheNewestAndWhetherTheyAreCurrent) {
    testing::StemBakeWorld world(3);
    job::BakeStems bake = world.bake();
    bake.track_ids = {"voice-1", "voice-2"}; // voice-3 is never rendered
    const auto baked =
        testing::expect_result<result::BakeStems>(stage_and_render_stems(bake, false, world.job.context));
    ASSERT_EQ(baked.stems.size(), 2u);
    world.job.slot.child.reset(); // the load never needs the engine
    // Row order matters from here on: guitar, voice-5, keys. Rows not named after a voice are
    // numbered among themselves, so guitar becomes reference-0 and keys becomes reference-1, while
    // voice-5 keeps its own id and uses up no number.
    testing::add_references(world.workspace, {"guitar"}, "(offset_frames:100,gain:2.0,pan:1.0,mute:true)");
    testing::add_references(world.workspace, {"voice-5"}, "(offset_frames:480)");
    testing::add_references(world.workspace, {"keys"}, "not a record");
    {
        // The inner scope ends the store's life before the first load opens the same workspace.
        auto store = project_store::ProjectStore::open(world.workspace).value();
        // Two samples at two channels make a single stereo frame.
        const std::vector<float> mix = {0.1f, 0.1f};
        ASSERT_TRUE(store.put_audio("voice-3", project_store::AudioRole::Mix, 48000, 2, "", mix));
    }
    const auto load = [&](std::vector<std::string> ids) {
        return testing::expect_result<result::LoadSoundCache>(load_audition_cache(world.workspace, ids));
    };
    const std::vector<std::string> free_references{"reference-0", "reference-1"};
    // Holds only for requests without voice-5, which would otherwise stand between the two
    // references.
    const auto with_references = [&](std::vector<std::string> ids) {
        ids.insert(ids.end(), free_references.begin(), free_references.end());
        return ids;
    };

    // Asked for in reverse, to show that the result does not follow the request order.
    const result::LoadSoundCache current = load({"voice-2", "voice-1"});
    EXPECT_TRUE(current.stems_current);
    // Voice stems by track id, then the references; voice-5 was not asked for.
    EXPECT_EQ(track_ids(current), with_references({"voice-1", "voice-2"}));
    for (std::size_t i = 0; i < 2; ++i) {
        // Compares the sample values behind the pointers, not the pointers themselves.
        EXPECT_EQ(*current.tracks[i].samples, *baked.stems[i].samples);
        EXPECT_EQ(current.tracks[i].start_frame, 0);
        EXPECT_EQ(current.tracks[i].sample_rate, baked.stems[i].sample_rate);
        EXPECT_EQ(current.tracks[i].channels, baked.stems[i].channels);
    }
    EXPECT_EQ(current.tracks[2].start_frame, 100);
    EXPECT_EQ(current.tracks[3].start_frame, 0);
    ASSERT_EQ(current.mixes.size(), 2u);
    EXPECT_EQ(current.mixes[0].id, "reference-0");
    // Gain is split by an equal-power pan: hard right sends 0 to the left and the full 2.0 to the
    // right, while centre at gain 1 gives cos(pi/4), about 0.707, on each side.
    EXPECT_NEAR(current.mixes[0].left_gain, 0.0, 1e-6); // pan 1, gain 2
    EXPECT_NEAR(current.mixes[0].right_gain, 2.0, 1e-6);
    EXPECT_TRUE(current.mixes[0].mute);
    EXPECT_EQ(current.mixes[1].id, "reference-1"); // unreadable settings: centre, gain 1
    EXPECT_NEAR(current.mixes[1].left_gain, std::cos(std::numbers::pi / 4), 1e-6);
    EXPECT_NEAR(current.mixes[1].right_gain, std::cos(std::numbers::pi / 4), 1e-6);
    EXPECT_FALSE(current.mixes[1].mute || current.mixes[1].solo);

    // References keep their row order: guitar, voice-5, keys.
    const struct {
        // The ids go to the load exactly as listed, repeats included; `tracks` is the expected
        // result in order, and `current` the expected flag for the request as a whole.
        std::vector<std::string> requested;
        std::vector<std::string> tracks;
        bool current;
    } cases[] = {
        {{"voice-1", "voice-3"}, {"voice-1", "reference-0", "reference-1"}, false}, // voice-3: only a mix
        {{"voice-1", "voice-1"},
         {"voice-1", "reference-0", "reference-1"},
         false},                                                        // asked twice, counted once
        {{"voice-5"}, {"reference-0", "voice-5", "reference-1"}, true}, // only a reference voice
        {{}, {"reference-0", "reference-1"}, true},                     // nothing asked for
        {{"voice-5", "voice-2"}, {"voice-2", "reference-0", "voice-5", "reference-1"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.requested));
        const result::LoadSoundCache loaded = load(c.requested);
        EXPECT_EQ(loaded.stems_current, c.current);
        EXPECT_EQ(track_ids(loaded), c.tracks);
        // Null for requests without voice-5, which skips the offset check; the track list above
        // already proves whether it should be there.
        if (const auto* reference_voice = track(loaded, "voice-5")) {
            EXPECT_EQ(reference_voice->start_frame, 480);
        }
        EXPECT_EQ(loaded.mixes.size(), 2u); // reference voices take their cast's mix
    }

    // Another seed for voice-1: its stored stem is no longer current, yet it
    // still plays the newest one.
    score::ScoreDocument changed = world.score;
    // Only voice-1 is altered, yet the flag covers the whole request, so one outdated stem is
    // enough to clear it although voice-2 is asked for too.
    changed.casts[0].pitch_seed = 12345;
    ASSERT_TRUE(project::save_with_settings(world.workspace, changed, project::VocalRenderSettings::cpu(1)));
    const result::LoadSoundCache stale = load({"voice-1", "voice-2"});
    EXPECT_FALSE(stale.stems_current);
    ASSERT_EQ(track_ids(stale), with_references({"voice-1", "voice-2"}));
    EXPECT_EQ(*stale.tracks[0].samples, *baked.stems[0].samples);
}

TEST(AuditionCache, WithoutKeysEveryVoiceTakesItsNewestStemAndIsNotCurrent) {
    project::test::ProjectWorld world;
    const std::filesystem::path project = world.projects() / "stems-only.velmora";
    {
        auto store = project_store::ProjectStore::open(project).value();
        // Both stems belong to one voice and differ in key and sample value, so the 0.25 read back
        // below can only come from the second put.
        ASSERT_TRUE(store.put_audio("voice-1", project_store::AudioRole::Stem, 48000, 1, "old", {{0.5f}}));
        ASSERT_TRUE(store.put_audio("voice-1", project_store::AudioRole::Stem, 48000, 1, "new", {{0.25f}}));
    }
    const auto loaded =
        testing::expect_result<result::LoadSoundCache>(load_audition_cache(project, {"voice-1"}));
    EXPECT_FALSE(loaded.stems_current);
    ASSERT_EQ(loaded.tracks.size(), 1u);
    EXPECT_EQ(*loaded.tracks[0].samples, std::vector<float>{0.25f});

    // A directory in the place of a project file makes the open fail, which must arrive as a
    // failure result with the step named in front.
    std::filesystem::create_directories(world.projects() / "folder.velmora");
    const IoResult failed = load_audition_cache(world.projects() / "folder.velmora", {"voice-1"});
    // Stops the test here when there is no message, since the next line dereferences it.
    ASSERT_NE(failure_message(failed), nullptr);
    EXPECT_TRUE(failure_message(failed)->starts_with("Open sound cache: ")) << *failure_message(failed);
}

} // namespace
} // namespace editor::workers
