#include "editor/ui/platform/key_from_sdl.h"

#include <SDL2/SDL_keycode.h>

namespace editor::keybinds {
namespace {

struct SdlKey {
    SDL_Keycode code;
    LogicalKey key;
};

constexpr SdlKey kSdlKeys[] = {
    {SDLK_UP, LogicalKey::ArrowUp},
    {SDLK_DOWN, LogicalKey::ArrowDown},
    {SDLK_LEFT, LogicalKey::ArrowLeft},
    {SDLK_RIGHT, LogicalKey::ArrowRight},
    {SDLK_ESCAPE, LogicalKey::Escape},
    {SDLK_TAB, LogicalKey::Tab},
    {SDLK_BACKSPACE, LogicalKey::Backspace},
    {SDLK_RETURN, LogicalKey::Enter},
    {SDLK_RETURN2, LogicalKey::Enter},
    {SDLK_KP_ENTER, LogicalKey::Enter},
    {SDLK_SPACE, LogicalKey::Space},
    {SDLK_INSERT, LogicalKey::Insert},
    {SDLK_DELETE, LogicalKey::Delete},
    {SDLK_HOME, LogicalKey::Home},
    {SDLK_END, LogicalKey::End},
    {SDLK_PAGEUP, LogicalKey::PageUp},
    {SDLK_PAGEDOWN, LogicalKey::PageDown},
    {SDLK_COMMA, LogicalKey::Comma},
    {SDLK_KP_COMMA, LogicalKey::Comma},
    {SDLK_MINUS, LogicalKey::Minus},
    {SDLK_KP_MINUS, LogicalKey::Minus},
    {SDLK_PERIOD, LogicalKey::Period},
    {SDLK_KP_PERIOD, LogicalKey::Period},
    {SDLK_PLUS, LogicalKey::Plus},
    {SDLK_KP_PLUS, LogicalKey::Plus},
    {SDLK_EQUALS, LogicalKey::Equals},
    {SDLK_KP_EQUALS, LogicalKey::Equals},
    {SDLK_LEFTBRACKET, LogicalKey::OpenBracket},
    {SDLK_RIGHTBRACKET, LogicalKey::CloseBracket},
    {SDLK_0, LogicalKey::Num0},
    {SDLK_1, LogicalKey::Num1},
    {SDLK_2, LogicalKey::Num2},
    {SDLK_3, LogicalKey::Num3},
    {SDLK_4, LogicalKey::Num4},
    {SDLK_5, LogicalKey::Num5},
    {SDLK_6, LogicalKey::Num6},
    {SDLK_7, LogicalKey::Num7},
    {SDLK_8, LogicalKey::Num8},
    {SDLK_9, LogicalKey::Num9},
    {SDLK_KP_0, LogicalKey::Num0},
    {SDLK_KP_1, LogicalKey::Num1},
    {SDLK_KP_2, LogicalKey::Num2},
    {SDLK_KP_3, LogicalKey::Num3},
    {SDLK_KP_4, LogicalKey::Num4},
    {SDLK_KP_5, LogicalKey::Num5},
    {SDLK_KP_6, LogicalKey::Num6},
    {SDLK_KP_7, LogicalKey::Num7},
    {SDLK_KP_8, LogicalKey::Num8},
    {SDLK_KP_9, LogicalKey::Num9},
    {SDLK_a, LogicalKey::A},
    {SDLK_b, LogicalKey::B},
    {SDLK_c, LogicalKey::C},
    {SDLK_d, LogicalKey::D},
    {SDLK_e, LogicalKey::E},
    {SDLK_f, LogicalKey::F},
    {SDLK_g, LogicalKey::G},
    {SDLK_h, LogicalKey::H},
    {SDLK_i, LogicalKey::I},
    {SDLK_j, LogicalKey::J},
    {SDLK_k, LogicalKey::K},
    {SDLK_l, LogicalKey::L},
    {SDLK_m, LogicalKey::M},
    {SDLK_n, LogicalKey::N},
    {SDLK_o, LogicalKey::O},
    {SDLK_p, LogicalKey::P},
    {SDLK_q, LogicalKey::Q},
    {SDLK_r, LogicalKey::R},
    {SDLK_s, LogicalKey::S},
    {SDLK_t, LogicalKey::T},
    {SDLK_u, LogicalKey::U},
    {SDLK_v, LogicalKey::V},
    {SDLK_w, LogicalKey::W},
    {SDLK_x, LogicalKey::X},
    {SDLK_y, LogicalKey::Y},
    {SDLK_z, LogicalKey::Z},
    {SDLK_F1, LogicalKey::F1},
    {SDLK_F2, LogicalKey::F2},
    {SDLK_F3, LogicalKey::F3},
    {SDLK_F4, LogicalKey::F4},
    {SDLK_F5, LogicalKey::F5},
    {SDLK_F6, LogicalKey::F6},
    {SDLK_F7, LogicalKey::F7},
    {SDLK_F8, LogicalKey::F8},
    {SDLK_F9, LogicalKey::F9},
    {SDLK_F10, LogicalKey::F10},
    {SDLK_F11, LogicalKey::F11},
    {SDLK_F12, LogicalKey::F12},
    {SDLK_F13, LogicalKey::F13},
    {SDLK_F14, LogicalKey::F14},
    {SDLK_F15, LogicalKey::F15},
    {SDLK_F16, LogicalKey::F16},
    {SDLK_F17, LogicalKey::F17},
    {SDLK_F18, LogicalKey::F18},
    {SDLK_F19, LogicalKey::F19},
    {SDLK_F20, LogicalKey::F20},
    {SDLK_F21, LogicalKey::F21},
    {SDLK_F22, LogicalKey::F22},
    {SDLK_F23, LogicalKey::F23},
    {SDLK_F24, LogicalKey::F24},
    {SDLK_COPY, LogicalKey::Copy},
    {SDLK_CUT, LogicalKey::Cut},
    {SDLK_PASTE, LogicalKey::Paste},
    {SDLK_COLON, LogicalKey::Colon},
    {SDLK_SEMICOLON, LogicalKey::Semicolon},
    {SDLK_QUOTE, LogicalKey::Quote},
    {SDLK_BACKQUOTE, LogicalKey::Backtick},
    {SDLK_BACKSLASH, LogicalKey::Backslash},
    {SDLK_SLASH, LogicalKey::Slash},
    {SDLK_KP_DIVIDE, LogicalKey::Slash},
    {'|', LogicalKey::Pipe},
    {SDLK_QUESTION, LogicalKey::Questionmark},
    {SDLK_EXCLAIM, LogicalKey::Exclamationmark},
    {'{', LogicalKey::OpenCurlyBracket},
    {'}', LogicalKey::CloseCurlyBracket},
    {SDLK_AC_BACK, LogicalKey::BrowserBack},
};

} // namespace

std::optional<LogicalKey> key_from_sdl(std::int32_t keycode) {
    for (const SdlKey& entry : kSdlKeys) {
        if (entry.code == keycode) {
            return entry.key;
        }
    }
    return std::nullopt;
}

KeyModifiers modifiers_from_sdl(std::uint16_t mod) {
    KeyModifiers modifiers;
    modifiers.ctrl = (mod & KMOD_CTRL) != 0;
    modifiers.alt = (mod & KMOD_ALT) != 0;
    modifiers.shift = (mod & KMOD_SHIFT) != 0;
    modifiers.command = modifiers.ctrl;
    return modifiers;
}

} // namespace editor::keybinds
