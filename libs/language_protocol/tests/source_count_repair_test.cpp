// Repair of the source counts of phone plans stored by older versions.

#include "language_protocol/phone_plan.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace language_protocol {
namespace {

// An index of this value marks a phone as unplaced in the repair cases. Such a phone neither marks
// its owner for repair nor raises the count, and one past this index would wrap to 0 in 32 bits.
constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();

struct Source {
    const char* owner;
    std::uint32_t index;
    std::uint32_t count;
};

// Sets just the three fields given per source and leaves the rest at their defaults, so a test
// that needs another owner kind changes the phone afterwards.
PhonePlan plan_of(const std::vector<Source>& sources) {
    PhonePlan plan;
    for (const Source& s : sources) {
        PlannedPhone phone;
        phone.ownerId = s.owner;
        phone.sourceIndex = s.index;
        phone.sourceCount = s.count;
        plan.phones.push_back(phone);
    }
    return plan;
}

std::vector<std::uint32_t> counts(const PhonePlan& plan) {
    std::vector<std::uint32_t> out;
    for (const PlannedPhone& phone : plan.phones) {
        out.push_back(phone.sourceCount);
    }
    return out;
}

// An owner's group breaks the rule when a placed phone has an index not below its count. All
// phones of that owner then take the highest placed index plus one: indices 0, 1 and 3 with count
// 3 give 4 for all three. Counts larger than needed stay, so 5 for two phones is sound.
TEST(RepairLegacySourceCounts, MendsOnlyTheGroupsThatBreakTheRule) {
    struct Case {
        const char* what;
        std::vector<Source> phones;
        std::vector<std::uint32_t> expected_counts;
        // Counts phones whose value changes, not owners: mending A from 1 to 2 on its two phones
        // gives 2, while B adds nothing.
        std::uint64_t expected_changed;
    };
    const std::vector<Case> cases = {
        {"empty plan", {}, {}, 0},
        {"sound plan with generous counts", {{"n1", 0, 5}, {"n1", 1, 5}, {"g1", 0, 1}}, {5, 5, 1}, 0},
        {"legacy default of 1", {{"n1", 0, 1}, {"n1", 1, 1}, {"n1", 2, 1}}, {3, 3, 3}, 3},
        {"highest index wins", {{"n1", 0, 3}, {"n1", 1, 3}, {"n1", 3, 3}}, {4, 4, 4}, 3},
        {"count 0 alone", {{"n1", 0, 0}}, {1}, 1},
        {"other owners keep their counts",
         {{"A", 0, 1}, {"B", 0, 5}, {"A", 1, 1}, {"B", 1, 5}},
         {2, 5, 2, 5},
         2},
        {"phones already right are not counted", {{"n1", 0, 2}, {"n1", 1, 2}, {"n1", 2, 1}}, {3, 3, 3}, 3},
        {"owners by text alone", {{"x", 0, 1}, {"x", 1, 1}}, {2, 2}, 2},
        {"unplaced index neither marks nor raises", {{"n1", 0, 1}, {"n1", kMax, 1}}, {1, 1}, 0},
        {"unplaced phone of a marked owner takes the value",
         {{"n1", 0, 1}, {"n1", kMax, 7}, {"n1", 1, 1}},
         {2, 2, 2},
         3},
    };
    for (const Case& c : cases) {
        PhonePlan plan = plan_of(c.phones);
        EXPECT_EQ(plan.repair_legacy_source_counts(), c.expected_changed) << c.what;
        EXPECT_EQ(counts(plan), c.expected_counts) << c.what;
        // A second run finds nothing to do.
        EXPECT_EQ(plan.repair_legacy_source_counts(), 0u) << c.what;
        // The counts are compared again because a return of 0 alone would not show that the second
        // run left them as they were.
        EXPECT_EQ(counts(plan), c.expected_counts) << c.what;
    }
}

// Index 1 with count 1 breaks the rule, and the first phone is mended with it although its own
// index 0 fits count 1. If the kind split the group, the first phone would stay at 1.
TEST(RepairLegacySourceCounts, TheOwnerKindPlaysNoPart) {
    PhonePlan plan = plan_of({{"x", 0, 1}, {"x", 1, 1}});
    plan.phones[1].ownerKind = PhoneOwnerKind::Gap;
    EXPECT_EQ(plan.repair_legacy_source_counts(), 2u);
    EXPECT_EQ(counts(plan), (std::vector<std::uint32_t>{2, 2}));
}

} // namespace
} // namespace language_protocol
