// What the application hands the inspector each frame and what it gets back.
#pragma once

#include "editor/phoneme/apply_scope.h"
#include "editor/phoneme/phone_timing.h"
#include "editor/score/note_id.h"
#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"
#include "editor/ui/editor/inspector/inspector_document.h"
#include "editor/ui/editor/inspector/pitch_expression_block.h"
#include "editor/ui/editor/inspector/plugin_attributes.h"
#include "editor/ui/inspector/inspector_state.h"
#include "editor/ui/piano_roll/editor_mode.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>

namespace editor::ui {

// The F0 effect preset menu's entries.
enum class PresetAction : std::uint8_t { Load, SaveAs, SetDefault };

// Borrowed for one frame.
struct InspectorArgs {
    std::span<const PluginAttributeRow> attribute_rows;
    std::span<const phoneme::PhoneEvent> phone_events; // of the latest timing preview
    bool* plugin_flag = nullptr;                       // the application's phone-split switch
    InspectorDocument& document;                       // written only where a block edits
    std::set<score::NoteId>& selection;
    InspectorState& state;
    phoneme::ApplyOptions apply_scope; // the plan apply options of the piano roll
    const HookTimings& hook_timings;
    EditorMode mode = EditorMode::Plan;
    settings::UiLanguage language = settings::UiLanguage::English;
};

struct InspectorOutput {
    bool changed = false; // some block edited the document
    std::optional<PresetAction> preset_action;
};

} // namespace editor::ui
