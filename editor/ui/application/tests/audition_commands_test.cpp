// Playback start and pause, the voices' mixer entries and the audition
// track list, on a real audio output (ALSA's null device).
#include "editor/ui/application/audition_mix.h"
#include "editor/ui/application/tests/app_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace editor::ui {
namespace {

using std::chrono::milliseconds;

// Four samples of 0.5 are mere filler, since the tests here look at the ids and the mix.
playback::TrackBuffer track(std::string id) {
    return playback::TrackBuffer{std::move(id), std::make_shared<const std::vector<float>>(4, 0.5f), 0, 48000,
                                 1};
}

// The expected gains are the cast's gain times the cosine (left) and sine (right) of (pan + 1) *
// pi / 4. Centre gives 0.7071 on both sides, pan -1 gives 1 and 0, and gain 2 with pan held at 1
// gives 0 and 2. An id that does not parse as a voice gets 1 on both sides and no mute or solo.
TEST(AuditionMix, VoiceTracksTakeTheirCastsConstantPowerPanOthersUnityGain) {
    score::ScoreDocument document;
    const auto cast = [&](std::uint8_t channel, float gain, float pan, bool mute = false, bool solo = false) {
        score::VocalCast& c = document.cast_mut(score::MidiChannel(channel));
        c.gain = gain;
        c.pan = pan;
        c.mute = mute;
        c.solo = solo;
    };
    // Channels count from 0 and track ids from 1: channel 0 feeds voice-1, and channel 15, with
    // 0.5 * 0.7071 = 0.3536 a side, also feeds the ids past voice-16.
    cast(0, 1.0f, 0.0f);
    cast(1, 1.0f, -1.0f, true);
    cast(2, 2.0f, 3.0f, false, true);
    cast(15, 0.5f, 0.0f);
    struct Case {
        const char* id;
        float left;
        float right;
        bool mute;
        bool solo;
    };
    const Case cases[] = {
        {"voice-1", 0.70710677f, 0.70710677f, false, false},
        {"voice-2", 1.0f, 0.0f, true, false},
        {"voice-3", 0.0f, 2.0f, false, true},                 // pan 3 is read as 1
        {"voice-+2", 1.0f, 0.0f, true, false},                // a "+" sign is taken
        {"voice-17", 0.35355338f, 0.35355338f, false, false}, // past 16: the last voice
        {"voice-255", 0.35355338f, 0.35355338f, false, false},
        {"voice-256", 1.0f, 1.0f, false, false}, // not an 8-bit number
        {"voice-0", 1.0f, 1.0f, false, false},
        {"voice-", 1.0f, 1.0f, false, false},
        {"voice-1a", 1.0f, 1.0f, false, false},
        {"voice--1", 1.0f, 1.0f, false, false},
        {"reference-voice-1", 1.0f, 1.0f, false, false},
    };
    std::vector<playback::TrackBuffer> tracks;
    for (const Case& c : cases) {
        tracks.push_back(track(c.id));
    }
    // The caller's own entry must come out unchanged behind those of the tracks, with its gains
    // not run through the pan rule.
    const playback::TrackMix extra{"reference-a", 0.25f, 0.75f, true, false};
    const std::vector<playback::TrackMix> entries =
        audition_mix_entries(document, tracks, std::span(&extra, 1));
    // Entries keep the order of the tracks, so the loop can pair them by index; a wrong size has
    // to end the test before that.
    ASSERT_EQ(entries.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(entries[i].id, c.id);
        EXPECT_NEAR(entries[i].left_gain, c.left, 1e-6f) << c.id;
        EXPECT_NEAR(entries[i].right_gain, c.right, 1e-6f) << c.id;
        EXPECT_EQ(entries[i].mute, c.mute) << c.id;
        EXPECT_EQ(entries[i].solo, c.solo) << c.id;
    }
    EXPECT_EQ(entries.back(), extra);
}

// Starts a full application for each test. It is built in SetUp because ASSERT_TRUE returns from
// the function and so cannot stand in a constructor. The data folder is declared before the
// application and therefore outlives it.
struct AuditionCommands : ::testing::Test {
    test::PortableData data;
    test::ManualClock clock;
    std::unique_ptr<VelmoraApp> app;
    ViewportCommands commands;

    void SetUp() override {
        AppStart start;
        start.clock = clock.function();
        app = VelmoraApp::with_settings(test::test_settings(data.root.path()), std::move(start));
        // The tests go on to dereference audition, so a device that did not open ends the test
        // here and shows the status as the reason.
        ASSERT_TRUE(app->audition) << app->status;
        // The document's own clock and a 120 bpm score at 480 ticks a beat.
        app->document = std::make_shared<const score::ScoreDocument>();
        // Fixes the rate that the expected frame numbers are worked out with, whatever rate the
        // device opened at.
        app->audition->sample_rate = 48000;
    }
};

TEST_F(AuditionCommands, PauseFoldsTheElapsedTimeIntoThePlayheadAndTheFramesFollowTheDeviceRate) {
    app->toggle_playback(commands);
    EXPECT_TRUE(app->playing);
    EXPECT_EQ(app->status, "Playing...");
    EXPECT_EQ(commands.repaint_after, milliseconds(0));
    EXPECT_TRUE(app->audition->playing->load());
    EXPECT_EQ(app->audition->position->load(), 0u);

    // At 120 bpm and 480 ticks a beat one second is 960 ticks, so 2.5 s is tick 2400, and at 48000
    // frames a second it is frame 120000.
    clock.advance(milliseconds(2500));
    app->toggle_playback(commands);
    EXPECT_FALSE(app->playing);
    EXPECT_FALSE(app->play_anchor_instant);
    EXPECT_DOUBLE_EQ(app->playhead_tick, 2400.0);
    EXPECT_EQ(app->status, "Paused");
    EXPECT_FALSE(app->audition->playing->load());
    EXPECT_EQ(app->audition->position->load(), 120000u);

    // From 1.5 s the player starts at frame 72,000.
    app->playhead_tick = 1440;
    app->toggle_playback(commands);
    EXPECT_EQ(app->audition->position->load(), 72000u);
    EXPECT_DOUBLE_EQ(app->play_anchor_seconds, 1.5);
    // The clock going back leaves the playhead where it started.
    *clock.now -= std::chrono::seconds(1);
    app->toggle_playback(commands);
    EXPECT_DOUBLE_EQ(app->playhead_tick, 1440.0);
}

TEST_F(AuditionCommands, WithoutAudioOutputPlaybackStillTogglesSilently) {
    // With no player left, the playhead must come from the clock alone: 0.5 s at 960 ticks a
    // second is tick 480.
    app->audition.reset();
    app->toggle_playback(commands);
    EXPECT_TRUE(app->playing);
    clock.advance(milliseconds(500));
    app->toggle_playback(commands);
    EXPECT_DOUBLE_EQ(app->playhead_tick, 480.0);
    EXPECT_EQ(app->status, "Paused");
}

TEST_F(AuditionCommands, InvalidationDropsOnlyTheNamedVoicesAndStopsPlaybackWhenItDid) {
    app->audition_tracks = {track("voice-1"), track("reference-a"), track("voice-3")};
    app->playing = true;
    app->playhead_tick = 960;
    const score::MidiChannel unused[] = {score::MidiChannel(1)};
    // Channel 1 is voice-2, which has no track in the list. Nothing is removed, so playback and
    // playhead stay as they were.
    app->invalidate_audition_channels(unused);
    EXPECT_TRUE(app->playing);
    EXPECT_EQ(app->playhead_tick, 960);
    EXPECT_EQ(app->audition_tracks.size(), 3u);
    app->invalidate_audition_channels({});
    EXPECT_TRUE(app->playing);

    const score::MidiChannel third[] = {score::MidiChannel(2), score::MidiChannel(0)};
    // Channels 2 and 0 stand for voice-3 and voice-1. The reference track belongs to no channel
    // and stays, while the removal stops playback and sends the playhead from 960 back to 0.
    app->invalidate_audition_channels(third);
    ASSERT_EQ(app->audition_tracks.size(), 1u);
    EXPECT_EQ(app->audition_tracks[0].id, "reference-a");
    EXPECT_FALSE(app->playing);
    EXPECT_EQ(app->playhead_tick, 0);
    EXPECT_FALSE(app->audition->playing->load());

    app->playing = true;
    app->clear_audition_tracks();
    EXPECT_TRUE(app->audition_tracks.empty());
    EXPECT_TRUE(app->playing); // clearing the tracks leaves the playback state
}

} // namespace
} // namespace editor::ui
