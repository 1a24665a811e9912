// The active voice's post-pitch layers in the inspector (Pitch mode): one
// framed row per layer in the order the render applies them, with a drag
// handle to reorder, a switch named after the plug-in, its last run time and
// its pitch parameters; and the F0 effect preset menu of the preset row.
#pragma once

#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"
#include "editor/ui/editor/inspector/inspector_args.h"
#include "editor/ui/editor/inspector/inspector_document.h"
#include "editor/ui/editor/inspector/pitch_expression_block.h"
#include "editor/ui/editor/inspector/plugin_attributes.h"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui {

// The drag-and-drop payload of a layer row: its package and its position
// when the row was drawn.
struct LayerLocation {
    std::string package_id;
    std::size_t index = 0;

    friend bool operator==(const LayerLocation&, const LayerLocation&) = default;
};
// The payload's type name in the toolkit.
inline constexpr const char* kLayerLocationPayload = "LayerLocation";

// A voice whose layer list is empty and was never set gets one layer per
// post-pitch package, in row order, enabled as the package's first row
// says; the list is explicit from then on. True when that happened.
bool fill_automatic_layers(InspectorDocument& document, std::span<const PluginAttributeRow> rows);

// Where a layer dropped at row boundary `target` goes: one less when it
// came from above, limited to the last position; none when that is where
// it already is.
std::optional<std::size_t> layer_drop_position(std::size_t dragged_index, std::size_t target,
                                               std::size_t count);

// Shown in Pitch mode: not hidden, and no stages or "f0", "pitch" or
// "post_pitch" among them.
bool visible_pitch_row(const PluginAttributeRow& row);

// A layer's name: the first visible row's non-empty group, else the first
// row's package name when not empty, else the package id.
std::string layer_display_name(std::span<const PluginAttributeRow* const> rows, std::string_view package_id);

// The stack; true when it changed the document.
bool pitch_component_stack(std::span<const PluginAttributeRow> rows, InspectorDocument& document,
                           settings::UiLanguage language, const HookTimings& hook_timings);

// The content of the preset row's menu: load, save as, set as default.
void preset_menu(settings::UiLanguage language, std::optional<PresetAction>& action);

} // namespace editor::ui
