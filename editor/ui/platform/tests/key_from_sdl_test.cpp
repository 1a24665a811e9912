// SDL2's keycodes and modifier states as the editor's logical keys.
#include "editor/keybinds/logical_key.h"
#include "editor/ui/platform/key_from_sdl.h"

#include <SDL2/SDL_keycode.h>

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <utility>

namespace editor::ui {
namespace {

using keybinds::KeyModifiers;
using keybinds::LogicalKey;

// The upper bound of the loop over LogicalKey values. It covers every key only while BrowserBack
// has the greatest value, so a key added after it needs a change here.
constexpr int kLastKey = static_cast<int>(LogicalKey::BrowserBack);

TEST(KeyNames, SdlKeycodes) {
    // Keypad 5 and keypad Enter share the logical key of their main-block twins. The cases with
    // nullopt are keycodes that must give no key: modifiers held alone, caps lock, the unknown
    // code and a media key.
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
        EXPECT_EQ(key_from_sdl(code), key) << code;
    }
}

// Every bindable key arrives from some SDL keycode, except F25 to F35, which
// SDL2 does not have: chords on them are accepted and never fire.
TEST(KeyNames, SdlReachesEveryBindableKeyButF25ToF35) {
    std::set<LogicalKey> reached;
    // SDL gives keys that print a character that character's code, so the ASCII range finds
    // letters, digits and punctuation. The other keys carry their scancode with a high bit set,
    // which the second loop covers.
    for (SDL_Keycode code = 0; code < 0x80; ++code) {
        if (auto key = key_from_sdl(code)) {
            reached.insert(*key);
        }
    }
    for (int scancode = 0; scancode < SDL_NUM_SCANCODES; ++scancode) {
        if (auto key = key_from_sdl(SDL_SCANCODE_TO_KEYCODE(scancode))) {
            reached.insert(*key);
        }
    }
    for (int k = 0; k <= kLastKey; ++k) {
        const auto key = static_cast<LogicalKey>(k);
        const bool beyond_sdl = key >= LogicalKey::F25 && key <= LogicalKey::F35;
        // Checks both directions: F24 must have been reached, and F25 must not have been.
        EXPECT_EQ(reached.contains(key), !beyond_sdl) << k << " " << keybinds::key_name(key);
    }
}

TEST(KeyNames, SdlModifiers) {
    const auto ctrl = modifiers_from_sdl(KMOD_RCTRL);
    // Control sets two flags, ctrl and command; a chord written with either one matches it.
    EXPECT_EQ(ctrl, (KeyModifiers{.ctrl = true, .command = true}));
    EXPECT_EQ(modifiers_from_sdl(KMOD_LSHIFT | KMOD_LALT), (KeyModifiers{.alt = true, .shift = true}));
    // The GUI key and the num and caps locks leave every modifier unset, so a lock left on does
    // not change a chord.
    EXPECT_EQ(modifiers_from_sdl(KMOD_LGUI | KMOD_NUM | KMOD_CAPS), KeyModifiers{});
}

} // namespace
} // namespace editor::ui
