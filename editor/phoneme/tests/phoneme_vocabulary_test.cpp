// LanguageId and the override phone set.
#include "editor/language_id.h"
#include "editor/phoneme/sinsy_phone_set.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace editor::phoneme {
namespace {

TEST(LanguageId, DefaultIsViAndTextIsKeptVerbatim) {
    std::ostringstream shown;
    shown << LanguageId{};
    EXPECT_EQ(shown.str(), "vi");

    // Neither trimming nor case folding takes place: "VI" and " vi" each differ from "vi", and an
    // empty text stays empty instead of turning into the default.
    EXPECT_EQ(LanguageId::from(" VI ").text(), " VI ");
    EXPECT_NE(LanguageId::from("VI"), LanguageId::from("vi"));
    EXPECT_NE(LanguageId::from(" vi"), LanguageId{});
    EXPECT_EQ(LanguageId::from("vi"), LanguageId{});
    EXPECT_EQ(LanguageId::from("").text(), "");

    // Lists are equal only when length and order of ids match, so a one-entry prefix differs from
    // the longer list.
    const std::vector<LanguageId> a{LanguageId::from("vi"), LanguageId::from("ja")};
    const std::vector<LanguageId> b{LanguageId::from("vi")};
    EXPECT_NE(a, b);
    EXPECT_EQ(a, (std::vector<LanguageId>{LanguageId::from("vi"), LanguageId::from("ja")}));
}

TEST(SinsyPhoneSet, HoldsTheFortyPhones) {
    EXPECT_EQ(SINSY_PHONE_SET().size(), 40u);
    for (const char* phone : {"a", "N", "cl", "pau", "sil", "br", "ts", "py", "v", "dy", "ty"}) {
        EXPECT_TRUE(SINSY_PHONE_SET().contains(phone)) << phone;
    }
    // Lookup is exact: "A" and " a" are refused although "a" is in the set.
    for (const char* phone : {"ng", "x", "A", "PAU", "", " a"}) {
        EXPECT_FALSE(SINSY_PHONE_SET().contains(phone)) << phone;
    }
}

TEST(SinsyPhoneSet, ValidationKeepsRejectedInInputOrderWithRepeats) {
    // Both "a" and the "k" are known and drop out; "A" and "kk" remain in the order given.
    EXPECT_EQ(validate_sinsy_phones({"k", "a", "A", "kk", "a"}), (std::vector<std::string>{"A", "kk"}));
    // A rejected phone is reported once per occurrence, so two "x" give two entries.
    EXPECT_EQ(validate_sinsy_phones({"x", "n", "x"}), (std::vector<std::string>{"x", "x"}));
    EXPECT_TRUE(validate_sinsy_phones({}).empty());
    EXPECT_TRUE(validate_sinsy_phones({"N", "cl", "pau", "sil", "br"}).empty());
}

} // namespace
} // namespace editor::phoneme
