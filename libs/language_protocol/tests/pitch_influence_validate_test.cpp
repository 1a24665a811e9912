// The rules of a valid pitch-influence policy, and its equality.

#include "language_protocol/pitch_influence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace language_protocol {
namespace {

constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatInf = std::numeric_limits<float>::infinity();

PitchInfluenceContour contour(std::uint8_t tone, std::vector<PitchInfluencePoint> points) {
    return {tone, std::move(points)};
}

// The starting point for each case below, which changes it in one respect. The cases index into
// it: contours[0] has three points and contours[1] has two, so reordering or shortening the
// contours changes what they test.
PitchInfluencePolicy valid_policy() {
    PitchInfluencePolicy policy;
    policy.id = "vi.north";
    policy.version = "2";
    policy.label = "Northern tones";
    policy.recommendedAmount = 0.6f;
    policy.compression = 0.25f;
    policy.envelope = {
        .attackMs = 40.0f, .releaseMs = 60.0f, .plateauMs = 20.0f, .easing = {0.0f, 0.0f, 0.58f, 1.0f}};
    policy.contours = {contour(1, {{0.0f, 0.0f}, {0.5f, -0.4f}, {1.0f, -1.0f}}),
                       contour(0, {{0.0f, 0.2f}, {1.0f, 0.2f}})};
    return policy;
}

// Walks the accepted edge of each range. Together with the failing cases further down it pins each
// limit from both sides.
TEST(PitchInfluencePolicyValidate, ValidPolicies) {
    const std::vector<std::pair<const char*, std::function<void(PitchInfluencePolicy&)>>> cases = {
        {"as built", [](PitchInfluencePolicy&) {}},
        {"inner white space", [](PitchInfluencePolicy& p) { p.label = " Northern\ttones "; }},
        {"amount and compression 0, 1, -0",
         [](PitchInfluencePolicy& p) {
             // The upper limit is inclusive, and negative zero compares equal to zero, so it isn't
             // taken for a value below the range.
             p.recommendedAmount = 1.0f;
             p.compression = -0.0f;
         }},
        {"times 0 and 2000",
         [](PitchInfluencePolicy& p) {
             // Both ends of the time range, 0 and 2000, are allowed.
             p.envelope.attackMs = 0.0f;
             p.envelope.releaseMs = 2000.0f;
             p.envelope.plateauMs = 0.0f;
         }},
        {"easing 1",
         [](PitchInfluencePolicy& p) {
             p.envelope.easing = {1.0f, 1.0f, 1.0f, 1.0f};
         }},
        {"no contours", [](PitchInfluencePolicy& p) { p.contours.clear(); }},
        {"six tones in any order",
         [](PitchInfluencePolicy& p) {
             p.contours.clear();
             // Uses each of the tones 0 to 5 once, out of order: tones have to be distinct but not
             // sorted, unlike the positions within a contour.
             for (std::uint8_t tone : {3, 0, 5, 1, 4, 2}) {
                 p.contours.push_back(contour(tone, {{0.0f, 0.0f}, {1.0f, 0.0f}}));
             }
         }},
        {"values -1 and 1",
         [](PitchInfluencePolicy& p) {
             p.contours = {contour(2, {{0.0f, -1.0f}, {1.0f, 1.0f}})};
         }},
        {"first position -0",
         [](PitchInfluencePolicy& p) {
             // The first position has to equal 0, and -0 does so numerically.
             p.contours = {contour(2, {{-0.0f, 0.0f}, {1.0f, 0.0f}})};
         }},
    };
    for (const auto& [what, change] : cases) {
        // A fresh policy for each case keeps one change from leaking into the next.
        PitchInfluencePolicy policy = valid_policy();
        change(policy);
        EXPECT_TRUE(policy.validate()) << what;
    }
}

TEST(PitchInfluencePolicyValidate, EachBrokenRuleFails) {
    // The next float after the limit, about 1.0000001 here and about 2000.00012 for the times, so
    // a check that is off by the smallest possible step, or that allows a tolerance, is caught.
    const float above_one = std::nextafter(1.0f, 2.0f);
    const float above_2000 = std::nextafter(2000.0f, 3000.0f);
    // Covers texts that are empty or all white space, including Unicode spaces, numbers out of
    // range, and badly shaped contours. The NaN cases matter because each ordered comparison with
    // NaN is false, so a test of the form "below 0 or above 1" would let it through.
    const std::vector<std::pair<const char*, std::function<void(PitchInfluencePolicy&)>>> cases = {
        {"empty id", [](PitchInfluencePolicy& p) { p.id.clear(); }},
        {"blank version", [](PitchInfluencePolicy& p) { p.version = " \t\r\n"; }},
        {"no-break and ideographic spaces", [](PitchInfluencePolicy& p) { p.label = "\u00a0\u3000"; }},
        {"amount above 1", [&](PitchInfluencePolicy& p) { p.recommendedAmount = above_one; }},
        {"amount below 0", [](PitchInfluencePolicy& p) { p.recommendedAmount = -0.001f; }},
        {"amount NaN", [](PitchInfluencePolicy& p) { p.recommendedAmount = kFloatNaN; }},
        {"compression infinite", [](PitchInfluencePolicy& p) { p.compression = kFloatInf; }},
        {"attack above 2000", [&](PitchInfluencePolicy& p) { p.envelope.attackMs = above_2000; }},
        {"release NaN", [](PitchInfluencePolicy& p) { p.envelope.releaseMs = kFloatNaN; }},
        {"plateau negative", [](PitchInfluencePolicy& p) { p.envelope.plateauMs = -1.0f; }},
        {"easing below 0", [](PitchInfluencePolicy& p) { p.envelope.easing[2] = -0.1f; }},
        {"easing above 1", [&](PitchInfluencePolicy& p) { p.envelope.easing[3] = above_one; }},
        {"tone 6", [](PitchInfluencePolicy& p) { p.contours[0].tone = 6; }},
        {"repeated tone, identical contours",
         [](PitchInfluencePolicy& p) { p.contours.push_back(p.contours[0]); }},
        {"one point",
         [](PitchInfluencePolicy& p) {
             // A single point can't be both the required start at 0 and the required end at 1.
             p.contours[0].points = {{0.0f, 0.0f}};
         }},
        {"first position 0.001", [](PitchInfluencePolicy& p) { p.contours[0].points[0].position = 0.001f; }},
        {"last position below 1",
         [](PitchInfluencePolicy& p) { p.contours[0].points.back().position = 0.99f; }},
        {"positions 0, 0.5, 0.5, 1",
         [](PitchInfluencePolicy& p) {
             // The ends are right, so only the repeated 0.5 is at fault: positions have to rise
             // strictly.
             p.contours[0].points = {{0.0f, 0.0f}, {0.5f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}};
         }},
        {"positions 0, 0.7, 0.3, 1",
         [](PitchInfluencePolicy& p) {
             // Again the ends are right, and the fault is the step back from 0.7 to 0.3, which a
             // check of the first and last points alone would miss.
             p.contours[0].points = {{0.0f, 0.0f}, {0.7f, 0.0f}, {0.3f, 0.0f}, {1.0f, 0.0f}};
         }},
        {"value 1.5", [](PitchInfluencePolicy& p) { p.contours[1].points[1].value = 1.5f; }},
        {"value NaN", [](PitchInfluencePolicy& p) { p.contours[1].points[0].value = kFloatNaN; }},
    };
    for (const auto& [what, change] : cases) {
        PitchInfluencePolicy policy = valid_policy();
        change(policy);
        auto result = policy.validate();
        // Reading error() needs a failed result, so the test stops here if the policy was
        // accepted.
        ASSERT_FALSE(result) << what;
        // Each broken rule gives the same error value, without saying which field was wrong; the
        // case name is the only hint when a check fails.
        EXPECT_EQ(result.error(), ValidationError::invalid_pitch_influence_policy()) << what;
    }
}

// Equality follows float comparison rather than bit patterns, with both of its consequences: the
// two zeros are equal, and NaN equals nothing, itself included.
TEST(PitchInfluencePolicy, EqualityIsNumeric) {
    PitchInfluencePolicy a = valid_policy();
    PitchInfluencePolicy b = a;
    EXPECT_EQ(a, b);
    a.compression = 0.0f;
    b.compression = -0.0f;
    EXPECT_EQ(a, b);
    b.envelope.easing[0] = -0.0f;
    EXPECT_EQ(a, b);

    // Same contours in another order differ.
    b = a;
    // The order of contours has no effect on validity but does count for equality.
    std::swap(b.contours[0], b.contours[1]);
    EXPECT_NE(a, b);

    // A NaN makes a policy unequal to its own copy.
    a.envelope.plateauMs = kFloatNaN;
    // Code that detects changes by comparing a policy with an earlier copy would see a change each
    // time if a NaN got in; validate() rejects such a policy.
    PitchInfluencePolicy copy = a;
    EXPECT_NE(a, copy);
    EXPECT_NE(a.envelope, copy.envelope);
}

} // namespace
} // namespace language_protocol
