/*
 * Builds the strip as immediate-mode widgets that place their items at computed screen positions
 * and work on values owned by the caller. The meter only shows its level, while the fader and the
 * knob share one sequence: submit an invisible button, turn this frame's pointer movement into a
 * new value, apply a double-click reset, then paint. Painting last makes the thumb or needle show
 * the value just set. The paint helpers only add shapes to the draw list, so hover queries after
 * them still refer to the button. Each of these two rows ends by returning the cursor to its
 * origin and reserving the full row.
 */
#include "editor/ui/editor/voice_rail/channel_strip.h"

#include "editor/ui/editor/voice_rail/rail_colors.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace editor::ui::voice_rail {

namespace {

// Ten segments leave nine gaps, 9 x 0.75 = 6.75 points, which is the amount meter_segment_rect
// takes off the height; change them together.
constexpr float kSegmentGap = 0.75f;
constexpr int kSegmentCount = 10;
// Angles grow clockwise because y points down: the arc runs from 135 degrees at lower left over
// 270 at the top to 405 at lower right.
constexpr float kArcStart = 3.0f * std::numbers::pi_v<float> / 4.0f;
constexpr float kArcSpan = 3.0f * std::numbers::pi_v<float> / 2.0f;
constexpr float kArcTop = 3.0f * std::numbers::pi_v<float> / 2.0f;
// 33 points bound 32 steps, so the divisions by 32 in paint_knob land exactly on both ends of an
// arc.
constexpr int kArcPoints = 33;

// x rounded to a multiple of 1/32 point.
float snap_to_32nds(float x) {
    return std::round(x * 32.0f) / 32.0f;
}

// Asks about the last submitted item, so it must be called before another item follows.
void strip_tooltip(settings::UiLanguage language, const char* id) {
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", foundation::tr_id(language, id).c_str());
    }
}

void paint_meter(ImDrawList& draw, ImVec2 min, ImVec2 max, float level, Rgba8 meter_color) {
    draw.AddRectFilled(min, max, toolkit_color(kRailPaleSlate), 2.0f);
    for (int i = 0; i < kSegmentCount; ++i) {
        const SegmentRect segment = meter_segment_rect(min, max, i);
        draw.AddRectFilled(segment.min, segment.max,
                           toolkit_color(meter_segment_color(i, level, meter_color)), 1.0f);
    }
}

void paint_fader(ImDrawList& draw, ImVec2 min, ImVec2 max, float fader_width, float gain, bool highlighted) {
    const float cx = (min.x + max.x) * 0.5f;
    const float cy = (min.y + max.y) * 0.5f;
    const float length = std::max(max.y - min.y - 6.0f, 8.0f);
    const float top = cy - length / 2;
    const float bottom = cy + length / 2;
    draw.AddRectFilled(ImVec2(cx - 1.25f, top), ImVec2(cx + 1.25f, bottom), toolkit_color(kRailLightSlate),
                       1.0f);
    // Gain 0..2 maps linearly onto the track: gain 1 gives 0.5, which puts the thumb exactly at
    // cy.
    const float fill = std::clamp(gain / 2.0f, 0.0f, 1.0f);
    const float thumb_y = bottom - fill * length;
    draw.AddRectFilled(ImVec2(cx - 1.25f, thumb_y), ImVec2(cx + 1.25f, bottom),
                       toolkit_color(scaled(kRailPink, 0.85f)), 1.0f);
    const float w = std::clamp(fader_width * 0.72f, 10.0f, 14.0f);
    const ImVec2 thumb_min(cx - w / 2, thumb_y - 2.5f);
    const ImVec2 thumb_max(cx + w / 2, thumb_y + 2.5f);
    draw.AddRectFilled(thumb_min, thumb_max, toolkit_color(kRailPink), 3.0f);
    if (highlighted) {
        draw.AddRect(thumb_min, thumb_max, toolkit_color(Rgba8{89, 89, 89, 89}), 3.0f, 0, 1.0f);
    }
    // Marks gain 1. It is drawn after the thumb and is 1.1 times as wide, so it stays visible when
    // the thumb sits on it.
    draw.AddLine(ImVec2(cx - 0.55f * w, cy), ImVec2(cx + 0.55f * w, cy),
                 toolkit_color(scaled(kRailSlate, 0.55f)), 1.0f);
}

void paint_knob(ImDrawList& draw, ImVec2 c, float knob_size, float pan, bool hovered) {
    const float r = knob_size / 2 - 1.0f;
    draw.AddCircleFilled(c, r, toolkit_color(kRailWhite));
    draw.AddCircle(c, r, toolkit_color(hovered ? kRailPink : kRailLightSlate), 0, 1.0f);
    const float arc_radius = 0.76f * r;
    std::array<ImVec2, kArcPoints> points;
    for (int i = 0; i < kArcPoints; ++i) {
        const float angle = kArcStart + static_cast<float>(i) / 32.0f * kArcSpan;
        points[i] = ImVec2(c.x + arc_radius * std::cos(angle), c.y + arc_radius * std::sin(angle));
    }
    draw.AddPolyline(points.data(), kArcPoints, toolkit_color(kRailLightSlate), 0, 1.4f);
    // The pink arc grows from the top towards the value. At pan 0 theta equals kArcTop, the arc
    // has no length and only the needle shows; ordering the ends lets one loop serve both sides.
    const float theta = knob_value_angle(pan);
    const float from = std::min(theta, kArcTop);
    const float to = std::max(theta, kArcTop);
    for (int i = 0; i < kArcPoints; ++i) {
        const float angle = from + (to - from) * static_cast<float>(i) / 32.0f;
        points[i] = ImVec2(c.x + arc_radius * std::cos(angle), c.y + arc_radius * std::sin(angle));
    }
    const ImU32 pink = toolkit_color(kRailPink);
    draw.AddPolyline(points.data(), kArcPoints, pink, 0, 1.8f);
    draw.AddLine(c, ImVec2(c.x + r / 2 * std::cos(theta), c.y + r / 2 * std::sin(theta)), pink, 1.5f);
    draw.AddCircleFilled(c, 1.25f, pink);
}

// The pointer's vertical movement in this frame while the last item is held,
// not counting the frame that grabbed it.
float held_item_dy() {
    if (!ImGui::IsItemActive() || ImGui::IsItemActivated()) {
        return 0.0f;
    }
    return ImGui::GetIO().MouseDelta.y;
}

bool double_clicked_item() {
    return ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
}

// Draws with the state passed in, so a click shows from the next frame. `selected` is a copy,
// which keeps the colour pushes and pops paired; without an installed font the current one is
// used.
bool toggle_button(const char* label, float width, bool selected) {
    const ImGuiStyle& style = ImGui::GetStyle();
    if (selected) {
        ImGui::PushStyleColor(ImGuiCol_Button, style.Colors[ImGuiCol_Header]);
        ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_NavHighlight]);
    }
    ImFont* font = installed_fonts().font(FontFamily::Proportional, 11.0f);
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    const bool clicked = ImGui::Button(label, ImVec2(width, 18.0f));
    if (font != nullptr) {
        ImGui::PopFont();
    }
    if (selected) {
        ImGui::PopStyleColor(2);
    }
    return clicked;
}

} // namespace

std::uint8_t meter_lit_count(float level) {
    // Written as a negation so that NaN, which fails every comparison, also returns here before
    // the logarithm.
    if (!(level > 0.0f)) {
        return 0;
    }
    const float db = 20.0f * std::log10(level);
    // The scale covers -60..0 dB at 6 dB a segment: level 0.1 is -20 dB, fraction 0.667, so 7
    // segments light.
    const float fraction = std::clamp((db + 60.0f) / 60.0f, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::round(fraction * 10.0f));
}

Rgba8 meter_segment_color(int index, float level, Rgba8 meter_color) {
    if (meter_lit_count(level) < index + 1) {
        return kUnlitSegment;
    }
    if (index < 7) {
        return meter_color;
    }
    if (index == 7) {
        return kRailBlue;
    }
    // Above 1.0 all ten segments are lit, so the top two turn red together.
    return level > 1.0f ? kRailRed : kRailBlue;
}

std::string meter_hover_text(float level) {
    // The limit equals -120 dB and keeps zero and negative levels away from the logarithm.
    if (level > 0.000001f) {
        return fmt::format("{:.1f}dB", 20.0f * std::log10(level));
    }
    return "-inf";
}

SegmentRect meter_segment_rect(ImVec2 min, ImVec2 max, int index) {
    // A height of 66.75 gives segments of 6 and a pitch of 6.75, so the tenth ends exactly at the
    // top edge.
    const float s = std::max((max.y - min.y - 6.75f) / 10.0f, 1.0f);
    const float pitch = s + kSegmentGap;
    const float bottom = max.y - static_cast<float>(index) * pitch;
    return {ImVec2(min.x + kSegmentGap, bottom - s), ImVec2(max.x - kSegmentGap, bottom)};
}

// Dragging over the full height sweeps the whole range: at height 100, 25 points up adds 0.5. With
// this argument order a NaN result becomes 0.
float dragged_gain(float gain, float dy, float height) {
    return std::min(2.0f, std::max(0.0f, gain - 2.0f * dy / height));
}

// The step does not depend on the knob's size: 62.5 points lead from the centre to either end.
float dragged_pan(float pan, float dy) {
    return std::clamp(pan - 0.016f * dy, -1.0f, 1.0f);
}

float knob_value_angle(float pan) {
    return kArcStart + std::clamp((pan + 1.0f) / 2.0f, 0.0f, 1.0f) * kArcSpan;
}

StripColumns strip_columns(const StripMetrics& m) {
    const float meter_column = m.meter_width + 2 * m.column_pad;
    const float fader_column = m.fader_width + 2 * m.column_pad;
    // For example, a card of 72 with columns of 14 and 20 and a gap of 4 leaves 34, so side is 17.
    // A card too narrow for both columns gets 0.
    const float side =
        snap_to_32nds(std::max(std::floor((m.card_width - (meter_column + m.gap + fader_column)) / 2), 0.0f));
    const float gap = snap_to_32nds(m.gap);
    return StripColumns{side, side + m.column_pad, side + meter_column + gap + m.column_pad};
}

bool show_meter_and_fader(const StripMetrics& m, float height, float level, Rgba8 meter_color,
                          settings::UiLanguage language, float& gain) {
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const StripColumns columns = strip_columns(m);

    // The meter senses hover only.
    const ImVec2 meter_min(origin.x + columns.meter_x, origin.y);
    ImGui::SetCursorScreenPos(meter_min);
    ImGui::Dummy(ImVec2(m.meter_width, height));
    paint_meter(draw, meter_min, ImVec2(meter_min.x + m.meter_width, meter_min.y + height), level,
                meter_color);
    if (ImGui::IsItemHovered()) {
        ImGui::SetTooltip("%s", foundation::bounded_string(meter_hover_text(level)).c_str());
    }

    const ImVec2 fader_min(origin.x + columns.fader_x, origin.y);
    ImGui::SetCursorScreenPos(fader_min);
    ImGui::InvisibleButton("##voice_gain", ImVec2(m.fader_width, height));
    const float before = gain;
    if (const float dy = held_item_dy(); dy != 0.0f) {
        gain = dragged_gain(gain, dy, height);
    }
    // Comes after the drag so that the reset wins within a frame; if the button stays held, later
    // movement continues from 1.
    if (double_clicked_item()) {
        gain = 1.0f;
    }
    // Compares values, not gestures: dragging further at a limit reports no change.
    const bool changed = gain != before;
    if (changed) {
        // An invisible button knows nothing of the value, so the edit must be flagged for ImGui's
        // edited-item queries to see it.
        ImGui::MarkItemEdited(ImGui::GetItemID());
    }
    const bool highlighted = ImGui::IsItemHovered() || ImGui::IsItemActive();
    paint_fader(draw, fader_min, ImVec2(fader_min.x + m.fader_width, fader_min.y + height), m.fader_width,
                gain, highlighted);
    strip_tooltip(language, "voice-gain-hint");

    // The items above were placed by hand; this moves the layout past the row. The Dummy becomes
    // the last item, so callers can no longer query the fader.
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(m.card_width, height + 6.0f));
    return changed;
}

bool show_pan_control(const StripMetrics& m, settings::UiLanguage language, float& pan) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 knob_min(origin.x + (m.card_width - m.knob_size) / 2, origin.y);
    ImGui::SetCursorScreenPos(knob_min);
    ImGui::InvisibleButton("##voice_pan", ImVec2(m.knob_size, m.knob_size));
    const float before = pan;
    if (const float dy = held_item_dy(); dy != 0.0f) {
        pan = dragged_pan(pan, dy);
    }
    if (double_clicked_item()) {
        pan = 0.0f;
    }
    const bool changed = pan != before;
    if (changed) {
        ImGui::MarkItemEdited(ImGui::GetItemID());
    }
    const ImVec2 centre(knob_min.x + m.knob_size / 2, knob_min.y + m.knob_size / 2);
    // The outline follows hover alone, so it loses its highlight when a drag leaves the knob.
    paint_knob(*ImGui::GetWindowDrawList(), centre, m.knob_size, pan, ImGui::IsItemHovered());
    strip_tooltip(language, "voice-pan-hint");

    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(ImVec2(m.card_width, m.knob_size + 2.0f));
    return changed;
}

void show_mute_solo(const StripMetrics& m, settings::UiLanguage language, bool& mute, bool& solo) {
    if (toggle_button("M", m.button_width, mute)) {
        mute = !mute;
    }
    strip_tooltip(language, "voice-mute-hint");
    ImGui::SameLine(0.0f, m.gap);
    if (toggle_button("S", m.button_width, solo)) {
        solo = !solo;
    }
    strip_tooltip(language, "voice-solo-hint");
}

} // namespace editor::ui::voice_rail
