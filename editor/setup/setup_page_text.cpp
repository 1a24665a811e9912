/*
 * Draws the wizard's wrapped text with ImGui. The four public functions differ only in colour and
 * size and all go through setup_text, so they must be called while an ImGui frame is being built.
 */
#include "editor/setup/setup_page_text.h"

#include "editor/ui/theme/fonts.h"

#include <imgui.h>

namespace editor::setup {

namespace {

constexpr float kSetupHeadingSize = 16.0f;
constexpr float kSetupSmallSize = 11.0f;

void setup_text(std::string_view text, const ImVec4& colour, float size) {
    ImFont* font = ui::installed_fonts().font(ui::FontFamily::Proportional, size);
    // Without a font of this size the text is drawn in the current one. The pop below repeats this
    // test so that ImGui's font stack stays balanced.
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    // Zero wraps at the right edge of the window's content.
    ImGui::PushTextWrapPos(0.0f);
    // The end is passed because a string_view need not end in a zero.
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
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

void setup_coloured_label(std::string_view text, ui::Rgba8 colour) {
    setup_text(text, ImGui::ColorConvertU32ToFloat4(IM_COL32(colour.r, colour.g, colour.b, colour.a)),
               ui::kFontSize);
}

void setup_small_weak(std::string_view text) {
    setup_text(text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), kSetupSmallSize);
}

} // namespace editor::setup
