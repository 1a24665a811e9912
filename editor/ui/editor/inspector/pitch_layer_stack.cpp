/*
 * Draws the active channel's post-pitch plugin layers as a stack of frames that can be switched,
 * adjusted and dragged into a new order. pitch_component_stack first lets fill_automatic_layers
 * create a missing list, then matches each layer with the attribute rows of its package and draws
 * it. Switches and parameters are written to the document while the stack is drawn, whereas a drop
 * is remembered and carried out after the loop. A dragged row travels as an ImGui payload that
 * holds its index and package id.
 */
#include "editor/ui/editor/inspector/pitch_layer_stack.h"

#include "editor/i18n/ui_message.h"
#include "editor/ui/editor/inspector/plugin_parameter_rows.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace editor::ui {

namespace {

constexpr Rgba8 kLayerMutedColour{100, 116, 139};

// A drop found while drawing. `target` is a gap between layers, not a layer: 0 lies before the
// first, and the layer count lies after the last.
struct PendingDrop {
    LayerLocation dragged;
    std::size_t target = 0;
};

// The payload's bytes: the index (8 bytes) and the package id.
std::vector<char> encode_layer_location(const LayerLocation& location) {
    // The id carries no terminator, as its length follows from the payload's size: the id "abc"
    // gives 8 + 3 = 11 bytes.
    std::vector<char> bytes(sizeof(std::uint64_t) + location.package_id.size());
    const std::uint64_t index = location.index;
    std::memcpy(bytes.data(), &index, sizeof index);
    std::memcpy(bytes.data() + sizeof index, location.package_id.data(), location.package_id.size());
    return bytes;
}

std::optional<LayerLocation> decode_layer_location(const ImGuiPayload* payload) {
    // Refuses a missing payload, one of another type, and one too short to hold the index. The
    // last test also keeps the subtraction below from wrapping around.
    if (payload == nullptr || !payload->IsDataType(kLayerLocationPayload) ||
        payload->DataSize < static_cast<int>(sizeof(std::uint64_t))) {
        return std::nullopt;
    }
    std::uint64_t index = 0;
    std::memcpy(&index, payload->Data, sizeof index);
    // Everything after the index is the id, so a payload of 11 bytes gives an id of 3. The string
    // is a copy and outlives the payload.
    const char* id = static_cast<const char*>(payload->Data) + sizeof index;
    return LayerLocation{std::string(id, static_cast<std::size_t>(payload->DataSize) - sizeof index),
                         static_cast<std::size_t>(index)};
}

// The drag handle: a drag source carrying the row's location, painted at
// the pointer while it is dragged.
void layer_drag_handle(const LayerLocation& location, bool dimmed, settings::UiLanguage language) {
    const std::string glyph = PhIcon::DotsSixVertical.text();
    ImFont* font = installed_fonts().font(FontFamily::Phosphor, 16.0f);
    // Without the icon font the handle keeps a size of 16 by 16, so it can still be dragged
    // although no glyph is painted.
    const ImVec2 size =
        font != nullptr ? font->CalcTextSizeA(16.0f, FLT_MAX, 0.0f, glyph.c_str()) : ImVec2(16, 16);
    const ImU32 colour = ImGui::GetColorU32(dimmed ? ImGuiCol_TextDisabled : ImGuiCol_Text);
    // At least as high as a framed widget, so the handle lines up with the checkbox beside it. The
    // glyph is then centred in it: 16 in a height of 24 starts 4 down.
    ImGui::InvisibleButton("##drag_handle", ImVec2(size.x, std::max(size.y, ImGui::GetFrameHeight())));
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 at(min.x, min.y + (max.y - min.y - size.y) * 0.5f);
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        const std::vector<char> bytes = encode_layer_location(location);
        // ImGui keeps its own copy of the bytes, so the local vector may go away.
        ImGui::SetDragDropPayload(kLayerLocationPayload, bytes.data(), bytes.size());
        const ImVec2 mouse = ImGui::GetIO().MousePos;
        if (font != nullptr) {
            // The foreground list isn't clipped to the panel, so the glyph follows the pointer
            // anywhere. It stands in for ImGui's own preview, which the flag above turns off.
            ImGui::GetForegroundDrawList()->AddText(
                font, 16.0f, ImVec2(mouse.x - size.x * 0.5f, mouse.y - size.y * 0.5f), colour, glyph.c_str());
        }
        ImGui::EndDragDropSource();
    } else {
        if (font != nullptr) {
            ImGui::GetWindowDrawList()->AddText(font, 16.0f, at, colour, glyph.c_str());
        }
        if (ImGui::IsItemHovered()) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        hover_text(foundation::tr_id(language, "inspector-drag-reorder"));
    }
}

// The layer's parameters, grouped by (group index, label).
bool layer_parameters(InspectorDocument& document, std::span<const PluginAttributeRow* const> rows,
                      const std::string& package_id) {
    // The map's order is the drawing order: by group index first, then by label.
    std::map<std::tuple<std::uint32_t, std::string>, std::vector<const PluginAttributeRow*>> groups;
    for (const PluginAttributeRow* row : rows) {
        if (visible_pitch_row(*row)) {
            groups[{row->control.group_index, std::string(parameter_group_label(*row))}].push_back(row);
        }
    }
    bool changed = false;
    const score::MidiChannel channel = document.read().active_channel;
    for (const auto& [key, members] : groups) {
        bool open = true;
        // A single group needs no header and is always open.
        if (groups.size() > 1) {
            ImGui::PushID("insp_pitch_g");
            ImGui::PushID(package_id.c_str());
            ImGui::PushID(static_cast<int>(std::get<0>(key)));
            // After "###" only the suffix counts for the id, so the header's open state doesn't
            // depend on its label. The ids pushed above tell packages and group indices apart.
            open = ImGui::CollapsingHeader(foundation::bounded_string(std::get<1>(key), "###group").c_str(),
                                           ImGuiTreeNodeFlags_DefaultOpen);
            ImGui::PopID();
            ImGui::PopID();
            ImGui::PopID();
        }
        if (open) {
            for (const PluginAttributeRow* row : members) {
                changed |= draw_plugin_parameter(document, channel, *row, nullptr);
            }
        }
    }
    return changed;
}

} // namespace

// Gives a voice without a layer list one layer for each post-pitch package. A list marked explicit
// is left alone even when empty. The tests use read() alone, so the document is asked for writing
// only when there is a layer to add.
bool fill_automatic_layers(InspectorDocument& document, std::span<const PluginAttributeRow> rows) {
    const score::VocalCast& voice = document.read().cast_for_reading(document.read().active_channel.value);
    if (voice.plugin_layers_explicit || !voice.plugin_layers.empty() ||
        std::none_of(rows.begin(), rows.end(),
                     [](const PluginAttributeRow& row) { return row.post_pitch; })) {
        return false;
    }
    score::ScoreDocument& written = document.write();
    score::VocalCast& editable = written.cast_mut(written.active_channel);
    std::set<std::string_view> seen;
    bool changed = false;
    for (const PluginAttributeRow& row : rows) {
        // post_pitch is tested first, so a row of another kind doesn't use up its package's place
        // in `seen`. Layers follow the order in which packages first appear, and the first
        // post-pitch row of a package supplies the flag.
        if (row.post_pitch && seen.insert(row.package_id).second) {
            editable.ensure_plugin_layer(row.package_id, row.package_flag);
            changed = true;
        }
    }
    return changed;
}

// Turns a gap into the index the layer has after the move, or nothing when it would stay put.
std::optional<std::size_t> layer_drop_position(std::size_t dragged_index, std::size_t target,
                                               std::size_t count) {
    if (count == 0) {
        return std::nullopt;
    }
    // Taking the layer out shifts every later gap down by one. Of four layers, dragging 1 to gap 3
    // gives 2, and dragging 3 to gap 1 gives 1. Dragging 1 to gap 2 gives 1 again, so nothing
    // moves.
    std::size_t t = target;
    if (dragged_index < t) {
        --t;
    }
    // Keeps the result a valid index even for a stale dragged index: with three layers, index 9
    // dropped at gap 3 gives 2. The early return for no layers keeps count - 1 from wrapping.
    t = std::min(t, count - 1);
    if (t == dragged_index) {
        return std::nullopt;
    }
    return t;
}

bool visible_pitch_row(const PluginAttributeRow& row) {
    return !parameter_row_hidden(row) && parameter_row_visible(row, EditorMode::Pitch);
}

// Prefers the first non-empty group name among the visible rows, then the package name of the
// first row, and last the id. An unavailable package has no rows and so shows its id.
std::string layer_display_name(std::span<const PluginAttributeRow* const> rows, std::string_view package_id) {
    for (const PluginAttributeRow* row : rows) {
        if (visible_pitch_row(*row) && row->control.group && !row->control.group->empty()) {
            return *row->control.group;
        }
    }
    if (!rows.empty() && !rows.front()->package_name.empty()) {
        return rows.front()->package_name;
    }
    return std::string(package_id);
}

bool pitch_component_stack(std::span<const PluginAttributeRow> rows, InspectorDocument& document,
                           settings::UiLanguage language, const HookTimings& hook_timings) {
    // Comes before the layers are read, so a list filled now is drawn in this same frame.
    bool changed = fill_automatic_layers(document, rows);
    std::map<std::string_view, std::vector<const PluginAttributeRow*>> layer_rows;
    for (const PluginAttributeRow& row : rows) {
        if (row.post_pitch) {
            layer_rows[row.package_id].push_back(&row);
        }
    }
    // A copy on purpose: switches and parameter edits inside the loop may write to the document,
    // and the loop must not depend on a list that can change or move under it.
    const std::vector<project_store::PluginLayer> layers =
        document.read().cast_for_reading(document.read().active_channel.value).plugin_layers;
    if (layers.empty()) {
        return changed;
    }
    const float stack_width = ImGui::GetContentRegionAvail().x;
    const ImU32 line_colour = ImGui::GetColorU32(ImGuiCol_SeparatorActive);
    std::optional<PendingDrop> drop;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        const project_store::PluginLayer& layer = layers[i];
        const auto found = layer_rows.find(layer.package_id);
        const std::span<const PluginAttributeRow* const> members =
            found != layer_rows.end() ? std::span<const PluginAttributeRow* const>(found->second)
                                      : std::span<const PluginAttributeRow* const>();
        // A layer may name a package that has no post-pitch rows now. It stays in the stack and
        // can still be dragged, but its switch is disabled.
        const bool available = !members.empty();
        const bool dimmed = !layer.enabled;
        const std::string name = layer_display_name(members, layer.package_id);

        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        ImGui::PushID("insp_pitch_layer");
        ImGui::PushID(layer.package_id.c_str());
        PanelFrameStyle frame;
        frame.min_width = std::max(ImGui::GetContentRegionAvail().x, stack_width - 8.0f);
        begin_panel_frame(frame);

        // Header: handle, switch, hook time.
        layer_drag_handle(LayerLocation{layer.package_id, i}, dimmed, language);
        ImGui::SameLine();
        bool enabled = layer.enabled;
        ImGui::BeginDisabled(!available);
        // `dimmed` comes from the copied layer and doesn't change on a click, so the colour pushed
        // here is popped below even when the checkbox flips in between.
        if (dimmed) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
        }
        const bool toggled = ImGui::Checkbox(foundation::bounded_string(name, "##enabled").c_str(), &enabled);
        if (dimmed) {
            ImGui::PopStyleColor();
        }
        ImGui::EndDisabled();
        if (!available) {
            // ImGui reports no hover for a disabled item unless this flag asks for it.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
                ImGui::SetTooltip("%s",
                                  foundation::tr_id(language, "inspector-plugin-unavailable-hint").c_str());
            }
            ImGui::SameLine();
            coloured_label(foundation::tr_id(language, "inspector-unavailable"), kLayerMutedColour);
        }
        if (toggled) {
            score::ScoreDocument& written = document.write();
            score::VocalCast& voice = written.cast_mut(written.active_channel);
            // From the first switch on, the list belongs to the user, and fill_automatic_layers no
            // longer touches it.
            voice.plugin_layers_explicit = true;
            voice.ensure_plugin_layer(layer.package_id, enabled);
            // `layer` is only a copy, so the entry is looked up by id in the written list.
            for (project_store::PluginLayer& entry : voice.plugin_layers) {
                if (entry.package_id == layer.package_id) {
                    changed |= entry.enabled != enabled;
                    entry.enabled = enabled;
                    break;
                }
            }
        }
        if (layer.enabled) {
            if (const auto time = hook_timings.find(layer.package_id); time != hook_timings.end()) {
                const std::string text = fmt::format("{:.1f}ms", time->second);
                ImGui::SameLine();
                const float x = content_right() - ImGui::CalcTextSize(text.c_str()).x;
                if (x > ImGui::GetCursorScreenPos().x) {
                    ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
                }
                ImGui::AlignTextToFramePadding();
                mono_label(text, kLayerMutedColour);
                hover_text(
                    foundation::tr_message(language, i18n::UiMessage("inspector-pitch-hook-timing")
                                                         .with("time", fmt::format("{:.2f}", time->second))));
            }
        }

        // Parameters, inert while the layer is off.
        ImGui::BeginDisabled(!layer.enabled);
        // The layer's state is that of the start of the frame, so a switch flipped just now
        // affects these rows from the next frame.
        changed |= layer_parameters(document, members, layer.package_id);
        ImGui::EndDisabled();
        end_panel_frame();
        ImGui::PopID();
        ImGui::PopID();

        // Drop target.
        const ImVec2 top = ImGui::GetItemRectMin();
        // The rectangle is that of the last item, so it has to be read before anything else is
        // drawn.
        const ImVec2 bottom = ImGui::GetItemRectMax();
        const ImGuiPayload* payload = ImGui::GetDragDropPayload();
        const ImVec2 pointer = ImGui::GetIO().MousePos;
        const std::optional<LayerLocation> dragged = decode_layer_location(payload);
        if (dragged && ImGui::IsMousePosValid() && ImGui::IsMouseHoveringRect(top, bottom, false)) {
            const float middle = (top.y + bottom.y) * 0.5f;
            std::size_t target = i;
            float y = middle;
            // Over its own frame the row keeps `target` at its own index, which
            // layer_drop_position turns into no move, and the line is drawn through the middle.
            bool onto_itself = dragged->index == i && dragged->package_id == layer.package_id;
            if (!onto_itself) {
                // The upper half means the gap before this layer, the lower half the gap after it.
                // For layer 2 between y = 100 and 140, a pointer at 110 gives gap 2 and one at 130
                // gives gap 3.
                if (pointer.y < middle) {
                    y = top.y;
                } else {
                    y = bottom.y;
                    target = i + 1;
                }
            }
            ImGui::GetWindowDrawList()->AddLine(ImVec2(top.x, y), ImVec2(bottom.x, y), line_colour, 1.5f);
            if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
                // The location is copied before the payload is cleared, and the move waits until
                // all layers are drawn, so the indices used in the loop stay valid.
                drop = PendingDrop{*dragged, target};
                ImGui::ClearDragDrop();
            }
        }
    }
    if (drop) {
        if (const auto position = layer_drop_position(drop->dragged.index, drop->target, layers.size())) {
            score::ScoreDocument& written = document.write();
            changed |= written.cast_mut(written.active_channel)
                           .reorder_plugin_layer(drop->dragged.package_id, *position);
        }
    }
    return changed;
}

// Belongs inside an open popup, which a click closes. `action` is left as it was when no button is
// clicked.
void preset_menu(settings::UiLanguage language, std::optional<PresetAction>& action) {
    struct Entry {
        std::string_view label;
        std::string_view hint;
        PresetAction action;
    };
    static constexpr std::array<Entry, 3> kEntries = {{
        {"action-load", "inspector-preset-load-hint", PresetAction::Load},
        {"action-save-as", "inspector-preset-save-hint", PresetAction::SaveAs},
        {"inspector-set-default", "inspector-preset-default-hint", PresetAction::SetDefault},
    }};
    // An item without height that keeps the popup at least as wide as its buttons.
    ImGui::Dummy(ImVec2(180.0f, 0.0f));
    for (const Entry& entry : kEntries) {
        if (ImGui::Button(foundation::tr_id(language, entry.label).c_str(), ImVec2(180.0f, 0.0f))) {
            action = entry.action;
            ImGui::CloseCurrentPopup();
        }
        hover_text(foundation::tr_id(language, entry.hint));
    }
}

} // namespace editor::ui
