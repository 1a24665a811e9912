// The plug-in parameters of the active voice in the inspector: every
// declared control of the installed packages that belongs to the editor
// mode, grouped by package and group, one widget per control type, bound to
// the voice's stored value (the declared default until the user edits it).
#pragma once

#include "base/json_value.h"
#include "editor/score/score_document.h"
#include "editor/ui/editor/inspector/inspector_document.h"
#include "editor/ui/editor/inspector/plugin_attributes.h"
#include "editor/ui/piano_roll/editor_mode.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui {

// A control whose key begins with "_" is never shown.
bool parameter_row_hidden(const PluginAttributeRow& row);
// Shown in a mode: no stages, or a stage word of the mode ("plan",
// "timing", "language", "language.plan" in Plan and Timing mode; "f0",
// "pitch", "post_pitch" in Pitch mode).
bool parameter_row_visible(const PluginAttributeRow& row, EditorMode mode);
// The control's group when not empty, else the package's name.
std::string_view parameter_group_label(const PluginAttributeRow& row);

// One section of the parameter list.
struct ParameterGroup {
    std::string package_id;
    std::uint32_t group_index = 0;
    std::string label;
    std::vector<const PluginAttributeRow*> rows; // in row order
};
// The visible rows grouped by (package id, group index, label), in that
// order; with `pitch_layers` the post-pitch packages' rows are left to the
// pitch-layer stack.
std::vector<ParameterGroup> parameter_groups(std::span<const PluginAttributeRow> rows, EditorMode mode,
                                             bool pitch_layers);

// A number as an integer control stores it: rounded half away from zero,
// saturating at the 64-bit extremes, not-a-number as 0.
base::JsonValue integer_parameter_value(double value);
// A number control's value: the number when finite, else null.
base::JsonValue number_parameter_value(double value);
// A stored value as the drag field shows it: any JSON number, else 0.
double shown_parameter_number(const base::JsonValue& value);

// The key of the boolean control bound to the application's phone-split
// switch.
inline constexpr std::string_view kShowPhoneSplitsKey = "showPhoneSplits";

// One widget for `row`, bound to the voice of `channel`; true when it wrote
// a value. `show_phone_splits`, when given, is the switch the
// "showPhoneSplits" check box shows and sets.
bool draw_plugin_parameter(InspectorDocument& document, score::MidiChannel channel,
                           const PluginAttributeRow& row, bool* show_phone_splits);

// The groups of the mode as collapsible sections (open at first); true when
// any widget wrote a value.
bool flat_plugin_groups(InspectorDocument& document, std::span<const PluginAttributeRow> rows,
                        EditorMode mode, bool* show_phone_splits, bool pitch_layers);

} // namespace editor::ui
