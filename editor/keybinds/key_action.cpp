/*
 * Translates between key actions and their names in the settings file through one table in the
 * enum's order, so an action's value is also its row. One direction indexes the table and the
 * other scans it, so both share one spelling. A list of the actions, built by casting the
 * positions 0 to 48, serves code that walks them in order.
 */
#include "editor/keybinds/key_action.h"

namespace editor::keybinds {
namespace {

// Must stay in the order of KeyAction: a swapped pair would still compile and exchange the names
// of two commands.
constexpr std::array<std::string_view, kKeyActionCount> kIdentifiers = {
    "new",
    "open",
    "save",
    "save_as",
    "import_score",
    "export_labels",
    "export_stems",
    "bake",
    "quit",
    "undo",
    "redo",
    "select_all",
    "clear_selection",
    "copy",
    "paste",
    "delete",
    "slur_selection",
    "play_pause",
    "seek_start",
    "seek_end",
    "mode_plan",
    "mode_timing",
    "mode_pitch",
    "tool_pointer",
    "tool_pencil",
    "tool_eraser",
    "tool_split",
    "tool_slur",
    "zoom_in",
    "zoom_out",
    "zoom_reset",
    "toggle_all_voices",
    "toggle_warnings",
    "toggle_voice_mixer",
    "settings",
    "casts",
    "debug_toggle",
    "voice1",
    "voice2",
    "voice3",
    "voice4",
    "voice5",
    "voice6",
    "voice7",
    "voice8",
    "voice9",
    "voice10",
    "voice_prev",
    "voice_next",
};

constexpr std::array<KeyAction, kKeyActionCount> all_actions() {
    std::array<KeyAction, kKeyActionCount> all{};
    for (std::size_t i = 0; i < kKeyActionCount; ++i) {
        all[i] = static_cast<KeyAction>(i);
    }
    return all;
}

} // namespace

const std::array<KeyAction, kKeyActionCount> kAllKeyActions = all_actions();

std::string_view identifier(KeyAction action) {
    return kIdentifiers[index_of(action)];
}

std::optional<KeyAction> key_action_from_identifier(std::string_view text) {
    for (std::size_t i = 0; i < kKeyActionCount; ++i) {
        if (kIdentifiers[i] == text) {
            return static_cast<KeyAction>(i);
        }
    }
    return std::nullopt;
}

} // namespace editor::keybinds
