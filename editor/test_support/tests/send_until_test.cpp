// send_until's pacing: input that was lost goes again, the effect ends the
// sending, and a failed send or the bound ends it without the effect.
#include "editor/test_support/send_until.h"

#include <gtest/gtest.h>

#include <chrono>

namespace test_support {
namespace {

using std::chrono::milliseconds;

TEST(SendUntil, SendsAgainUntilTheEffectShowsThenStops) {
    int sends = 0;
    int looks_after_effect = 0;
    // The first two sends are lost; the third takes effect.
    const bool shown =
        send_until([&] { return ++sends > 0; },
                   [&] {
                       if (sends >= 3) {
                           ++looks_after_effect;
                           return true;
                       }
                       return false;
                   },
                   SendPace{.again_after = milliseconds(20), .limit = std::chrono::seconds(60)});
    EXPECT_TRUE(shown);
    EXPECT_EQ(sends, 3);
    EXPECT_EQ(looks_after_effect, 1);
}

TEST(SendUntil, AnEffectThatNeverShowsEndsAtTheBoundAfterSeveralSends) {
    int sends = 0;
    const auto started = std::chrono::steady_clock::now();
    const bool shown = send_until([&] { return ++sends > 0; }, [] { return false; },
                                  SendPace{.again_after = milliseconds(20), .limit = milliseconds(1000)});
    EXPECT_FALSE(shown);
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(1000));
    EXPECT_GE(sends, 2);
}

TEST(SendUntil, AFailedSendEndsItAtOnce) {
    int sends = 0;
    int looks = 0;
    const bool shown = send_until(
        [&] {
            ++sends;
            return false;
        },
        [&] { return ++looks > 0; },
        SendPace{.again_after = milliseconds(20), .limit = std::chrono::seconds(60)});
    EXPECT_FALSE(shown);
    EXPECT_EQ(sends, 1);
    EXPECT_EQ(looks, 0);
}

} // namespace
} // namespace test_support
