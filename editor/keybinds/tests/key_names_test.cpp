/*
 * Checks key_name and key_from_name against each other and against written-out spellings. The
 * first test feeds key_from_name a table of accepted and rejected texts. The second walks the enum
 * by number, takes each key's name from key_name and reads it back, so the two functions must
 * agree on the bindable keys. The tests share no state, so either can run alone.
 */
#include "editor/keybinds/logical_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace editor::keybinds {
namespace {

// Upper end of the walk below, which needs the enum to count up from 0 without gaps. BrowserBack
// is the last enumerator; a key added after it would go untested until this names the new last
// one.
constexpr int kLastKey = static_cast<int>(LogicalKey::BrowserBack);

TEST(KeyNames, FromNameAcceptsNamesAliasesAndSingleLettersInEitherCase) {
    struct Case {
        std::string text;
        std::optional<LogicalKey> key;
    };
    const Case cases[] = {
        {"Up", LogicalKey::ArrowUp},
        {"ArrowUp", LogicalKey::ArrowUp},
        {"ArrowRight", LogicalKey::ArrowRight},
        {"Esc", LogicalKey::Escape},
        {"Escape", LogicalKey::Escape},
        {"Enter", LogicalKey::Enter},
        {"Return", LogicalKey::Enter},
        {"Delete", LogicalKey::Delete},
        {"Del", LogicalKey::Delete},
        {"PageDown", LogicalKey::PageDown},
        {",", LogicalKey::Comma},
        {"Comma", LogicalKey::Comma},
        {"+", LogicalKey::Plus},
        {"Plus", LogicalKey::Plus},
        {"=", LogicalKey::Equals},
        {"[", LogicalKey::OpenBracket},
        {"OpenBracket", LogicalKey::OpenBracket},
        {"CloseBracket", LogicalKey::CloseBracket}, // 12 bytes, the longest name
        {"5", LogicalKey::Num5},
        {"Num5", LogicalKey::Num5},
        {"Num0", LogicalKey::Num0},
        {"S", LogicalKey::S},
        {"s", LogicalKey::S},
        {"z", LogicalKey::Z},
        {"F1", LogicalKey::F1},
        {"F13", LogicalKey::F13},
        {"F35", LogicalKey::F35},
        // No key: other cases, unknown names, out of range, too long, empty.
        {"esc", std::nullopt},
        {"f1", std::nullopt},
        {"SPACE", std::nullopt},
        {"space", std::nullopt},
        {"return", std::nullopt},
        {"F0", std::nullopt},
        {"F01", std::nullopt},
        {"F36", std::nullopt},
        {"F100", std::nullopt},
        {"Num10", std::nullopt},
        {"NumA", std::nullopt},
        {"CloseBracketX", std::nullopt},
        {"", std::nullopt},
        {";", std::nullopt},
        {"/", std::nullopt},
        {"{", std::nullopt},
        {"\xC3\xA9", std::nullopt},
        {"Copy", std::nullopt},
        {"Enter ", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(key_from_name(c.text), c.key) << '"' << c.text << '"';
    }
}

TEST(KeyNames, EveryNameReadsBackAsItsKey) {
    int named = 0;
    std::set<std::string_view> names;
    for (int k = 0; k <= kLastKey; ++k) {
        const auto key = static_cast<LogicalKey>(k);
        const std::string_view name = key_name(key);
        if (name.empty()) {
            // Unnamed keys must sit from Copy on, so a bindable key that lost its name fails here
            // instead of being skipped.
            EXPECT_GE(key, LogicalKey::Copy) << k;
            continue;
        }
        ++named;
        // insert reports false for a name already in the set, which catches two keys sharing one
        // name.
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_LE(name.size(), 12u) << name;
        EXPECT_EQ(key_from_name(name), key) << name;
    }
    // 4 arrows, Esc, Tab, Backspace, Enter, Space, Insert, Delete, Home, End,
    // PageUp, PageDown, 7 punctuation keys, 10 digits, 26 letters, F1-F35.
    EXPECT_EQ(named, 15 + 7 + 10 + 26 + 35);
    // The loop would also pass if both functions agreed on a wrong spelling, so a few names are
    // fixed here.
    const std::pair<LogicalKey, std::string_view> samples[] = {
        {LogicalKey::ArrowUp, "Up"}, {LogicalKey::Escape, "Esc"}, {LogicalKey::Minus, "-"},
        {LogicalKey::Num0, "0"},     {LogicalKey::A, "A"},        {LogicalKey::F35, "F35"},
        {LogicalKey::Slash, ""},     {LogicalKey::Copy, ""},      {LogicalKey::BrowserBack, ""},
    };
    for (const auto& [key, name] : samples) {
        EXPECT_EQ(key_name(key), name);
    }
}

} // namespace
} // namespace editor::keybinds
