/*
 * Draws the mode selector and the Plan tools, the latter either as a row of icon buttons or as one
 * button that opens a list. Two constant tables drive all of it: each entry ties an editor value
 * to its translation keys, its glyph and the key action whose chord appears in the tooltip. The
 * buttons read the current mode or tool from the app and write the choice back on a click. The
 * mode goes through set_mode, while the tool is assigned directly.
 */
#include "editor/ui/application/view/action_bar_tools.h"

#include "base/unicode.h"
#include "editor/ui/application/view/action_bar_colors.h"
#include "editor/ui/application/view/action_bar_row.h"
#include "editor/ui/application/view/icon_galley.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <cfloat>

namespace editor::ui {

namespace {

using editor::ui::PhIcon;
using keybinds::KeyAction;

// toggle_popup_on_click and BeginPopup both derive the popup's id from this name, so they must be
// called at the same level of ImGui's id stack.
constexpr const char* kToolListPopup = "##action_bar_tool_list";

// `label` and `hint` are keys for the translation lookup, not text to show. `action` serves only
// to look up the chord for the tooltip; the click itself uses `mode`.
struct ModeEntry {
    EditorMode mode;
    const char* label;
    const char* hint;
    PhIcon glyph;
    KeyAction action;
};
// The selector shows the modes from left to right in this order, and the array size has to match
// the number of entries.
constexpr std::array<ModeEntry, 3> kModes = {{
    {EditorMode::Plan, "mode-plan", "mode-plan-hint", PhIcon::NotePencil, KeyAction::ModePlan},
    {EditorMode::Timing, "mode-timing", "mode-timing-hint", PhIcon::Sliders, KeyAction::ModeTiming},
    {EditorMode::Pitch, "mode-pitch", "mode-pitch-hint", PhIcon::Waveform, KeyAction::ModePitch},
}};

// There is no separate hint: the tools' translated label also serves as the tooltip text.
struct ToolEntry {
    EditTool tool;
    const char* label;
    PhIcon glyph;
    KeyAction action;
};
// The row and the list both follow this order. The first entry is also what tool_entry falls back
// to, so moving it changes that fallback.
constexpr std::array<ToolEntry, 5> kTools = {{
    {EditTool::Pointer, "tool-select", PhIcon::Cursor, KeyAction::ToolPointer},
    {EditTool::Pencil, "tool-draw", PhIcon::PencilSimple, KeyAction::ToolPencil},
    {EditTool::Eraser, "tool-erase", PhIcon::Eraser, KeyAction::ToolEraser},
    {EditTool::SplitJoin, "tool-split", PhIcon::Scissors, KeyAction::ToolSplit},
    {EditTool::Slur, "tool-slur", PhIcon::BezierCurve, KeyAction::ToolSlur},
}};

// Returns a reference into the constant table, which stays valid for the whole run. A tool without
// an entry gets the first one, Pointer, so the caller always has a glyph and a label to draw.
const ToolEntry& tool_entry(EditTool tool) {
    for (const ToolEntry& entry : kTools) {
        if (entry.tool == tool) {
            return entry;
        }
    }
    return kTools.front();
}

// Counts code points rather than bytes, so a two-byte letter such as "é" counts once. The loop
// depends on decode_utf8 returning a length above 0 for every position before the end.
std::size_t unicode_length(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); at += base::decode_utf8(text, at).length) {
        ++count;
    }
    return count;
}

// Draws one segment of the selector and handles its click. `first` must be true for the leftmost
// segment alone, since the others join the line of the one before them and draw a divider on their
// left edge.
void mode_button(VelmoraApp& app, const ModeEntry& entry, bool labels, bool first) {
    const settings::UiLanguage language = app.settings.language;
    const std::string label = labels ? foundation::tr_id(language, entry.label) : std::string();
    const float width = mode_button_width(label, labels);
    if (!first) {
        ImGui::SameLine(0.0f, 0.0f);
    }
    // All segments use the id "##mode"; the pushed mode value keeps them apart.
    ImGui::PushID(static_cast<int>(entry.mode));
    const bool clicked = ImGui::InvisibleButton("##mode", ImVec2(width, kBarWidgetHeight));
    ImGui::PopID();
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const bool current = app.mode == entry.mode;
    const bool timing = entry.mode == EditorMode::Timing;
    // The current mode keeps its fill while hovered, as the hover tint is meant for the other
    // modes.
    if (current) {
        draw.AddRectFilled(min, max, timing ? kBarTimingRed : kBarPaleBlue, 3.0f);
        if (timing) {
            // The stroke lies inside the rectangle.
            draw.AddRect(ImVec2(min.x + 0.75f, min.y + 0.75f), ImVec2(max.x - 0.75f, max.y - 0.75f),
                         kBarTimingRed, 3.0f, 0, 1.5f);
        }
    } else if (hovered) {
        draw.AddRectFilled(min, max, kBarHoverTint, 3.0f);
    }
    if (!first) {
        draw.AddLine(ImVec2(min.x + 0.5f, min.y), ImVec2(min.x + 0.5f, max.y), kBarBorder, 1.0f);
    }
    // The content has to contrast with the fill chosen above: white on Timing's red, the accent
    // blue on the pale blue, and a dark glyph when the mode is not current.
    const ImU32 content = current ? (timing ? kBarWhite : kBarAccentBlue) : kBarDarkGlyph;
    const std::array<char, 4> glyph = entry.glyph.utf8();
    const std::array<Galley, 2> row = {icon_galley(glyph, content, 15.0f),
                                       text_galley(label, FontFamily::Proportional, 12.0f, content)};
    paint_centred_row(draw, min, max, row, 5.0f);
    if (hovered) {
        const std::string tip = foundation::bounded_string(fmt::format(
            "{} ({})", foundation::tr_id(language, entry.hint), app.settings.keybinds.label(entry.action)));
        ImGui::SetTooltip("%s", tip.c_str());
    }
    // Comes after the painting, so on the frame of the click this segment is still drawn in its
    // earlier state.
    if (clicked) {
        app.set_mode(entry.mode);
    }
}

} // namespace

// The width is estimated from the number of characters, not measured with the font, so it can be
// had without drawing. A label of four characters gives 35 + 6.5 * 4 = 61 points and one of six
// gives 74; without labels each button is 32 points wide.
float mode_button_width(std::string_view label, bool labels) {
    return labels ? 35.0f + 6.5f * static_cast<float>(unicode_length(label)) : 32.0f;
}

void show_mode_selector(VelmoraApp& app, bool labels) {
    for (std::size_t i = 0; i < kModes.size(); ++i) {
        mode_button(app, kModes[i], labels, i == 0);
    }
}

void show_plan_tools(VelmoraApp& app) {
    const settings::UiLanguage language = app.settings.language;
    for (std::size_t i = 0; i < kTools.size(); ++i) {
        const ToolEntry& entry = kTools[i];
        if (i > 0) {
            ImGui::SameLine(0.0f, kBarSubRowGap);
        }
        const std::string tip = fmt::format("{} ({})", foundation::tr_id(language, entry.label),
                                            app.settings.keybinds.label(entry.action));
        // Testing the tool against each entry highlights at most one button, since the table lists
        // each tool once.
        if (foundation::icon_btn_selected(entry.glyph, app.tool == entry.tool, tip)) {
            app.tool = entry.tool;
        }
    }
}

// The compact form of show_plan_tools: a button showing the current tool, with the full list in a
// popup below it.
void show_selected_tool_popup(VelmoraApp& app) {
    const settings::UiLanguage language = app.settings.language;
    // Looked up once before the list runs, so the button and its tooltip describe the tool that
    // was current when the frame began, even if an entry is chosen below.
    const ToolEntry& current = tool_entry(app.tool);
    const std::string label = foundation::tr_id(language, current.label);
    const std::string chord = app.settings.keybinds.label(current.action);

    const bool clicked =
        ImGui::InvisibleButton("##action_bar_current_tool", ImVec2(106.0f, kBarWidgetHeight));
    // Must stay right after the button, because it checks whether the last item was pressed on
    // this frame.
    toggle_popup_on_click(clicked, kToolListPopup);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    // The same look in every state: the field fill, outlined in the text
    // colour, which the content takes too.
    const ImU32 outline = ImGui::GetColorU32(ImGuiCol_Text);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
    // The half-point inset keeps the one point outline inside the button's rectangle.
    draw.AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f), outline,
                 style.FrameRounding, 0, 1.0f);
    const std::array<char, 4> glyph = current.glyph.utf8();
    const std::array<char, 4> caret = PhIcon::CaretDown.utf8();
    const std::array<Galley, 3> row = {icon_galley(glyph, outline, 15.0f),
                                       text_galley(label, FontFamily::Proportional, 12.0f, outline),
                                       icon_galley(caret, kBarMutedText, 11.0f)};
    paint_centred_row(draw, min, max, row, 5.0f);
    if (ImGui::IsItemHovered()) {
        const std::string tip = foundation::bounded_string(
            fmt::format("{}: {} ({})", foundation::tr_id(language, "action-bar-current-tool"), label, chord));
        ImGui::SetTooltip("%s", tip.c_str());
    }

    // Places the list's top left corner at the button's bottom left. If the popup is closed,
    // BeginPopup drops the position and the size limits, so the early return leaves nothing behind
    // for the next window.
    ImGui::SetNextWindowPos(ImVec2(min.x, max.y));
    // Equal minimum and maximum widths fix the list at 176 points, while its height follows the
    // number of entries.
    ImGui::SetNextWindowSizeConstraints(ImVec2(176.0f, 0.0f), ImVec2(176.0f, FLT_MAX));
    if (!ImGui::BeginPopup(kToolListPopup)) {
        return;
    }
    for (const ToolEntry& entry : kTools) {
        const std::string name = foundation::tr_id(language, entry.label);
        const std::string key = app.settings.keybinds.label(entry.action);
        const std::string text = foundation::bounded_string(fmt::format("{}    {}", name, key));
        // The id comes from the tool value as well as the text, so two entries stay distinct even
        // if a translation gives them the same wording.
        ImGui::PushID(static_cast<int>(entry.tool));
        if (ImGui::Selectable(text.c_str(), app.tool == entry.tool)) {
            app.tool = entry.tool; // the toolkit closes the list
        }
        ImGui::PopID();
        // PopID adds no item, so this still asks about the entry just drawn.
        if (ImGui::IsItemHovered()) {
            // The texts are passed as arguments, not as the format, so a percent sign in a
            // translation or chord is shown as it is.
            ImGui::SetTooltip("%s (%s)", name.c_str(), foundation::bounded_string(key).c_str());
        }
    }
    ImGui::EndPopup();
}

} // namespace editor::ui
