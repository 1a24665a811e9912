/*
 * Draws each text style of the wizard through one private helper that takes the text, a colour and
 * a font size; the public functions only choose those values. Theme colours are read from the
 * current style at each call, so a changed theme shows in the next frame.
 */
#include "editor/ui/setup/setup_page_text.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/theme/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace editor::ui {

namespace {

constexpr float kSetupHeadingSize = 16.0f;
constexpr float kSetupSmallSize = 11.0f;

// Without an installed font of this size the current font stays in use; the pop repeats the same
// test to keep ImGui's font stack balanced.
void setup_text(std::string_view text, const ImVec4& colour, float size) {
    ImFont* font = ui::installed_fonts().font(ui::FontFamily::Proportional, size);
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // A wrap position of 0 means the right edge of the window's content.
    ImGui::PushTextWrapPos(0.0f);
    ui::foundation::bounded_label(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    if (font != nullptr) {
        ImGui::PopFont();
    }
}

} // namespace

void setup_heading(std::string_view text) {
    setup_text(text, ImGui::GetStyleColorVec4(ImGuiCol_Text), kSetupHeadingSize);
}

void setup_label(std::string_view text) {
    setup_text(text, ImGui::GetStyleColorVec4(ImGuiCol_Text), ui::kFontSize);
}

void setup_coloured_label(std::string_view text, Rgba8 colour) {
    setup_text(text, ImGui::ColorConvertU32ToFloat4(IM_COL32(colour.r, colour.g, colour.b, colour.a)),
               ui::kFontSize);
}

void setup_small_weak(std::string_view text) {
    setup_text(text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), kSetupSmallSize);
}

void setup_small_weak_same_line(std::string_view text, bool after_last) {
    if (after_last) {
        ImGui::SameLine();
    }
    // The smaller face's ascent is shorter by about this much. The line's
    // top is put back afterwards, so the next item on it starts there.
    const float drop = (ui::kFontSize - kSetupSmallSize) * 0.8f;
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + drop);
    setup_small_weak(text);
    // SameLine returns to this stored height. At 13 and 11 points the drop is 1.6, and without
    // taking it back each further small label on the line would sink by another 1.6.
    ImGui::GetCurrentWindow()->DC.CursorPosPrevLine.y -= drop;
}

} // namespace editor::ui
