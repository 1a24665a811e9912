/*
 * Tests which tracks prepare_tracks lets through for a set of mixer entries, what each prepared
 * track carries over, and how meter_slot turns an id into a meter. The first test finds out which
 * buffers came through by comparing sample pointers, so it depends on every buffer owning its own
 * array.
 */
#include "editor/playback/prepared_track.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor::playback {
namespace {

// Each call allocates a new array, so two buffers with equal contents still differ by pointer.
TrackBuffer buffer(std::string id) {
    return TrackBuffer{std::move(id), std::make_shared<const std::vector<float>>(3, 0.5f), 0, 48000, 1};
}

TEST(PrepareTracks, TheFirstEntryOfATrackDecidesAndSoloSilencesTheRest) {
    struct Case {
        const char* name;
        std::vector<TrackMix> mix;
        std::vector<std::string> audible; // ids, in order
    };
    // A buffer with no mixer entry stays silent, which is why an empty mix plays nothing. Mute
    // wins over solo, and a muted entry's solo does not silence the others; a solo naming no
    // buffer still silences them all.
    const std::vector<Case> cases{
        {"no entries", {}, {}},
        {"entry missing", {{"voice-1"}}, {"voice-1"}},
        {"muted", {{"voice-1"}, {"voice-2", 1, 1, true}, {"ref"}}, {"voice-1", "ref"}},
        {"first of two entries",
         {{"voice-2", 1, 1, true}, {"voice-2"}, {"voice-1"}, {"ref"}},
         {"voice-1", "ref"}},
        {"solo", {{"voice-1"}, {"voice-2", 1, 1, false, true}, {"ref"}}, {"voice-2"}},
        {"soloed and muted", {{"voice-1"}, {"voice-2", 1, 1, true, true}, {"ref"}}, {"voice-1", "ref"}},
        {"solo of a missing track", {{"voice-1"}, {"voice-9", 1, 1, false, true}, {"ref"}}, {}},
    };
    const std::vector<TrackBuffer> buffers{buffer("voice-1"), buffer("voice-2"), buffer("ref")};
    for (const Case& c : cases) {
        MixParams mix{std::make_shared<const std::vector<TrackMix>>(c.mix)};
        auto prepared = prepare_tracks(buffers, mix);
        std::vector<std::string> audible;
        for (const PreparedTrack& t : *prepared) {
            for (const TrackBuffer& b : buffers) {
                if (b.samples == t.samples) {
                    audible.push_back(b.id);
                }
            }
        }
        EXPECT_EQ(audible, c.audible) << c.name;
    }
}

TEST(PrepareTracks, CarriesGainsStartAndSharedSamples) {
    TrackBuffer b{"guide", std::make_shared<const std::vector<float>>(4, 0.1f), -7, 48000, 2};
    MixParams mix{
        std::make_shared<const std::vector<TrackMix>>(std::vector<TrackMix>{{"guide", 0.25f, 0.75f}})};
    auto prepared = prepare_tracks(std::vector<TrackBuffer>{buffer("x"), b}, mix);
    ASSERT_EQ(prepared->size(), 1u);
    const PreparedTrack& t = (*prepared)[0];
    EXPECT_EQ(t.samples, b.samples); // the same array, not a copy
    EXPECT_EQ(t.start_frame, -7);
    EXPECT_EQ(t.left_gain, 0.25f);
    EXPECT_EQ(t.right_gain, 0.75f);
    EXPECT_EQ(t.channels, 2);
    // "x" has no entry and drops out, yet the slot is 1: guide keeps its index among the buffers
    // passed in, not its index 0 in the result.
    EXPECT_EQ(t.meter, (MeterSlot{MeterSlot::Kind::Other, 1}));
}

TEST(PrepareTracks, VoiceIdsOfOneOrTwoDigitsFrom1To16MeterAsVoices) {
    struct Case {
        const char* id;
        MeterSlot slot;
    };
    using K = MeterSlot::Kind;
    // The 4 is the index handed in, and it comes back in the Other slot whenever the id is not a
    // voice. Voice slots count from 0, so "voice-16" gives 15.
    for (const Case& c :
         {Case{"voice-1", {K::Voice, 0}}, Case{"voice-16", {K::Voice, 15}}, Case{"voice-01", {K::Voice, 0}},
          Case{"voice-0", {K::Other, 4}}, Case{"voice-17", {K::Other, 4}}, Case{"voice-001", {K::Other, 4}},
          Case{"voice-", {K::Other, 4}}, Case{"voice-1a", {K::Other, 4}}, Case{"Voice-1", {K::Other, 4}},
          Case{"voice-+1", {K::Other, 4}}}) {
        EXPECT_EQ(meter_slot(c.id, 4), c.slot) << c.id;
    }
}

} // namespace
} // namespace editor::playback
