/*
 * Draws the debug window from a snapshot, without reading the application itself.
 * debug_state_values turns the snapshot into text, and show_debug_window pairs those texts by row
 * with the translated kStateLabels, then adds the focused boundary, the legend and the render
 * controls. Only the render controls receive the mutable progress object. Drawing has to happen
 * inside an ImGui frame, with pushes and pops kept in balance.
 */
#include "editor/ui/application/debug_window.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/shell/render_log/debug_progress_controls.h"
#include "editor/ui/theme/fonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

namespace editor::ui {

namespace {

// Row order is shared with debug_state_values: entry i here labels value i there, so both lists
// have to grow, shrink and reorder together.
constexpr const char* kStateLabels[] = {
    "debug-mode", "debug-tool",     "debug-playhead",     "debug-scroll",
    "debug-zoom", "debug-quantize", "debug-selection",    "debug-gap-bsp",
    "debug-drag", "debug-phones",   "debug-timing-edits", "debug-preview-generation",
};

void dimmed_text(std::string_view text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    // A wrap position of 0 wraps at the right edge of the window's content area.
    ImGui::PushTextWrapPos(0.0f);
    foundation::bounded_label(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

void monospace_text(std::string_view text) {
    // The push and the pop test the same pointer, so without a mono font the text is drawn in the
    // current font and the font stack stays balanced.
    ImFont* mono = installed_fonts().mono;
    if (mono != nullptr) {
        ImGui::PushFont(mono);
    }
    foundation::bounded_label(text);
    if (mono != nullptr) {
        ImGui::PopFont();
    }
}

// The label column: at least 90 wide, and as wide as its longest label.
float label_column_width(const std::vector<std::string>& labels) {
    float width = 90.0f;
    for (const std::string& label : labels) {
        // Measured by begin and end pointers, since a string_view need not be null-terminated. A
        // widest label of 120 gives 120; one of 60 leaves the minimum of 90.
        const std::string_view text = foundation::bounded_text(label);
        width = std::max(width, ImGui::CalcTextSize(text.data(), text.data() + text.size()).x);
    }
    return width;
}

} // namespace

std::vector<std::string> debug_state_values(const DebugSnapshot& s) {
    return {
        std::string(editor_mode_name(s.mode)),
        std::string(edit_tool_name(s.tool)),
        fmt::format("{:.2f} ticks  ({:.3f}s)", s.playhead_ticks, s.playhead_seconds),
        fmt::format("x={:.1f}  y={:.1f}", s.scroll_x, s.scroll_y),
        fmt::format("{:.4f} px/tick", s.zoom),
        s.quantize_line,
        s.selection_line,
        s.gap_line,
        s.drag_line,
        fmt::format("{} events (active cast)", s.phone_count),
        fmt::format("{} notes with offsets", s.edited_notes),
        fmt::format("{}", s.preview_generation),
    };
}

void show_debug_window(const DebugSnapshot& snapshot, shell::RenderProgress& progress,
                       settings::UiLanguage language) {
    // ImGui takes the identity of a window from the part after ###, so switching the language
    // changes the title but not which window it is.
    const std::string title = foundation::tr_id(language, "debug-title") + "###velmora_debug";
    ImGui::SetNextWindowPos(ImVec2(280, 80), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(420, 520), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints(ImVec2(360, 280), ImVec2(FLT_MAX, FLT_MAX));
    // ImGui requires End even when Begin returns false for a collapsed or fully clipped window.
    if (!ImGui::Begin(title.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::End();
        return;
    }
    ImGui::BeginChild("velmora_debug_scroll", ImVec2(0, 0), false);
    dimmed_text(foundation::tr_id(language, "debug-f12-hint"));

    const std::string state_header =
        foundation::tr_id(language, "debug-editor-state") + "###velmora_debug_state";
    if (ImGui::CollapsingHeader(state_header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        // Pushed outside the BeginTable test, so it is popped whether or not the table is drawn;
        // EndTable, in contrast, belongs only to a BeginTable that returned true.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6, 2));
        if (ImGui::BeginTable("dbg_grid", 2, ImGuiTableFlags_RowBg)) {
            std::vector<std::string> labels;
            for (const char* id : kStateLabels) {
                labels.push_back(foundation::tr_id(language, id));
            }
            ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed, label_column_width(labels));
            ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch);
            const std::vector<std::string> values = debug_state_values(snapshot);
            for (std::size_t row = 0; row < values.size(); ++row) {
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                foundation::bounded_label(labels[row]);
                ImGui::TableSetColumnIndex(1);
                monospace_text(values[row]);
            }
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
    }

    const std::string focus_header =
        foundation::tr_id(language, "debug-focused-timing-node") + "###velmora_debug_focus";
    // Until the user toggles this header, ImGui holds no stored state for it, so it opens while a
    // boundary has the focus and closes when the focus goes.
    if (ImGui::CollapsingHeader(focus_header.c_str(),
                                snapshot.focus ? ImGuiTreeNodeFlags_DefaultOpen : ImGuiTreeNodeFlags_None)) {
        if (snapshot.focus) {
            for (const std::string& line : snapshot.focus->note_lines) {
                monospace_text(line);
            }
            for (const std::string& line : snapshot.focus->phone_lines) {
                monospace_text(line);
            }
        } else {
            dimmed_text(foundation::tr_id(language, "debug-no-timing-node"));
        }
    }

    const std::string legend_header = foundation::tr_id(language, "debug-legend") + "###velmora_debug_legend";
    if (ImGui::CollapsingHeader(legend_header.c_str())) {
        dimmed_text(foundation::tr_id(language, "debug-legend-content"));
    }

    const std::string render_header =
        foundation::tr_id(language, "debug-render-controls") + "###velmora_debug_render";
    if (ImGui::CollapsingHeader(render_header.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        render_log::show_debug_progress_controls(*ImGui::GetCurrentContext(), progress, language);
    }
    // Called whatever BeginChild returned, as ImGui requires.
    ImGui::EndChild();
    ImGui::End();
}

} // namespace editor::ui
