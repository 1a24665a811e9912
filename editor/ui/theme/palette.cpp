/*
 * Overwrites chosen slots of an ImGui style with the editor's colours, which one converter makes
 * from hex constants, then sets border widths and the window padding.
 */
#include "editor/ui/theme/palette.h"

#include <imgui.h>

namespace editor::ui {

namespace {

// Splits 0xRRGGBB into bytes and divides each by 255, so 0xDB2777 has red 219 / 255, about 0.86.
// Bits above the low 24 are dropped; opacity comes from `alpha` alone.
ImVec4 rgb(std::uint32_t hex, std::uint8_t alpha = 255) {
    return ImVec4(static_cast<float>((hex >> 16) & 0xFF) / 255.0f,
                  static_cast<float>((hex >> 8) & 0xFF) / 255.0f, static_cast<float>(hex & 0xFF) / 255.0f,
                  static_cast<float>(alpha) / 255.0f);
}

} // namespace

void apply_light_theme(ImGuiStyle& style) {
    // Has to come first: it writes the toolkit's own light colours, so a later call would undo the
    // assignments below. Slots not assigned here keep its values.
    ImGui::StyleColorsLight(&style);
    ImVec4* c = style.Colors;
    const ImVec4 white = rgb(0xFFFFFF);
    const ImVec4 text = rgb(0x1E293B);
    const ImVec4 outline = rgb(0xE2E8F0);
    const ImVec4 faint = rgb(0xF1F5F9);
    const ImVec4 extreme = rgb(0xF8FAFC);
    const ImVec4 hovered = rgb(0xE0EAFF);
    const ImVec4 pressed = rgb(0xBFDBFE);

    c[ImGuiCol_Text] = text;
    c[ImGuiCol_TextDisabled] = rgb(0x64748B); // non-interactive foreground
    c[ImGuiCol_WindowBg] = white;
    c[ImGuiCol_ChildBg] = white;
    c[ImGuiCol_PopupBg] = white; // open menus and combo boxes
    c[ImGuiCol_MenuBarBg] = white;
    c[ImGuiCol_Border] = outline;
    c[ImGuiCol_Separator] = outline;
    c[ImGuiCol_TableBorderLight] = outline;
    c[ImGuiCol_TableBorderStrong] = outline;
    c[ImGuiCol_TableRowBgAlt] = faint;
    c[ImGuiCol_FrameBg] = extreme; // text fields and plots
    c[ImGuiCol_FrameBgHovered] = hovered;
    c[ImGuiCol_FrameBgActive] = pressed;
    c[ImGuiCol_Button] = faint; // idle interactive widgets
    c[ImGuiCol_ButtonHovered] = hovered;
    c[ImGuiCol_ButtonActive] = pressed;
    c[ImGuiCol_HeaderHovered] = hovered;
    c[ImGuiCol_HeaderActive] = pressed;
    // Alpha 40 blends about 16% of the colour over what lies behind: on white, green 39 comes out
    // near 221.
    c[ImGuiCol_Header] = rgb(0xDB2777, 40); // selection fill
    c[ImGuiCol_TextSelectedBg] = rgb(0xDB2777, 40);
    c[ImGuiCol_NavHighlight] = rgb(0xDB2777); // selection outline
    c[ImGuiCol_CheckMark] = text;
    c[ImGuiCol_PlotLines] = text;

    style.WindowBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.ChildBorderSize = 1.0f;
    style.WindowPadding = ImVec2(2.0f, 2.0f);
}

} // namespace editor::ui
