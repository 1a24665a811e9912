/*
 * Draws the plug-in controls of the active voice and stores what the user changes.
 * flat_plugin_groups asks parameter_groups for the filtered, sorted sections and calls
 * draw_plugin_parameter for each row of an open one. That function shows the stored value or the
 * default, lets one widget edit a local copy and writes to the document when the widget reports a
 * change. The groups hold pointers into the caller's rows, so the row span must stay alive and
 * unmoved while they are used.
 */
#include "editor/ui/editor/inspector/plugin_parameter_rows.h"

#include "base/numeric.h"
#include "editor/ui/editor/inspector/string_field.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <tuple>

namespace editor::ui {

namespace {

using plugin_protocol::PluginControlType;

// Stages are compared as whole words, so "language.plan" needs its own entry; "language" does not
// cover it.
constexpr std::array<std::string_view, 4> kPlanStageWords = {"plan", "timing", "language", "language.plan"};
constexpr std::array<std::string_view, 3> kPitchStageWords = {"f0", "pitch", "post_pitch"};

// The current value of a control for the voice: the stored one, else the
// declared default.
const base::JsonValue& current_parameter(const score::VocalCast& voice, const PluginAttributeRow& row) {
    // The result refers into the voice or the row, not to a copy, so it must not be used after the
    // document is written.
    const base::JsonValue* stored = voice.plugin_parameter(row.package_id, row.control.key);
    return stored != nullptr ? *stored : row.control.default_value;
}

// The drag field of an integer or a number control; the new value when the
// user changed it.
std::optional<double> parameter_drag(const PluginAttributeRow& row, double shown) {
    const auto& control = row.control;
    const bool integer = control.control_type == PluginControlType::Integer;
    const float speed = static_cast<float>(control.step.value_or(integer ? 1.0 : 0.01));
    // Limits apply only when both are declared; a control with just a minimum drags freely,
    // because the field then gets null for both.
    const bool bounded = control.min.has_value() && control.max.has_value();
    const double low = bounded ? *control.min : 0.0;
    const double high = bounded ? *control.max : 0.0;
    ImGui::AlignTextToFramePadding();
    foundation::bounded_label(control.label);
    ImGui::SameLine();
    double value = shown;
    // The floor of 40 keeps the field usable in a narrow panel; ImGui would read a zero or
    // negative width as a different kind of request.
    ImGui::SetNextItemWidth(std::max(remaining_width(), 40.0f));
    const bool changed =
        ImGui::DragScalar("##value", ImGuiDataType_Double, &value, speed, bounded ? &low : nullptr,
                          bounded ? &high : nullptr, integer ? "%.0f" : "%.3f");
    if (!changed) {
        return std::nullopt;
    }
    return value;
}

} // namespace

bool parameter_row_hidden(const PluginAttributeRow& row) {
    return row.control.key.starts_with('_');
}

bool parameter_row_visible(const PluginAttributeRow& row, EditorMode mode) {
    const auto& stages = row.control.stages;
    if (stages.empty()) {
        return true;
    }
    // Plan and Timing share one word list; Pitch has its own.
    const std::span<const std::string_view> words = mode == EditorMode::Pitch
                                                        ? std::span<const std::string_view>(kPitchStageWords)
                                                        : std::span<const std::string_view>(kPlanStageWords);
    return std::any_of(stages.begin(), stages.end(), [&](const std::string& stage) {
        return std::find(words.begin(), words.end(), stage) != words.end();
    });
}

// The view points into `row`; a caller that keeps the label longer must copy it, as
// parameter_groups does.
std::string_view parameter_group_label(const PluginAttributeRow& row) {
    if (row.control.group && !row.control.group->empty()) {
        return *row.control.group;
    }
    return row.package_name;
}

std::vector<ParameterGroup> parameter_groups(std::span<const PluginAttributeRow> rows, EditorMode mode,
                                             bool pitch_layers) {
    std::vector<ParameterGroup> groups;
    for (const PluginAttributeRow& row : rows) {
        // Hidden rows are dropped in both modes. With `pitch_layers` a post-pitch row is left out
        // even if its stage fits the mode, since the layer stack draws it.
        if (parameter_row_hidden(row) || (pitch_layers && row.post_pitch) ||
            !parameter_row_visible(row, mode)) {
            continue;
        }
        const std::string_view label = parameter_group_label(row);
        auto found = std::find_if(groups.begin(), groups.end(), [&](const ParameterGroup& group) {
            // All three parts must match: rows labelled "Tone" with index 0 and "Tone" with index
            // 1 in one package make two sections.
            return group.package_id == row.package_id && group.group_index == row.control.group_index &&
                   group.label == label;
        });
        if (found == groups.end()) {
            groups.push_back({row.package_id, row.control.group_index, std::string(label), {}});
            // push_back may move the vector's storage, so the iterator is taken again from the
            // end.
            found = std::prev(groups.end());
        }
        found->rows.push_back(&row);
    }
    // The index outranks the label: within one package "Vibrato" with index 0 stands above
    // "Attack" with index 1. Rows inside a group are not touched and keep their order.
    std::stable_sort(groups.begin(), groups.end(), [](const ParameterGroup& a, const ParameterGroup& b) {
        return std::tie(a.package_id, a.group_index, a.label) <
               std::tie(b.package_id, b.group_index, b.label);
    });
    return groups;
}

base::JsonValue integer_parameter_value(double value) {
    // Rounding comes before the cast, which would otherwise cut off the fraction: 2.5 becomes 3
    // and -2.5 becomes -3.
    return base::JsonValue{nlohmann::json(base::saturating_cast<std::int64_t>(std::round(value)))};
}

base::JsonValue number_parameter_value(double value) {
    if (!std::isfinite(value)) {
        // JSON has no infinity or not-a-number. The null stored instead is shown as 0 by
        // shown_parameter_number.
        return base::JsonValue{nlohmann::json(nullptr)};
    }
    return base::JsonValue{nlohmann::json(value)};
}

double shown_parameter_number(const base::JsonValue& value) {
    // Integers and fractions both pass this test; null, text and booleans fall through to 0.
    if (value.value.is_number()) {
        return value.value.get<double>();
    }
    return 0.0;
}

bool draw_plugin_parameter(InspectorDocument& document, score::MidiChannel channel,
                           const PluginAttributeRow& row, bool* show_phone_splits) {
    const score::VocalCast& voice = document.read().cast_for_reading(channel.value);
    const base::JsonValue& current = current_parameter(voice, row);
    const auto& control = row.control;
    // Needs the type, the key and a given switch together. Without a switch the check box works on
    // the voice's stored value like any other boolean.
    const bool bound = control.control_type == PluginControlType::Boolean &&
                       control.key == kShowPhoneSplitsKey && show_phone_splits != nullptr;
    std::optional<base::JsonValue> next;
    // The package id and key go on the ImGui id stack because fixed ids such as "##value" and
    // "##text" recur from row to row and would clash.
    ImGui::PushID(row.package_id.c_str());
    ImGui::PushID(control.key.c_str());
    switch (control.control_type) {
    case PluginControlType::Boolean: {
        // A bound box shows the application's switch, not the stored value. A click sets both, so
        // the voice's parameters also record the choice.
        bool checked = bound ? *show_phone_splits : (current.value.is_boolean() && current.value.get<bool>());
        if (ImGui::Checkbox(foundation::bounded_string(control.label).c_str(), &checked)) {
            next = base::JsonValue{nlohmann::json(checked)};
            if (bound) {
                *show_phone_splits = checked;
            }
        }
        break;
    }
    case PluginControlType::Integer:
        if (const auto value = parameter_drag(row, shown_parameter_number(current))) {
            next = integer_parameter_value(*value);
        }
        break;
    case PluginControlType::Number:
        if (const auto value = parameter_drag(row, shown_parameter_number(current))) {
            next = number_parameter_value(*value);
        }
        break;
    case PluginControlType::String: {
        // A stored value of another type is shown as empty text; it is not replaced until the user
        // edits the field.
        std::string text = current.value.is_string() ? current.value.get<std::string>() : std::string();
        ImGui::AlignTextToFramePadding();
        foundation::bounded_label(control.label);
        ImGui::SameLine();
        if (string_field("##text", std::string(), text, std::max(remaining_width(), 40.0f))) {
            next = base::JsonValue{nlohmann::json(text)};
        }
        break;
    }
    case PluginControlType::Choice: {
        const std::string text = current.value.is_string() ? current.value.get<std::string>() : std::string();
        // A stored value that matches no choice is shown as it is, so a voice set to an option the
        // package no longer offers still tells what it holds.
        std::string shown = text;
        for (const auto& choice : control.choices) {
            if (choice.value == text) {
                shown = choice.label;
                break;
            }
        }
        ImGui::AlignTextToFramePadding();
        foundation::bounded_label(control.label);
        ImGui::SameLine();
        ImGui::PushID("plugin_param");
        const std::string salt = fmt::format("##{}:{}", row.package_id, control.key);
        ImGui::SetNextItemWidth(std::max(remaining_width(), 40.0f));
        if (ImGui::BeginCombo(salt.c_str(), foundation::bounded_string(shown).c_str())) {
            for (std::size_t i = 0; i < control.choices.size(); ++i) {
                const auto& choice = control.choices[i];
                // The position serves as id, so two choices with the same label stay separate
                // entries.
                ImGui::PushID(static_cast<int>(i));
                if (ImGui::Selectable(foundation::bounded_string(choice.label).c_str(),
                                      choice.value == text) &&
                    choice.value != text) {
                    next = base::JsonValue{nlohmann::json(choice.value)};
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
        break;
    }
    }
    if (control.help) {
        hover_text(*control.help);
    }
    ImGui::PopID();
    ImGui::PopID();
    // Returning here keeps a frame without edits from asking for write access to the document.
    if (!next) {
        return false;
    }
    // `voice` and `current` were obtained before this write, so nothing below may read them.
    document.write().cast_mut(channel).plugin_parameters[row.package_id][control.key] = std::move(*next);
    return true;
}

bool flat_plugin_groups(InspectorDocument& document, std::span<const PluginAttributeRow> rows,
                        EditorMode mode, bool* show_phone_splits, bool pitch_layers) {
    // Copied once before any widget runs, so all rows of this pass edit the same voice.
    const score::MidiChannel channel = document.read().active_channel;
    const std::vector<ParameterGroup> groups = parameter_groups(rows, mode, pitch_layers);
    bool changed = false;
    for (const ParameterGroup& group : groups) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        ImGui::PushID("insp_group");
        ImGui::PushID(group.package_id.c_str());
        ImGui::PushID(static_cast<int>(group.group_index));
        if (ImGui::CollapsingHeader(foundation::bounded_string(group.label, "###group").c_str(),
                                    ImGuiTreeNodeFlags_DefaultOpen)) {
            for (const PluginAttributeRow* row : group.rows) {
                // The |= always makes the call; a short-circuiting || would stop drawing the
                // remaining rows after the first change.
                changed |= draw_plugin_parameter(document, channel, *row, show_phone_splits);
            }
        }
        ImGui::PopID();
        ImGui::PopID();
        ImGui::PopID();
    }
    return changed;
}

} // namespace editor::ui
