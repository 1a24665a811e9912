#include "editor/keybinds/logical_key.h"
#include "editor/ui/platform/key_from_sdl.h"

#include <SDL2/SDL_keycode.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>

namespace editor::keybinds {
namespace {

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
            EXPECT_GE(key, LogicalKey::Copy) << k;
            continue;
        }
        ++named;
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_LE(name.size(), 12u) << name;
        EXPECT_EQ(key_from_name(name), key) << name;
    }
    // 4 arrows, Esc, Tab, Backspace, Enter, Space, Insert, Delete, Home, End,
    // PageUp, PageDown, 7 punctuation keys, 10 digits, 26 letters, F1-F35.
    EXPECT_EQ(named, 15 + 7 + 10 + 26 + 35);
    const std::pair<LogicalKey, std::string_view> samples[] = {
        {LogicalKey::ArrowUp, "Up"}, {LogicalKey::Escape, "Esc"}, {LogicalKey::Minus, "-"},
        {LogicalKey::Num0, "0"},     {LogicalKey::A, "A"},        {LogicalKey::F35, "F35"},
        {LogicalKey::Slash, ""},     {LogicalKey::Copy, ""},      {LogicalKey::BrowserBack, ""},
    };
    for (const auto& [key, name] : samples) {
        EXPECT_EQ(key_name(key), name);
    }
}

TEST(KeyNames, SdlKeycodes) {
    const std::pair<SDL_Keycode, std::optional<LogicalKey>> cases[] = {
        {SDLK_s, LogicalKey::S},
        {SDLK_a, LogicalKey::A},
        {SDLK_5, LogicalKey::Num5},
        {SDLK_KP_5, LogicalKey::Num5},
        {SDLK_RETURN, LogicalKey::Enter},
        {SDLK_KP_ENTER, LogicalKey::Enter},
        {SDLK_ESCAPE, LogicalKey::Escape},
        {SDLK_EQUALS, LogicalKey::Equals},
        {SDLK_KP_PLUS, LogicalKey::Plus},
        {SDLK_COMMA, LogicalKey::Comma},
        {SDLK_LEFTBRACKET, LogicalKey::OpenBracket},
        {SDLK_UP, LogicalKey::ArrowUp},
        {SDLK_PAGEDOWN, LogicalKey::PageDown},
        {SDLK_F12, LogicalKey::F12},
        {SDLK_F24, LogicalKey::F24},
        {SDLK_SLASH, LogicalKey::Slash},
        {SDLK_COPY, LogicalKey::Copy},
        {SDLK_AC_BACK, LogicalKey::BrowserBack},
        {SDLK_LCTRL, std::nullopt},
        {SDLK_RSHIFT, std::nullopt},
        {SDLK_LGUI, std::nullopt},
        {SDLK_CAPSLOCK, std::nullopt},
        {SDLK_UNKNOWN, std::nullopt},
        {SDLK_AUDIOPLAY, std::nullopt},
    };
    for (const auto& [code, key] : cases) {
        EXPECT_EQ(ui::key_from_sdl(code), key) << code;
    }
}

// Every bindable key arrives from some SDL keycode, except F25 to F35, which
// SDL2 does not have: chords on them are accepted and never fire.
TEST(KeyNames, SdlReachesEveryBindableKeyButF25ToF35) {
    std::set<LogicalKey> reached;
    for (SDL_Keycode code = 0; code < 0x80; ++code) {
        if (auto key = ui::key_from_sdl(code)) {
            reached.insert(*key);
        }
    }
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (auto key = ui::key_from_sdl(SDL_SCANCODE_TO_KEYCODE(scancode))) {
            reached.insert(*key);
        }
    }
    for (int k = 0; k <= kLastKey; ++k) {
        const auto key = static_cast<LogicalKey>(k);
        const bool beyond_sdl = key >= LogicalKey::F25 && key <= LogicalKey::F35;
        EXPECT_EQ(reached.contains(key), !beyond_sdl) << k << " " << key_name(key);
    }
}

TEST(KeyNames, SdlModifiers) {
    const auto ctrl = ui::modifiers_from_sdl(KMOD_RCTRL);
    EXPECT_EQ(ctrl, (KeyModifiers{.ctrl = true, .command = true}));
    EXPECT_EQ(ui::modifiers_from_sdl(KMOD_LSHIFT | KMOD_LALT), (KeyModifiers{.alt = true, .shift = true}));
    EXPECT_EQ(ui::modifiers_from_sdl(KMOD_LGUI | KMOD_NUM | KMOD_CAPS), KeyModifiers{});
}

} // namespace
} // namespace editor::keybinds
