// The 49 commands that can be bound to a key chord. Their order is fixed: it
// is the order of the key map, of its entries in the settings file and of the
// frame's questions "was this chord pressed?".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace editor::keybinds {

enum class KeyAction : std::uint8_t {
    New,
    Open,
    Save,
    SaveAs,
    ImportScore,
    ExportLabels,
    ExportStems,
    Bake,
    Quit,
    Undo,
    Redo,
    SelectAll,
    ClearSelection,
    Copy,
    Paste,
    Delete,
    SlurSelection,
    PlayPause,
    SeekStart,
    SeekEnd,
    ModePlan,
    ModeTiming,
    ModePitch,
    ToolPointer,
    ToolPencil,
    ToolEraser,
    ToolSplit,
    ToolSlur,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    ToggleAllVoices,
    ToggleWarnings,
    ToggleVoiceMixer,
    Settings,
    Casts,
    DebugToggle,
    Voice1,
    Voice2,
    Voice3,
    Voice4,
    Voice5,
    Voice6,
    Voice7,
    Voice8,
    Voice9,
    Voice10,
    VoicePrev,
    VoiceNext,
};

inline constexpr std::size_t kKeyActionCount = 49;

// Every action in order.
extern const std::array<KeyAction, kKeyActionCount> kAllKeyActions;

// The action's position in the order (0 for "new" ... 48 for "voice_next").
constexpr std::size_t index_of(KeyAction action) {
    return static_cast<std::size_t>(action);
}

// The name of the action in the settings file: "new", "save_as", "voice10".
std::string_view identifier(KeyAction action);
// The action of an identifier, spelled exactly; nothing for any other text.
std::optional<KeyAction> key_action_from_identifier(std::string_view text);

} // namespace editor::keybinds
