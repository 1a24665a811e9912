// The logical keys the editor tells apart, and the names under which the
// bindable ones are written in key chords ("Up", "Esc", "F13", "A").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace editor::keybinds {

enum class LogicalKey : std::uint8_t {
    // Keys with a name: these can be bound.
    ArrowDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    Escape,
    Tab,
    Backspace,
    Enter,
    Space,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    Comma,
    Minus,
    Period,
    Plus,
    Equals,
    OpenBracket,
    CloseBracket,
    Num0,
    Num1,
    Num2,
    Num3,
    Num4,
    Num5,
    Num6,
    Num7,
    Num8,
    Num9,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    F21,
    F22,
    F23,
    F24,
    F25,
    F26,
    F27,
    F28,
    F29,
    F30,
    F31,
    F32,
    F33,
    F34,
    F35,
    // Keys without a name: seen in events, never bound.
    Copy,
    Cut,
    Paste,
    Colon,
    Semicolon,
    Quote,
    Backtick,
    Backslash,
    Slash,
    Pipe,
    Questionmark,
    Exclamationmark,
    OpenCurlyBracket,
    CloseCurlyBracket,
    BrowserBack,
};

// The name of a key ("Up", "Esc", "Enter", ",", "5", "A", "F13"), or the
// empty text for a key that has no name.
std::string_view key_name(LogicalKey key);

// The key a chord's text names: the names of key_name and their further
// spellings ("ArrowUp", "Escape", "Return", "Del", "Comma", "Num5", a lower-case
// letter). Everything else, including texts longer than 12 bytes and other
// cases ("esc", "f1", "SPACE"), names no key.
std::optional<LogicalKey> key_from_name(std::string_view text);

} // namespace editor::keybinds
