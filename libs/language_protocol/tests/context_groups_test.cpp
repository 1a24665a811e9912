// Label groups of an engine row: the counts check and the label line.

#include "language_protocol/context_groups.h"

#include <gtest/gtest.h>

#include <string>

namespace language_protocol {
namespace {

// Indexed in step with kGroupLetters and with group_at: 0 is p, and 1 to 10 are a to j. The counts
// add up to 118 values and must agree with those validate() expects.
constexpr std::size_t kCounts[] = {16, 5, 5, 5, 9, 60, 9, 2, 2, 2, 3};
constexpr char kGroupLetters[] = "pabcdefghij";

// Every group complete; with `named` each value is its group letter and
// position ("p1", "e60"), else every value is empty.
ContextGroups complete_groups(bool named) {
    // The values are pushed in order through the pointer from group_at, so they land in this
    // object. For example, group 5 with v = 60 gets "e60".
    ContextGroups groups;
    for (std::size_t g = 0; g < 11; ++g) {
        for (std::size_t v = 1; v <= kCounts[g]; ++v) {
            group_at(groups, g)->push_back(named ? kGroupLetters[g] + std::to_string(v) : "");
        }
    }
    return groups;
}

// An empty value still counts towards its group, so validation passes and each separator keeps its
// place.
TEST(ContextGroups, AllEmptyValuesGiveTheSeparatorsAlone) {
    ContextGroups groups = complete_groups(false);
    EXPECT_TRUE(groups.validate());
    const std::string line = groups.serialize();
    EXPECT_EQ(
        line,
        "@^-+=_%^_~-![$]/A:--@~/B:__@|/C:++@&/D:!#$%|&;-/E:]^=~!@#+]$|[&]=^~#_;$&%[|]-^+~=@$!%#||-&&+[;];~~^^"
        "@[#=!~+!^/F:##-$$+%;/G:_/H:_/I:_/J:~@");
    // The length follows from the counts: 118 values in 11 groups need 118 - 11 = 107 separators,
    // and ten group labels such as "/A:" add 30, which gives 137.
    EXPECT_EQ(line.size(), 137u);
}

TEST(ContextGroups, CompleteGroupsFollowTheTemplate) {
    ContextGroups groups = complete_groups(true);
    EXPECT_TRUE(groups.validate());
    EXPECT_EQ(
        groups.serialize(),
        "p1@p2^p3-p4+p5=p6_p7%p8^p9_p10~p11-p12!p13[p14$p15]p16/A:a1-a2-a3@a4~a5/B:b1_b2_b3@b4|b5/"
        "C:c1+c2+c3@c4&"
        "c5/D:d1!d2#d3$d4%d5|d6&d7;d8-d9/"
        "E:e1]e2^e3=e4~e5!e6@e7#e8+e9]e10$e11|e12[e13&e14]e15=e16^e17~e18#e19_"
        "e20;e21$e22&e23%e24[e25|e26]e27-e28^e29+e30~e31=e32@e33$e34!e35%e36#e37|e38|e39-e40&e41&e42+e43[e44;"
        "e45]e46;e47~e48~e49^e50^e51@e52[e53#e54=e55!e56~e57+e58!e59^e60/F:f1#f2#f3-f4$f5$f6+f7%f8;f9/"
        "G:g1_g2/"
        "H:h1_h2/I:i1_i2/J:j1~j2@j3");
}

TEST(ContextGroups, ValidationNamesTheFirstGroupWithAWrongCount) {
    ContextGroups none;
    // All the groups are empty here, yet only P is reported, because it is checked first.
    EXPECT_EQ(none.validate().error(), ValidationError::context_group_count("P", 16, 0));
    EXPECT_EQ(none.serialize(), "");

    ContextGroups long_p = complete_groups(true);
    long_p.p.push_back("p17");
    EXPECT_EQ(long_p.validate().error(), ValidationError::context_group_count("P", 16, 17));
    // serialize() does not depend on validate(). It has places for 16 values in P and leaves out
    // the surplus one.
    EXPECT_EQ(long_p.serialize().find("p17"), std::string::npos);

    ContextGroups short_e = complete_groups(true);
    short_e.e.pop_back();
    EXPECT_EQ(short_e.validate().error(), ValidationError::context_group_count("E", 60, 59));

    // Two groups are wrong at once. D is reported until its ninth value is put back, and only then
    // does J come up.
    ContextGroups d_and_j = complete_groups(true);
    d_and_j.d.pop_back();
    d_and_j.j.push_back("j4");
    EXPECT_EQ(d_and_j.validate().error(), ValidationError::context_group_count("D", 9, 8));
    d_and_j.d.push_back("d9");
    EXPECT_EQ(d_and_j.validate().error(), ValidationError::context_group_count("J", 3, 4));
}

TEST(ContextGroups, AnEmptyGroupWritesNothingAndValuesAreNotEscaped) {
    ContextGroups groups = complete_groups(true);
    groups.a.clear();
    EXPECT_EQ(groups.validate().error(), ValidationError::context_group_count("A", 5, 0));
    const std::string line = groups.serialize();
    // The label goes together with its values: with group a empty, p16 is followed directly by
    // "/B:".
    EXPECT_NE(line.find("]p16/B:b1_"), std::string::npos);
    EXPECT_EQ(line.find("/A:"), std::string::npos);

    // A short group ends early and the next goes on with its own separator.
    groups = complete_groups(true);
    groups.g = {"g1"};
    // This value looks like a group label and is written as it stands, so the finished line cannot
    // be split reliably by searching for labels.
    groups.j[1] = "x/A:y";
    EXPECT_NE(groups.serialize().find(";f9/G:g1/H:h1_h2/I:i1_i2/J:j1~x/A:y@j3"), std::string::npos);
}

} // namespace
} // namespace language_protocol
