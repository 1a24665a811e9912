/*
 * Draws the zoom, grid and snap controls in two arrangements, a single row for the bar and
 * separate rows for the more-actions menu, from the same helpers. The helpers take the caller's
 * BarRow by reference, so each item continues the line the caller began. Changes go straight into
 * the roll state or the settings, and the percentage is read after the zoom buttons have run. The
 * width function repeats the bar row's sizes by hand and has to be changed together with it.
 */
#include "editor/ui/application/view/action_bar_timeline.h"

#include "editor/score/quantize.h"
#include "editor/ui/application/key_dispatch.h"
#include "editor/ui/application/view/action_bar_colors.h"
#include "editor/ui/application/view/action_bar_row.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <cfloat>

namespace editor::ui {

namespace {

// The inverse of the zoom-in factor: 0.8 * 1.25 = 1, so the two steps cancel out.
constexpr float kZoomOutFactor = 0.8f;
// A fixed width keeps the items to the right of the percentage in place when its number of digits
// changes.
constexpr float kZoomLabelWidth = 34.0f;
constexpr float kFocusButtonWidth = 44.0f;
constexpr float kGridBoxWidth = 42.0f;
constexpr float kZoomInFactor = 1.25f;

// The order here is the order of the entries in the list.
constexpr std::array<score::Quantize, 4> kGridValues = {score::Quantize::Quarter, score::Quantize::Eighth,
                                                        score::Quantize::Sixteenth,
                                                        score::Quantize::ThirtySecond};

// Zoom out and zoom in, `gap` apart, in the row.
void show_zoom_buttons(VelmoraApp& app, float content_width, BarRow& row) {
    // Each button needs its own row.next just before it, which sets both the gap and the vertical
    // position.
    const settings::UiLanguage language = app.settings.language;
    row.next(kBarWidgetHeight);
    if (zoom_button("-", foundation::tr_id(language, "action-bar-zoom-out-hint").c_str())) {
        apply_roll_zoom_step(app, kZoomOutFactor, content_width);
    }
    row.next(kBarWidgetHeight);
    if (zoom_button("+", foundation::tr_id(language, "action-bar-zoom-in-hint").c_str())) {
        apply_roll_zoom_step(app, kZoomInFactor, content_width);
    }
}

// A text vertically centred in the row, in an area `width` points wide (its
// own width when 0).
void row_label(BarRow& row, std::string_view whole, float width = 0.0f) {
    row.next(kBarWidgetHeight);
    const std::string text = foundation::bounded_string(whole);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The dummy claims the space in the layout, and the text is then painted into it. Nothing
    // clips the text to `width`, so a longer one would run into the next item.
    ImGui::Dummy(ImVec2(width > 0.0f ? width : size.x, kBarWidgetHeight));
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + (kBarWidgetHeight - size.y) * 0.5f),
                                        ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
}

// The bar's box is too narrow for an arrow beside "1/16"; the menu's has room.
void grid_combo(VelmoraApp& app, BarRow& row, const char* id, float width, ImGuiComboFlags flags) {
    row.next(kBarWidgetHeight);
    ImGui::SetNextItemWidth(width);
    bool open = false;
    {
        // The taller padding lasts only for BeginCombo, so the entries in the opened list keep the
        // normal padding. The result is kept in `open` because the scope ends before the list is
        // filled.
        const TallFrames tall;
        open = ImGui::BeginCombo(
            id, foundation::bounded_string(score::quantize_label(app.settings.quantize)).c_str(), flags);
    }
    if (open) {
        show_quantize_options(app);
        // ImGui requires EndCombo only when BeginCombo returned true.
        ImGui::EndCombo();
    }
}

} // namespace

// A zoom of 0.35 gives "100%", 0.7 gives "200%" and 0.28, one step out from 0.35, gives "80%".
std::string zoom_percent_text(float zoom) {
    return fmt::format("{:.0f}%", zoom / 0.35f * 100.0f);
}

bool zoom_button(const char* glyph, const char* tooltip) {
    ImGui::PushStyleColor(ImGuiCol_Button, kBarLightFill);
    const bool clicked =
        ImGui::Button(foundation::bounded_string(glyph).c_str(), ImVec2(kBarWidgetHeight, kBarWidgetHeight));
    // The pushed colour replaces just the resting fill; the hovered and pressed colours stay those
    // of the style.
    ImGui::PopStyleColor();
    bar_tooltip(tooltip);
    return clicked;
}

// To be called between BeginCombo and EndCombo. Clicking an entry closes the list, which is
// Selectable's default inside a popup.
void show_quantize_options(VelmoraApp& app) {
    for (const score::Quantize value : kGridValues) {
        const std::string label = foundation::bounded_string(score::quantize_label(value));
        if (ImGui::Selectable(label.c_str(), app.settings.quantize == value)) {
            app.settings.quantize = value;
        }
    }
}

// The row starts at the window's current cursor height, so the caller decides where the line lies.
void show_timeline_controls(VelmoraApp& app, float content_width) {
    const settings::UiLanguage language = app.settings.language;
    BarRow row(ImGui::GetCursorPosY(), kBarSubRowGap);
    show_zoom_buttons(app, content_width, row);
    // After the buttons, so that it shows this frame's step.
    row_label(row, zoom_percent_text(app.roll.zoom), kZoomLabelWidth);
    row.next(kBarWidgetHeight);
    if (ImGui::Button("C4-C5", ImVec2(kFocusButtonWidth, kBarWidgetHeight))) {
        app.roll.layout_initialized = false;
    }
    bar_tooltip(foundation::tr_id(language, "action-bar-focus-c4-c5").c_str());
    grid_combo(app, row, "##action_bar_quantize", kGridBoxWidth, ImGuiComboFlags_NoArrowButton);
    // The check box is one frame high rather than 28 points, so its real height is passed to
    // centre it: a frame of 20 points is moved down by (28 - 20) / 2 = 4.
    row.next(ImGui::GetFrameHeight());
    // ImGui hides what follows "##" and uses it for the id alone, so the visible label is just the
    // translated text.
    ImGui::Checkbox(foundation::tr_id(language, "action-bar-snap").append("##action_bar_snap").c_str(),
                    &app.settings.snap_notes);
}

// Lets a caller find out whether the row fits before drawing it. The fixed part is 2 * 28 + 34 +
// 44 + 42 = 176 points, and the five gaps between six items add 15, so the row takes 191 points
// plus the check box.
float timeline_controls_width(const VelmoraApp& app) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const std::string snap = foundation::tr_id(app.settings.language, "action-bar-snap");
    // A check box is a square one frame high, then the inner spacing, then its label.
    const float check_box =
        ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + ImGui::CalcTextSize(snap.c_str()).x;
    return 2 * kBarWidgetHeight + kZoomLabelWidth + kFocusButtonWidth + kGridBoxWidth + check_box +
           5 * kBarSubRowGap;
}

void show_overflow_zoom_row(VelmoraApp& app, float content_width) {
    BarRow row(ImGui::GetCursorPosY(), ImGui::GetStyle().ItemSpacing.x);
    row_label(row, foundation::tr_id(app.settings.language, "action-bar-zoom"));
    show_zoom_buttons(app, content_width, row);
    // Nothing follows the percentage on this line, so it takes its own width instead of a fixed
    // one.
    row_label(row, zoom_percent_text(app.roll.zoom));
}

void show_overflow_grid_row(VelmoraApp& app) {
    BarRow row(ImGui::GetCursorPosY(), ImGui::GetStyle().ItemSpacing.x);
    row_label(row, foundation::tr_id(app.settings.language, "action-bar-quantize"));
    // An id different from the bar's combo box, and a wider box that leaves room for the arrow.
    grid_combo(app, row, "##action_bar_overflow_quantize", 72.0f, ImGuiComboFlags_None);
}

} // namespace editor::ui
