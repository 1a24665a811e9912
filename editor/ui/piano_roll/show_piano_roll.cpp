#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/piano_roll/canvas_layout.h"
#include "editor/ui/piano_roll/canvas_painting.h"
#include "editor/ui/piano_roll/inline_lyric_editor.h"
#include "editor/ui/piano_roll/phone_bar.h"
#include "editor/ui/piano_roll/piano_roll_frame.h"
#include "editor/ui/piano_roll/pitch_overlays.h"
#include "editor/ui/piano_roll/roll_debug_overlay.h"
#include "editor/ui/piano_roll/roll_interaction.h"
#include "editor/ui/piano_roll/tempo_ruler_menu.h"
#include "editor/ui/piano_roll/time_axis.h"
#include "editor/ui/piano_roll/timing_boundaries.h"
#include "editor/ui/piano_roll/timing_lanes.h"

#include <imgui.h>

#include <algorithm>

namespace editor::ui {

namespace {

// The frame's view input from the toolkit. Wheel steps come in lines; the
// view rules work in points. There is no multi-touch source yet.
ViewInput read_view_input() {
    const ImGuiIO& io = ImGui::GetIO();
    ViewInput input;
    if (ImGui::IsMousePosValid(&io.MousePos)) {
        input.pointer_x = io.MousePos.x;
        input.pointer_y = io.MousePos.y;
    }
    input.pointer_on_canvas_layer = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    input.scroll_dx = -io.MouseWheelH * kWheelPointsPerLine;
    input.scroll_dy = io.MouseWheel * kWheelPointsPerLine;
    input.shift = io.KeyShift;
    input.ctrl = io.KeyCtrl;
    input.command = io.KeySuper;
    return input;
}

// The ruler's title, looked up again only when the language changes.
std::string_view ruler_title(PianoRollState& state, settings::UiLanguage language) {
    if (state.ruler_title_language != language) {
        state.ruler_title = foundation::tr_id(language, "piano-roll-bar");
        state.ruler_title_language = language;
    }
    return state.ruler_title;
}

// The phone bar's text without events: what a missing language package
// says, made again only when the message or the language changes; else
// the "no phones" hint.
std::string_view phone_bar_empty_text(PianoRollState& state, const PianoRollArgs& args) {
    if (args.missing_language_package == nullptr) {
        return kNoPhonesHint;
    }
    const i18n::UiMessage& message = *args.missing_language_package;
    if (!state.missing_package_source || state.missing_package_source->first != args.language ||
        state.missing_package_source->second != message) {
        state.missing_package_text = foundation::tr_message(args.language, message);
        state.missing_package_source.emplace(args.language, message);
    }
    return state.missing_package_text;
}

} // namespace

PianoRollOutput show_piano_roll(const PianoRollSurface& surface, PianoRollArgs& args) {
    PianoRollOutput output;
    PianoRollState& state = args.state;
    const score::ScoreDocument& document = args.document;

    // 1. The canvas, its layout and the view's movement.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const ImVec2 size(available.x, canvas_height(available.y));
    const ViewInput view_input = read_view_input();
    // The ruler is submitted first so that it, not the canvas under it,
    // takes the pointer over the ruler strip.
    ImGui::InvisibleButton("roll_ruler", ImVec2(std::max(size.x, 1.0f), kRulerHeight),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const PointerResponse ruler_response = read_response(state.ruler_response);
    ImGui::SetCursorScreenPos(origin);
    ImGui::InvisibleButton("roll_canvas", ImVec2(std::max(size.x, 1.0f), size.y),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    const PointerResponse canvas_response = read_response(state.canvas_response);
    const bool canvas_hovered = ImGui::IsItemHovered();
    const bool band = bake_band_shown(args.mode, args.preview_progress, document.active_channel);
    const CanvasLayout layout = layout_canvas(origin.x, origin.y, origin.x + size.x, origin.y + size.y, band);
    apply_first_layout(state, layout);
    if (args.playing && args.auto_follow) {
        const TimeAxis unscrolled =
            TimeAxis::of(document, layout.grid_left, 0.0f, state.zoom, state.tempo_index);
        follow_playhead(state, layout, unscrolled.x_of_tick(args.playhead_tick), args.auto_follow_dock);
    }
    // A pinch asks for a repaint; the window delivers no multi-touch yet, and
    // every wheel event already brings a frame of its own.
    apply_view_input(state, layout, view_input);

    // 2. The note order.
    state.ensure_note_order(document);

    // 3. Edge candidates and hit regions.
    const TimeAxis axis =
        TimeAxis::of(document, layout.grid_left, state.scroll_x, state.zoom, state.tempo_index);
    RollPointer pointer = read_pointer(surface.events);
    pointer.canvas = canvas_response;
    pointer.ruler = ruler_response;
    RollFrame frame{args,
                    output,
                    layout,
                    axis,
                    pointer,
                    PixelRect{layout.grid_left, layout.grid_top, layout.max_x, layout.grid_bottom},
                    args.paste_notes.has_value() && args.mode == EditorMode::Plan,
                    false,
                    false,
                    std::nullopt};
    state.grid_area = frame.grid;
    build_edge_handles(frame);

    // 4. Backgrounds, grid, ruler, tempo markers and bake band.
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.PushClipRect(ImVec2(layout.min_x, layout.min_y), ImVec2(layout.max_x, layout.max_y), true);
    const RollPaint paint{
        draw,
        layout,
        axis,
        *surface.text_font,
        *surface.icon_font,
        args,
        state,
        state.visible_note_range(document, layout.grid_left, layout.max_x, 0.0f, state.scroll_x, state.zoom)};
    paint_grid(paint);
    paint_ruler(paint, ruler_title(state, args.language));
    paint_bake_band(paint);

    // 5. Pointer bookkeeping: the live hit, the pressed hit, the cursor and
    // the paste decision.
    track_pointer(frame);

    // 6. Slurs and notes on the grid painter, the veil, the keys, the bottom
    // strip, the playhead and the borders.
    draw.PushClipRect(ImVec2(layout.grid_left, layout.grid_top), ImVec2(layout.max_x, layout.grid_bottom),
                      true);
    paint_slurs(paint);
    paint_notes(paint);
    paint_read_only_veil(paint);
    draw.PopClipRect();
    paint_keys(paint);
    if (args.mode == EditorMode::Timing) {
        draw_timing_compare_lanes(paint);
        paint_timing_boundaries(paint);
    } else {
        draw_phone_bar(draw, layout, args.phone_events, document, axis, args.playhead_tick,
                       *surface.text_font, phone_bar_empty_text(state, args), state.phone_bar);
    }
    paint_pitch_overlays(paint, state.f0_trace);
    paint_playhead_and_borders(paint);
    draw.PopClipRect();

    // 7. The ruler's cursor, seeks and Seek drag.
    handle_ruler(frame);

    // 8. Mode input on the canvas.
    handle_plan_clicks(frame);
    handle_timing_input(frame);

    // 9. Drags; a release ends the timing latch in every mode.
    handle_drags(frame);
    if (pointer.primary_released) {
        state.priority_timing_phone.reset();
    }

    // 10. Gesture previews and the seek of a plain click on empty canvas.
    draw.PushClipRect(ImVec2(layout.grid_left, layout.grid_top), ImVec2(layout.max_x, layout.grid_bottom),
                      true);
    paint_drag_previews(frame, draw);
    paint_paste_preview(frame, draw, *surface.text_font);
    draw.PopClipRect();
    if (frame.paste_mode) {
        // The preview follows the pointer even without input events.
        state.repaint_requested = true;
    }
    seek_on_empty_click(frame);

    // 11. The inline lyric editor, the hover tooltip of the timing lanes and
    // the developer overlay.
    show_inline_lyric_editor(frame, *surface.text_font);
    if (args.mode == EditorMode::Timing && pointer.latest && canvas_hovered) {
        if (const auto tip = timing_lane_tooltip(args, layout, axis, pointer.latest->x, pointer.latest->y)) {
            ImGui::SetTooltip("%s", foundation::bounded_string(*tip).c_str());
        }
    }
    if (args.dev_tools) {
        draw.PushClipRect(ImVec2(layout.min_x, layout.min_y), ImVec2(layout.max_x, layout.max_y), true);
        paint_debug_overlay(paint, surface.mono_font != nullptr ? *surface.mono_font : *surface.text_font);
        draw.PopClipRect();
    }

    // 12.
    if (output.edited) {
        state.note_order_dirty = true;
    }
    return output;
}

} // namespace editor::ui
