/*
 * Converts between keys and their names. key_name gives one preferred name per key, while
 * key_from_name accepts further spellings, so several texts may lead to one key: `Return` and
 * `Enter`, or `5` and `Num5`. Digits, letters and function keys are computed from runs of
 * consecutive enum values; punctuation characters go through switches, and other names through a
 * table that both directions scan. Matching is case-sensitive except for single letters.
 */
#include "editor/keybinds/logical_key.h"

#include <array>
#include <cstddef>

namespace editor::keybinds {
namespace {

// Longer text is refused before any comparison, so a longer name added to the table would not be
// found unless this grows with it.
constexpr std::size_t kLongestName = 12; // "CloseBracket"

// The keys F1 to F35 follow each other in LogicalKey, as do Num0 to Num9 and
// A to Z.
constexpr LogicalKey offset(LogicalKey first, int by) {
    return static_cast<LogicalKey>(static_cast<int>(first) + by);
}

// Entry i is the name of F(i + 1), since key_name indexes by the distance from F1.
constexpr std::array<std::string_view, 35> kFunctionNames = {
    "F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",  "F9",  "F10", "F11", "F12",
    "F13", "F14", "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24",
    "F25", "F26", "F27", "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35",
};

struct NamedKey {
    std::string_view name;
    LogicalKey key;
};

// Names of two or more bytes other than F1 to F35, with the further
// spellings that key_from_name also accepts.
constexpr NamedKey kLongNames[] = {
    {"Up", LogicalKey::ArrowUp},
    {"Down", LogicalKey::ArrowDown},
    {"Left", LogicalKey::ArrowLeft},
    {"Right", LogicalKey::ArrowRight},
    {"Esc", LogicalKey::Escape},
    {"Tab", LogicalKey::Tab},
    {"Backspace", LogicalKey::Backspace},
    {"Enter", LogicalKey::Enter},
    {"Space", LogicalKey::Space},
    {"Insert", LogicalKey::Insert},
    {"Delete", LogicalKey::Delete},
    {"Home", LogicalKey::Home},
    {"End", LogicalKey::End},
    {"PageUp", LogicalKey::PageUp},
    {"PageDown", LogicalKey::PageDown},
    {"ArrowUp", LogicalKey::ArrowUp},
    {"ArrowDown", LogicalKey::ArrowDown},
    {"ArrowLeft", LogicalKey::ArrowLeft},
    {"ArrowRight", LogicalKey::ArrowRight},
    {"Escape", LogicalKey::Escape},
    {"Return", LogicalKey::Enter},
    {"Del", LogicalKey::Delete},
    {"Comma", LogicalKey::Comma},
    {"Minus", LogicalKey::Minus},
    {"Period", LogicalKey::Period},
    {"Plus", LogicalKey::Plus},
    {"Equals", LogicalKey::Equals},
    {"OpenBracket", LogicalKey::OpenBracket},
    {"CloseBracket", LogicalKey::CloseBracket},
};

std::optional<LogicalKey> key_from_character(char c) {
    switch (c) {
    case '+':
        return LogicalKey::Plus;
    case ',':
        return LogicalKey::Comma;
    case '-':
        return LogicalKey::Minus;
    case '.':
        return LogicalKey::Period;
    case '=':
        return LogicalKey::Equals;
    case '[':
        return LogicalKey::OpenBracket;
    case ']':
        return LogicalKey::CloseBracket;
    default:
        break;
    }
    if (c >= '0' && c <= '9') {
        return offset(LogicalKey::Num0, c - '0');
    }
    if (c >= 'A' && c <= 'Z') {
        return offset(LogicalKey::A, c - 'A');
    }
    // Lower case leads to the same key as upper case, so a key read from `s` is named `S` by
    // key_name.
    if (c >= 'a' && c <= 'z') {
        return offset(LogicalKey::A, c - 'a');
    }
    return std::nullopt;
}

// "F1" to "F35", without leading zeros.
std::optional<LogicalKey> function_key(std::string_view text) {
    // The length is tested first, so text[1] exists. Requiring 1 to 9 there rules out `F0` and
    // `F05`.
    if (text.size() < 2 || text.size() > 3 || text[0] != 'F' || text[1] < '1' || text[1] > '9') {
        return std::nullopt;
    }
    int number = text[1] - '0';
    if (text.size() == 3) {
        if (text[2] < '0' || text[2] > '9') {
            return std::nullopt;
        }
        number = number * 10 + (text[2] - '0');
    }
    // `F35` gives 3 * 10 + 5 = 35 and so the offset 34 from F1; `F36` to `F99` end here.
    if (number > 35) {
        return std::nullopt;
    }
    return offset(LogicalKey::F1, number - 1);
}

} // namespace

std::string_view key_name(LogicalKey key) {
    const int k = static_cast<int>(key);
    if (key >= LogicalKey::Num0 && key <= LogicalKey::Num9) {
        static constexpr std::string_view kDigits = "0123456789";
        return kDigits.substr(static_cast<std::size_t>(k - static_cast<int>(LogicalKey::Num0)), 1);
    }
    if (key >= LogicalKey::A && key <= LogicalKey::Z) {
        static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        return kLetters.substr(static_cast<std::size_t>(k - static_cast<int>(LogicalKey::A)), 1);
    }
    if (key >= LogicalKey::F1 && key <= LogicalKey::F35) {
        return kFunctionNames[static_cast<std::size_t>(k - static_cast<int>(LogicalKey::F1))];
    }
    // Must come before the table scan, which would find the long spelling: `Comma` instead of `,`.
    switch (key) {
    case LogicalKey::Comma:
        return ",";
    case LogicalKey::Minus:
        return "-";
    case LogicalKey::Period:
        return ".";
    case LogicalKey::Plus:
        return "+";
    case LogicalKey::Equals:
        return "=";
    case LogicalKey::OpenBracket:
        return "[";
    case LogicalKey::CloseBracket:
        return "]";
    default:
        break;
    }
    // The first entry of a key in kLongNames is its name.
    for (const NamedKey& named : kLongNames) {
        // Escape is listed twice; the scan stops at `Esc`, which stands before `Escape`.
        if (named.key == key) {
            return named.name;
        }
    }
    // A key without an entry gets an empty view, which key_from_name refuses.
    return {};
}

std::optional<LogicalKey> key_from_name(std::string_view text) {
    if (text.empty() || text.size() > kLongestName) {
        return std::nullopt;
    }
    if (text.size() == 1) {
        return key_from_character(text[0]);
    }
    if (text[0] == 'F') {
        // A text such as `F36` falls through and finds no match further down either.
        if (auto key = function_key(text)) {
            return key;
        }
    }
    // A further spelling of the digits: `Num5` gives Num0 + 5, whose name from key_name is `5`.
    if (text.size() == 4 && text.starts_with("Num") && text[3] >= '0' && text[3] <= '9') {
        return offset(LogicalKey::Num0, text[3] - '0');
    }
    for (const NamedKey& named : kLongNames) {
        if (named.name == text) {
            return named.key;
        }
    }
    return std::nullopt;
}

} // namespace editor::keybinds
