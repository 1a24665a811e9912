/*
 * Draws icon glyphs as labels and as small buttons within the current ImGui window. Both kinds of
 * button choose their colours and pass them to one shared painter, which lets an invisible item
 * handle the input and paints over its rectangle. Labels instead switch the font around a bounded
 * text. When the font lookup gives null, a label keeps the current font and a button is drawn
 * without its glyph.
 */
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/text_bound.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <string>

namespace editor::ui::foundation {

namespace {

constexpr float kButtonHeight = 28.0f;
// Used to look up the font, to measure and to draw; the three have to agree or the glyph sits off
// centre.
constexpr float kButtonGlyphSize = 16.0f;

// Reserves the area and paints fill, outline and glyph. `fill` and `glyph`
// of zero take the colours of the button's interaction state.
bool icon_button(PhIcon icon, ImVec2 size, std::string_view tooltip, const ImU32* fill, const ImU32* glyph) {
    const std::array<char, 4> text = icon.utf8();
    // The code point keeps buttons with equal or empty tooltips apart. Two with the same icon and
    // tooltip in one id scope would share an id, so the caller must push one of its own.
    ImGui::PushID(static_cast<int>(icon.code_point));
    const bool clicked = ImGui::InvisibleButton(("##" + std::string(tooltip)).c_str(), size);
    ImGui::PopID();
    // State and rectangle are those of the last item, so they are read before anything else is
    // submitted.
    const bool hovered = ImGui::IsItemHovered();
    const bool pressed = ImGui::IsItemActive();
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImGuiStyle& style = ImGui::GetStyle();
    // Pressed is tested first, because a held button is usually hovered too.
    const ImGuiCol state = pressed   ? ImGuiCol_ButtonActive
                           : hovered ? ImGuiCol_ButtonHovered
                                     : ImGuiCol_Button;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(min, max, fill ? *fill : ImGui::GetColorU32(state), style.FrameRounding);
    // The outline is at least 1 thick, even where the style sets no frame border.
    draw.AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), style.FrameRounding, 0,
                 std::max(style.FrameBorderSize, 1.0f));
    if (ImFont* font = installed_fonts().font(FontFamily::Phosphor, kButtonGlyphSize)) {
        // Takes three bytes of the text, the UTF-8 length of code points U+0800 to U+FFFF.
        const ImVec2 text_size =
            font->CalcTextSizeA(kButtonGlyphSize, FLT_MAX, 0.0f, text.data(), text.data() + 3);
        // Centres the glyph: between x 100 and 132, a glyph 16 wide starts at (100 + 132 - 16) *
        // 0.5 = 108.
        const ImVec2 at((min.x + max.x - text_size.x) * 0.5f, (min.y + max.y - text_size.y) * 0.5f);
        draw.AddText(font, kButtonGlyphSize, at, glyph ? *glyph : ImGui::GetColorU32(ImGuiCol_Text),
                     text.data(), text.data() + 3);
    }
    if (hovered && !tooltip.empty()) {
        // The tooltip window would become the last item; callers ask about
        // the button.
        const ImGuiLastItemData button = GImGui->LastItemData;
        ImGui::BeginTooltip();
        bounded_label(tooltip);
        ImGui::EndTooltip();
        GImGui->LastItemData = button;
    }
    return clicked;
}

} // namespace

RichText icon_size(PhIcon icon, float size) {
    return {icon.text(), FontFamily::Phosphor, size};
}

void rich_label(const RichText& text) {
    ImFont* font = installed_fonts().font(text.family, text.size);
    // Push and pop hang on the same test, which keeps ImGui's font stack balanced.
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    bounded_label(text.text);
    if (font != nullptr) {
        ImGui::PopFont();
    }
}

bool icon_btn_filled(PhIcon icon, std::uint32_t fill, std::uint32_t icon_colour, std::string_view tooltip,
                     float width) {
    // Local copies give the painter addresses to read; it uses them only during the call.
    const ImU32 fill_colour = fill;
    const ImU32 glyph_colour = icon_colour;
    return icon_button(icon, ImVec2(width, kButtonHeight), tooltip, &fill_colour, &glyph_colour);
}

bool icon_btn_selected(PhIcon icon, bool selected, std::string_view tooltip) {
    if (!selected) {
        // Null colours let the fill follow hover and press; the selected form below keeps its fill
        // in every state.
        return icon_button(icon, ImVec2(32.0f, kButtonHeight), tooltip, nullptr, nullptr);
    }
    const ImU32 fill = ImGui::GetColorU32(ImGuiCol_Header);
    const ImU32 glyph = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    return icon_button(icon, ImVec2(32.0f, kButtonHeight), tooltip, &fill, &glyph);
}

} // namespace editor::ui::foundation
