#include "editor/shell/frame_ms_stats.h"
#include "editor/ui/application/playback_follow.h"
#include "editor/ui/application/window_title.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace editor::ui {
namespace {

TEST(WindowTitle, ProjectFileNameOrDocumentName) {
    struct Case {
        std::optional<std::filesystem::path> path;
        bool dirty;
        std::string title;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false, "Velmora - Song"},
        {std::nullopt, true, "Velmora - Song *"},
        {"/home/u/ballad.velmora", false, "Velmora - ballad.velmora"},
        {"relative/ca dao.velmora", true, "Velmora - ca dao.velmora *"},
        {"bài hát.velmora", false, "Velmora - bài hát.velmora"},
        {"/home/u/..", false, "Velmora - Song"},
        {"/home/u/.", false, "Velmora - Song"},
        {"/home/u/", false, "Velmora - Song"},
        {"/", false, "Velmora - Song"},
        {std::filesystem::path(std::string("/home/u/bad\xff.velmora")), true, "Velmora - Song *"},
    };
    std::string out;
    for (const Case& c : cases) {
        format_window_title(out, c.path, "Song", c.dirty);
        EXPECT_EQ(out, c.title) << (c.path ? c.path->string() : "none");
    }
}

// A document named by an imported file (a MIDI track name of hundreds of
// megabytes) shows the start of its name, cut between two characters.
TEST(WindowTitle, ALongNameIsCutAtACharacter) {
    std::string name(kMaxTitleNameBytes - 1, 'a');
    for (int i = 0; i < 10'000'000; ++i) {
        name += "\u00e1";
    }
    std::string out;
    format_window_title(out, std::nullopt, name, true);
    EXPECT_EQ(out, "Velmora - " + std::string(kMaxTitleNameBytes - 1, 'a') + " *");
}

TEST(WindowTitle, ReusesTheBuffer) {
    std::string out;
    out.reserve(64);
    const char* storage = out.data();
    format_window_title(out, std::nullopt, "a long enough document name", true);
    format_window_title(out, std::filesystem::path("/x/y.velmora"), "ignored", false);
    EXPECT_EQ(out.data(), storage);
    EXPECT_EQ(out, "Velmora - y.velmora");
}

TEST(PlaybackFollow, EndIsTheScoreOrTheAudioWhicheverIsLater) {
    // 120 bpm, 480 ppq: 960 ticks a second; 16 quarter notes are 7680
    // ticks, 8 seconds.
    const score::ScoreDocument empty;
    EXPECT_EQ(playback_end_tick(empty, 0), 7680u);
    EXPECT_EQ(playback_end_tick(empty, 960), 7680u);
    EXPECT_EQ(playback_end_tick(empty, 9600), 9600u);

    struct Case {
        double position;
        std::uint64_t frames;
        std::uint32_t rate;
        double tick;
        double end;
        bool finished;
    };
    const std::vector<Case> cases = {
        {1.0, 0, 0, 960, 8.0, false},
        {7.5, 0, 0, 7200, 8.0, false},
        {8.0, 0, 0, 7680, 8.0, true},
        {9.0, 0, 0, 7680, 8.0, true},
        // A 10-second stem keeps playback going; the playhead stops at the
        // score's end tick.
        {9.0, 480000, 48000, 7680, 10.0, false},
        {10.0, 480000, 48000, 7680, 10.0, true},
        // A rate or a length of zero leaves the audio out.
        {9.0, 480000, 0, 7680, 8.0, true},
        {9.0, 0, 48000, 7680, 8.0, true},
        // A shorter stem changes nothing.
        {2.0, 48000, 48000, 1920, 8.0, false},
    };
    for (const Case& c : cases) {
        const PlaybackFollow f = follow_playback(empty, 0, c.position, c.frames, c.rate);
        EXPECT_NEAR(f.playhead_tick, c.tick, 1e-6) << c.position;
        EXPECT_DOUBLE_EQ(f.end_seconds, c.end) << c.position;
        EXPECT_EQ(f.finished, c.finished) << c.position;
    }
}

TEST(PlaybackFollow, RestingFrameRoundsAndSaturates) {
    EXPECT_EQ(resting_frame(4.0, 48000), 192000u);
    EXPECT_EQ(resting_frame(1.00001, 48000), 48000u);
    EXPECT_EQ(resting_frame(-3.0, 48000), 0u);
    EXPECT_EQ(resting_frame(1e300, 48000), std::numeric_limits<std::uint64_t>::max());
}

TEST(FrameMsStats, KeepsAtMost2000PairsOfTheLast10Seconds) {
    shell::FrameMsStats stats;
    EXPECT_FALSE(stats.last_frame_ms);
    // 2500 frames 1/512 s apart: only the newest 2000 stay.
    for (int i = 0; i < 2500; ++i) {
        stats.record(i / 512.0, static_cast<float>(i));
    }
    ASSERT_EQ(stats.size(), 2000u);
    EXPECT_EQ(stats.at(0).ms, 500.0f);
    EXPECT_EQ(stats.at(1999).ms, 2499.0f);
    EXPECT_EQ(stats.last_frame_ms, 2499.0f);

    // A frame 10 s after the last drops every pair more than 10 s older.
    stats.record(2499 / 512.0 + 10.0, 1.5f);
    ASSERT_EQ(stats.size(), 2u) << "the pair exactly 10 s older stays";
    EXPECT_EQ(stats.at(0).time, 2499 / 512.0);
    stats.record(100.0, 2.0f);
    ASSERT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats.at(0), (shell::FrameSample{100.0, 2.0f}));

    // A duration that is not finite is not recorded.
    stats.record(100.5, std::numeric_limits<float>::infinity());
    EXPECT_EQ(stats.size(), 1u);
    EXPECT_EQ(stats.last_frame_ms, 2.0f);
}

} // namespace
} // namespace editor::ui
