/*
 * Translates SDL keycodes and modifier bits into the editor's logical keys and modifiers. A
 * constant table pairs the codes with the keys, key_from_sdl searches it, and modifiers_from_sdl
 * tests bit masks. Nothing here keeps state, so the calls need no order. Supporting another
 * keycode for an existing logical key takes only a new row.
 */
#include "editor/ui/platform/key_from_sdl.h"

#include <SDL2/SDL_keycode.h>

namespace editor::ui {
namespace {

// One row of the table. The keycode names the symbol a key gives under the current layout, not its
// position as a scancode does.
struct SdlKey {
    // Must be unique in the table: the search stops at the first match, so a later row with the
    // same code would never be reached.
    SDL_Keycode code;
    // May repeat: SDLK_RETURN, SDLK_RETURN2 and SDLK_KP_ENTER all give Enter, so the table has no
    // single answer in the other direction.
    keybinds::LogicalKey key;
};

// SDL reports a key's unshifted symbol, so the letters are lowercase codes: Shift+A arrives as
// SDLK_a with a shift bit. Likewise Shift+/ on a US keyboard finds the Slash row, and Questionmark
// is found where a layout gives that symbol its own unshifted key. The pipe and braces are
// character literals because SDL2 has no constants for them; printable keycodes equal their
// character's code. Keys without a character, such as arrows and F keys, carry a high bit that
// keeps them apart from characters.
constexpr SdlKey kSdlKeys[] = {
    {SDLK_UP, keybinds::LogicalKey::ArrowUp},
    {SDLK_DOWN, keybinds::LogicalKey::ArrowDown},
    {SDLK_LEFT, keybinds::LogicalKey::ArrowLeft},
    {SDLK_RIGHT, keybinds::LogicalKey::ArrowRight},
    {SDLK_ESCAPE, keybinds::LogicalKey::Escape},
    {SDLK_TAB, keybinds::LogicalKey::Tab},
    {SDLK_BACKSPACE, keybinds::LogicalKey::Backspace},
    {SDLK_RETURN, keybinds::LogicalKey::Enter},
    {SDLK_RETURN2, keybinds::LogicalKey::Enter},
    {SDLK_KP_ENTER, keybinds::LogicalKey::Enter},
    {SDLK_SPACE, keybinds::LogicalKey::Space},
    {SDLK_INSERT, keybinds::LogicalKey::Insert},
    {SDLK_DELETE, keybinds::LogicalKey::Delete},
    {SDLK_HOME, keybinds::LogicalKey::Home},
    {SDLK_END, keybinds::LogicalKey::End},
    {SDLK_PAGEUP, keybinds::LogicalKey::PageUp},
    {SDLK_PAGEDOWN, keybinds::LogicalKey::PageDown},
    {SDLK_COMMA, keybinds::LogicalKey::Comma},
    {SDLK_KP_COMMA, keybinds::LogicalKey::Comma},
    {SDLK_MINUS, keybinds::LogicalKey::Minus},
    {SDLK_KP_MINUS, keybinds::LogicalKey::Minus},
    {SDLK_PERIOD, keybinds::LogicalKey::Period},
    {SDLK_KP_PERIOD, keybinds::LogicalKey::Period},
    {SDLK_PLUS, keybinds::LogicalKey::Plus},
    {SDLK_KP_PLUS, keybinds::LogicalKey::Plus},
    {SDLK_EQUALS, keybinds::LogicalKey::Equals},
    {SDLK_KP_EQUALS, keybinds::LogicalKey::Equals},
    {SDLK_LEFTBRACKET, keybinds::LogicalKey::OpenBracket},
    {SDLK_RIGHTBRACKET, keybinds::LogicalKey::CloseBracket},
    {SDLK_0, keybinds::LogicalKey::Num0},
    {SDLK_1, keybinds::LogicalKey::Num1},
    {SDLK_2, keybinds::LogicalKey::Num2},
    {SDLK_3, keybinds::LogicalKey::Num3},
    {SDLK_4, keybinds::LogicalKey::Num4},
    {SDLK_5, keybinds::LogicalKey::Num5},
    {SDLK_6, keybinds::LogicalKey::Num6},
    {SDLK_7, keybinds::LogicalKey::Num7},
    {SDLK_8, keybinds::LogicalKey::Num8},
    {SDLK_9, keybinds::LogicalKey::Num9},
    {SDLK_KP_0, keybinds::LogicalKey::Num0},
    {SDLK_KP_1, keybinds::LogicalKey::Num1},
    {SDLK_KP_2, keybinds::LogicalKey::Num2},
    {SDLK_KP_3, keybinds::LogicalKey::Num3},
    {SDLK_KP_4, keybinds::LogicalKey::Num4},
    {SDLK_KP_5, keybinds::LogicalKey::Num5},
    {SDLK_KP_6, keybinds::LogicalKey::Num6},
    {SDLK_KP_7, keybinds::LogicalKey::Num7},
    {SDLK_KP_8, keybinds::LogicalKey::Num8},
    {SDLK_KP_9, keybinds::LogicalKey::Num9},
    {SDLK_a, keybinds::LogicalKey::A},
    {SDLK_b, keybinds::LogicalKey::B},
    {SDLK_c, keybinds::LogicalKey::C},
    {SDLK_d, keybinds::LogicalKey::D},
    {SDLK_e, keybinds::LogicalKey::E},
    {SDLK_f, keybinds::LogicalKey::F},
    {SDLK_g, keybinds::LogicalKey::G},
    {SDLK_h, keybinds::LogicalKey::H},
    {SDLK_i, keybinds::LogicalKey::I},
    {SDLK_j, keybinds::LogicalKey::J},
    {SDLK_k, keybinds::LogicalKey::K},
    {SDLK_l, keybinds::LogicalKey::L},
    {SDLK_m, keybinds::LogicalKey::M},
    {SDLK_n, keybinds::LogicalKey::N},
    {SDLK_o, keybinds::LogicalKey::O},
    {SDLK_p, keybinds::LogicalKey::P},
    {SDLK_q, keybinds::LogicalKey::Q},
    {SDLK_r, keybinds::LogicalKey::R},
    {SDLK_s, keybinds::LogicalKey::S},
    {SDLK_t, keybinds::LogicalKey::T},
    {SDLK_u, keybinds::LogicalKey::U},
    {SDLK_v, keybinds::LogicalKey::V},
    {SDLK_w, keybinds::LogicalKey::W},
    {SDLK_x, keybinds::LogicalKey::X},
    {SDLK_y, keybinds::LogicalKey::Y},
    {SDLK_z, keybinds::LogicalKey::Z},
    {SDLK_F1, keybinds::LogicalKey::F1},
    {SDLK_F2, keybinds::LogicalKey::F2},
    {SDLK_F3, keybinds::LogicalKey::F3},
    {SDLK_F4, keybinds::LogicalKey::F4},
    {SDLK_F5, keybinds::LogicalKey::F5},
    {SDLK_F6, keybinds::LogicalKey::F6},
    {SDLK_F7, keybinds::LogicalKey::F7},
    {SDLK_F8, keybinds::LogicalKey::F8},
    {SDLK_F9, keybinds::LogicalKey::F9},
    {SDLK_F10, keybinds::LogicalKey::F10},
    {SDLK_F11, keybinds::LogicalKey::F11},
    {SDLK_F12, keybinds::LogicalKey::F12},
    {SDLK_F13, keybinds::LogicalKey::F13},
    {SDLK_F14, keybinds::LogicalKey::F14},
    {SDLK_F15, keybinds::LogicalKey::F15},
    {SDLK_F16, keybinds::LogicalKey::F16},
    {SDLK_F17, keybinds::LogicalKey::F17},
    {SDLK_F18, keybinds::LogicalKey::F18},
    {SDLK_F19, keybinds::LogicalKey::F19},
    {SDLK_F20, keybinds::LogicalKey::F20},
    {SDLK_F21, keybinds::LogicalKey::F21},
    {SDLK_F22, keybinds::LogicalKey::F22},
    {SDLK_F23, keybinds::LogicalKey::F23},
    {SDLK_F24, keybinds::LogicalKey::F24},
    {SDLK_COPY, keybinds::LogicalKey::Copy},
    {SDLK_CUT, keybinds::LogicalKey::Cut},
    {SDLK_PASTE, keybinds::LogicalKey::Paste},
    {SDLK_COLON, keybinds::LogicalKey::Colon},
    {SDLK_SEMICOLON, keybinds::LogicalKey::Semicolon},
    {SDLK_QUOTE, keybinds::LogicalKey::Quote},
    {SDLK_BACKQUOTE, keybinds::LogicalKey::Backtick},
    {SDLK_BACKSLASH, keybinds::LogicalKey::Backslash},
    {SDLK_SLASH, keybinds::LogicalKey::Slash},
    {SDLK_KP_DIVIDE, keybinds::LogicalKey::Slash},
    {'|', keybinds::LogicalKey::Pipe},
    {SDLK_QUESTION, keybinds::LogicalKey::Questionmark},
    {SDLK_EXCLAIM, keybinds::LogicalKey::Exclamationmark},
    {'{', keybinds::LogicalKey::OpenCurlyBracket},
    {'}', keybinds::LogicalKey::CloseCurlyBracket},
    {SDLK_AC_BACK, keybinds::LogicalKey::BrowserBack},
};

} // namespace

// A linear search, run once per key event. With unique codes the order of the rows does not affect
// the result.
std::optional<keybinds::LogicalKey> key_from_sdl(std::int32_t keycode) {
    for (const SdlKey& entry : kSdlKeys) {
        if (entry.code == keycode) {
            return entry.key;
        }
    }
    // Not an error: push_sdl_event still queues the keystroke, with an empty logical key beside
    // its raw keycode and scancode.
    return std::nullopt;
}

// Each KMOD mask joins the left and right key's bits, so either side counts and the sides are not
// told apart. For example 0x0041, left Ctrl and left Shift, gives ctrl, shift and command true and
// alt false. Lock keys such as Caps Lock have bits of their own that are ignored here, so they
// never make two modifier sets differ in InputBatcher.
keybinds::KeyModifiers modifiers_from_sdl(std::uint16_t mod) {
    keybinds::KeyModifiers modifiers;
    modifiers.ctrl = (mod & KMOD_CTRL) != 0;
    modifiers.alt = (mod & KMOD_ALT) != 0;
    modifiers.shift = (mod & KMOD_SHIFT) != 0;
    // Copied from ctrl, so it has to follow the line that sets it.
    modifiers.command = modifiers.ctrl;
    return modifiers;
}

} // namespace editor::ui
