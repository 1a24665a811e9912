/*
 * Checks the palette's data and its two text edits without drawing anything. The group table, the
 * colour lookup and the message lookup are compared with fixed values. The edit tests run tables
 * of before and after strings and copy each before string into a new buffer, so no case sees
 * another's result. The size test works just under the override limit, where a single byte decides
 * whether a click is taken.
 */
#include "editor/ui/editor/phoneme_palette/phoneme_palette.h"

#include "editor/score/long_lyrics.h"

#include <gtest/gtest.h>

#include <set>

namespace editor::ui {
namespace {

TEST(PhonemePalette, FortyPhonesInFourGroupsByRole) {
    std::set<std::string_view> phones;
    std::size_t count = 0;
    // The sum counts a repeated phone twice and the set counts it once, so 40 from both means that
    // no phone sits in two groups.
    for (const PaletteGroup& group : kPaletteGroups) {
        count += group.phones.size();
        phones.insert(group.phones.begin(), group.phones.end());
    }
    EXPECT_EQ(count, 40u);
    EXPECT_EQ(phones.size(), 40u);
    EXPECT_EQ(kPaletteGroups[0].title, "phoneme-group-vowels");
    EXPECT_EQ(kPaletteGroups[0].role, phoneme::PhoneRole::Anchor);
    EXPECT_EQ(kPaletteGroups[1].role, phoneme::PhoneRole::Pre);
    EXPECT_EQ(kPaletteGroups[2].role, phoneme::PhoneRole::Tail);
    EXPECT_EQ(kPaletteGroups[3].role, phoneme::PhoneRole::Breath);
    EXPECT_EQ(kPaletteGroups[1].phones.back(), "dy");
    EXPECT_EQ(kPaletteGroups[2].phones.front(), "N");
    // Every palette phone is one the override parser accepts.
    for (const std::string_view phone : phones) {
        EXPECT_TRUE(phoneme::parse_phone_override(phone)) << phone;
    }
}

TEST(PhonemePalette, AClickAppendsThePhoneWithOneComma) {
    struct Case {
        std::string before;
        std::string phone;
        std::string after;
    };
    const Case cases[] = {
        {"", "k", "k"},        {"  ", "k", "k"},
        {"k", "a", "k,a"},     {"k, ", "a", "k, a"}, // ends in a comma and a space: no further comma
        {"k ", "a", "k ,a"},                         // ends in a phone and a space: comma after the space
        {"k,a", "N", "k,a,N"}, {"k,", "a", "k,a"},
    };
    for (const Case& c : cases) {
        std::string buffer = c.before;
        EXPECT_TRUE(insert_palette_phone(buffer, c.phone));
        EXPECT_EQ(buffer, c.after) << '"' << c.before << '"';
    }
    // Two clicks on one buffer: the first finds it blank and leaves "k", the second finds a phone
    // at the end and adds the comma itself.
    std::string typed;
    insert_palette_phone(typed, "k");
    insert_palette_phone(typed, "a");
    EXPECT_EQ(typed, "k,a");
}

TEST(PhonemePalette, AClickStopsAtTheLongestOverride) {
    // A buffer of 1020 bytes ("k,a," 255 times) ending in a comma.
    const std::string full = [] {
        std::string text;
        for (int i = 0; i < 255; ++i) {
            text += "k,a,";
        }
        return text;
    }();
    // 255 times 4 bytes is 1020, which leaves 4 bytes for the cases below.
    ASSERT_EQ(full.size(), score::kMaxPhonemeOverrideBytes - 4);
    struct Case {
        std::string before;
        std::string phone;
        bool inserted;
    };
    // The new size is the old one, plus a comma if one is needed, plus the phone. In the last case
    // 1020 + 3 bytes already end in a comma and a space, so "br" goes in without a comma, but 1025
    // bytes is still one too many.
    const Case cases[] = {
        {full, "pau", true},        // 1023 bytes
        {full + "a", "sil", false}, // a comma and three bytes: 1025
        {full + "a", "cl", true},   // 1024
        {full + "ky", "ch", false}, // 1025
        {full + "k,", "a", true},   // 1023: no comma needed
        {full + "k,", "br", true},  // 1024
        {full + "k, ", "br", false},
    };
    for (const Case& c : cases) {
        // Cuts off the 1020 shared bytes so that a failure prints only the tail, such as "ky +
        // ch".
        SCOPED_TRACE(c.before.substr(full.size()) + " + " + c.phone);
        std::string buffer = c.before;
        EXPECT_EQ(insert_palette_phone(buffer, c.phone), c.inserted);
        EXPECT_LE(buffer.size(), score::kMaxPhonemeOverrideBytes);
        if (c.inserted) {
            EXPECT_TRUE(buffer.ends_with(c.phone));
            EXPECT_GT(buffer.size(), c.before.size());
        } else {
            EXPECT_EQ(buffer, c.before); // nothing changes
        }
    }
}

TEST(PhonemePalette, PopLastPhone) {
    struct Case {
        std::string before;
        std::string after;
    };
    // The rest is rebuilt with plain commas, so " k , a ,, i " loses its spacing and its empty
    // piece as well as "i". "|" separates nothing, so "k|a" is one piece and goes whole.
    const Case cases[] = {
        {"k,a,i", "k,a"}, {"k a", "k"},         {"k", ""}, {"   ", ""}, {"", ""}, {" k , a ,, i ", "k,a"},
        {"k|a", ""},      {"ky\ta\ni", "ky,a"},
    };
    for (const Case& c : cases) {
        std::string buffer = c.before;
        pop_last_phone(buffer);
        EXPECT_EQ(buffer, c.after) << '"' << c.before << '"';
    }
}

TEST(PhonemePalette, RoleColoursAndMessages) {
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators.
    EXPECT_EQ(role_colour(phoneme::PhoneRole::Pre), (Rgba8{219, 39, 119}));
    EXPECT_EQ(role_colour(phoneme::PhoneRole::Anchor), (Rgba8{5, 150, 105}));
    EXPECT_EQ(role_colour(phoneme::PhoneRole::Tail), (Rgba8{37, 99, 235}));
    EXPECT_EQ(role_colour(phoneme::PhoneRole::Breath), (Rgba8{71, 85, 105}));
    EXPECT_EQ(role_message(phoneme::PhoneRole::Anchor), "phoneme-role-vowel");
    EXPECT_EQ(role_message(phoneme::PhoneRole::Breath), "phoneme-role-breath");
}

} // namespace
} // namespace editor::ui
