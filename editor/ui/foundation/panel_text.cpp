/*
 * Draws panel labels and hover texts in the toolkit's current window, and frames blocks of widgets
 * whose size is known only once they are laid out. The labels share one routine that pushes font
 * and colour, draws the text and pops again. A frame runs from begin_panel_frame to
 * end_panel_frame: open_panel_frame carries its start point and width across the widgets between,
 * and content_right and wrap_before read it meanwhile to break rows at the frame's inner edge.
 */
#include "editor/ui/foundation/panel_text.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/theme/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <optional>

namespace editor::ui {

namespace {

ImVec4 panel_colour(Rgba8 colour) {
    return ImGui::ColorConvertU32ToFloat4(IM_COL32(colour.r, colour.g, colour.b, colour.a));
}

void sized_text(std::string_view whole, const ImVec4& colour, FontFamily family, float size) {
    const std::string_view text = foundation::bounded_text(whole);
    // Size 0 in the proportional family skips the lookup, so the text keeps whatever font is
    // current. In another family, size 0 falls back to kFontSize.
    ImFont* font = size > 0.0f || family != FontFamily::Proportional
                       ? installed_fonts().font(family, size > 0.0f ? size : kFontSize)
                       : nullptr;
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (font != nullptr) {
        ImGui::PopFont();
    }
}

} // namespace

void strong_label(std::string_view text, float size) {
    sized_text(text, ImGui::GetStyleColorVec4(ImGuiCol_Text), FontFamily::Proportional, size);
}

void strong_label(std::string_view text, Rgba8 colour, float size) {
    sized_text(text, panel_colour(colour), FontFamily::Proportional, size);
}

void weak_label(std::string_view text) {
    sized_text(text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), FontFamily::Proportional, 0.0f);
}

void coloured_label(std::string_view text, Rgba8 colour) {
    sized_text(text, panel_colour(colour), FontFamily::Proportional, 0.0f);
}

void warning_label(std::string_view text) {
    coloured_label(text, kWarningText);
}

void mono_label(std::string_view text, Rgba8 colour) {
    sized_text(text, panel_colour(colour), FontFamily::Monospace, kFontSize);
}

void hover_text(std::string_view whole) {
    if (ImGui::IsItemHovered()) {
        const std::string_view text = foundation::bounded_text(whole);
        // Sized to the text before it begins: the toolkit would fit the
        // window to what it held in the frame before, another hover text's
        // size when the pointer moves from one item to the next, and cut
        // this one for a frame (for good when no other frame follows).
        const ImVec2 extent = ImGui::CalcTextSize(text.data(), text.data() + text.size());
        const ImVec2 padding = ImGui::GetStyle().WindowPadding;
        ImGui::SetNextWindowSize(ImVec2(extent.x + 2 * padding.x, extent.y + 2 * padding.y));
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        ImGui::EndTooltip();
    }
}

float remaining_width() {
    return ImGui::GetContentRegionAvail().x;
}

} // namespace editor::ui

namespace editor::ui {

namespace {

struct OpenPanelFrame {
    PanelFrameStyle style;
    ImVec2 start;
    float outer_width = 0.0f;
};
// GUI thread only; at most one frame is open.
std::optional<OpenPanelFrame> open_panel_frame;

} // namespace

void begin_panel_frame(const PanelFrameStyle& style) {
    OpenPanelFrame frame{style, ImGui::GetCursorScreenPos(), 0.0f};
    // Measured before the cursor moves in by the margin, so this is the outer width: min_width 200
    // with 150 points available gives 200.
    frame.outer_width = std::max(style.min_width, ImGui::GetContentRegionAvail().x);
    open_panel_frame = frame;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSplit(2);
    // The widgets go to channel 1, leaving channel 0 for a background that is added after them yet
    // merged beneath them.
    draw->ChannelsSetCurrent(1);
    ImGui::SetCursorScreenPos(ImVec2(frame.start.x + style.margin_x, frame.start.y + style.margin_y));
    ImGui::BeginGroup();
}

void end_panel_frame() {
    ImGui::EndGroup();
    // Needs a begin_panel_frame before it: an empty optional must not be dereferenced.
    const OpenPanelFrame frame = *open_panel_frame;
    open_panel_frame.reset();
    // EndGroup made the whole block the last item, so this is the bottom right corner of its
    // contents.
    const ImVec2 inner_max = ImGui::GetItemRectMax();
    // Contents wider than planned stretch the frame: start 10, outer width 200, margin 4 and
    // contents ending at 230 give max(200, 224) = 224.
    const float width = std::max(frame.outer_width, inner_max.x + frame.style.margin_x - frame.start.x);
    const ImVec2 max(frame.start.x + width, inner_max.y + frame.style.margin_y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->ChannelsSetCurrent(0);
    if (frame.style.fill != 0) {
        draw->AddRectFilled(frame.start, max, frame.style.fill, frame.style.rounding);
    }
    if (frame.style.border != 0) {
        draw->AddRect(frame.start, max, frame.style.border, frame.style.rounding, 0, 1.0f);
    }
    draw->ChannelsMerge();
    // The group covered the contents alone. Submitting the outer size from the start point makes
    // the layout go on below the margin too.
    ImGui::SetCursorScreenPos(frame.start);
    ImGui::Dummy(ImVec2(max.x - frame.start.x, max.y - frame.start.y));
}

float content_right() {
    if (open_panel_frame) {
        return open_panel_frame->start.x + open_panel_frame->outer_width - open_panel_frame->style.margin_x;
    }
    return ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
}

void wrap_before(bool first, float width) {
    if (first) {
        return;
    }
    // Joins the row first, because only then does the cursor show where the item would start;
    // NewLine undoes it. With the edge at 206, a 30-point item at 180 would end at 210 and wraps,
    // while one ending exactly at 206 stays.
    ImGui::SameLine(0.0f, ImGui::GetStyle().ItemSpacing.x);
    if (ImGui::GetCursorScreenPos().x + width > content_right()) {
        ImGui::NewLine();
    }
}

} // namespace editor::ui
