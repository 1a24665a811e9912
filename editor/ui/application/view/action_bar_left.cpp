/*
 * Draws the left area in one pass, with the shared row placing each widget before it is submitted.
 * The transport, time, tempo and mode selector show at every width, while the mode and the width
 * class decide what follows them. Drag fields work on a local copy of their value, and a change
 * reaches the document through change_tempo_at_playhead or set_pitch_seed. The trailing controls
 * are measured before they are drawn, and the returned class tells the caller whether they were
 * shown.
 */
#include "editor/ui/application/view/action_bar_left.h"

#include "base/numeric.h"
#include "editor/score/tempo_map.h"
#include "editor/ui/application/view/action_bar_colors.h"
#include "editor/ui/application/view/action_bar_row.h"
#include "editor/ui/application/view/action_bar_timeline.h"
#include "editor/ui/application/view/action_bar_tools.h"
#include "editor/ui/application/view/apply_options_panel.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/piano_roll/tempo_ruler_menu.h"

#include <fmt/format.h>
#include <imgui.h>

#include <cfloat>
#include <cmath>
#include <limits>

namespace editor::ui {

namespace {

using editor::ui::PhIcon;
using keybinds::KeyAction;

// The limits are doubles because DragScalar reads them through untyped pointers as the type named
// in the call, here ImGuiDataType_Double.
constexpr double kMinBarTempo = 40.0;
constexpr double kMaxBarTempo = 240.0;
constexpr std::uint32_t kMaxPitchSeed = 16'777'215;

// A drag field's printf format: `prefix` (its '%' doubled) and `number`.
std::string drag_format(std::string_view prefix, std::string_view number) {
    std::string format;
    for (const char c : prefix) {
        format += c;
        // The result is read as a printf format, where a lone '%' from a translation would start a
        // conversion. A prefix "5% " with "%g" becomes "5%% %g" and shows as "5% 120".
        if (c == '%') {
            format += '%';
        }
    }
    format += number;
    return format;
}

std::string chord_tooltip(std::string_view text, const VelmoraApp& app, KeyAction action) {
    return fmt::format("{} ({})", text, app.settings.keybinds.label(action));
}

void show_transport(VelmoraApp& app, BarRow& row, ViewportCommands& commands) {
    const settings::UiLanguage language = app.settings.language;
    row.next(kBarWidgetHeight);
    const std::string play_tip = chord_tooltip(
        foundation::tr_id(language, app.playing ? "action-pause" : "action-play"), app, KeyAction::PlayPause);
    // Icon, fill and tooltip show what a click will do, not the present state: while playing, the
    // button is Pause.
    if (foundation::icon_btn_filled(app.playing ? PhIcon::Pause : PhIcon::Play,
                                    app.playing ? kBarPauseFill : kBarPlayFill, kBarWhite, play_tip, 40.0f)) {
        app.toggle_playback(commands);
    }
    row.next(kBarWidgetHeight);
    const std::string stop_tip = fmt::format("{} \u2014 {} ({})", foundation::tr_id(language, "action-stop"),
                                             foundation::tr_id(language, "action-bar-seek-start"),
                                             app.settings.keybinds.label(KeyAction::SeekStart));
    if (foundation::icon_btn_filled(PhIcon::Stop, kBarLightFill, kBarDarkGlyph, stop_tip, 32.0f)) {
        app.stop_and_rewind();
    }
}

void show_playhead_time(const VelmoraApp& app, BarRow& row) {
    row.next(kBarWidgetHeight);
    const std::string text = foundation::bounded_string(playhead_time_text(*app.document, app.playhead_tick));
    // The dummy item reserves a fixed 48 points, so the widgets after it don't shift as the digits
    // change. The text is painted over it through the draw list, which submits no item and leaves
    // the layout alone.
    ImGui::Dummy(ImVec2(48.0f, kBarWidgetHeight));
    const ImVec2 min = ImGui::GetItemRectMin();
    if (ImFont* font = installed_fonts().font(FontFamily::Monospace, 13.0f)) {
        const ImVec2 size = font->CalcTextSizeA(13.0f, FLT_MAX, 0.0f, text.c_str());
        // Centred in the reserved box: text 30 points wide starts (48 - 30) / 2 = 9 points in.
        ImGui::GetWindowDrawList()->AddText(
            font, 13.0f, ImVec2(min.x + (48.0f - size.x) * 0.5f, min.y + (kBarWidgetHeight - size.y) * 0.5f),
            ImGui::GetColorU32(ImGuiCol_Text), text.c_str());
    }
    bar_tooltip(foundation::tr_id(app.settings.language, "action-bar-playhead-time").c_str());
}

void show_tempo(VelmoraApp& app, BarRow& row) {
    row.next(kBarWidgetHeight);
    const double shown = tempo_at_playhead(*app.document, app.playhead_tick);
    // The field edits this copy; the document keeps its tempo until change_tempo_at_playhead runs.
    double value = shown;
    const std::string format =
        drag_format(foundation::tr_id(app.settings.language, "action-bar-bpm-prefix"), "%g");
    ImGui::SetNextItemWidth(64.0f);
    // Taken under the same id stack as the field below, so it equals that widget's own id.
    const ImGuiID field = ImGui::GetID("##action_bar_tempo");
    bool changed = false;
    {
        const TallFrames tall;
        changed = ImGui::DragScalar("##action_bar_tempo", ImGuiDataType_Double, &value, 0.5f, &kMinBarTempo,
                                    &kMaxBarTempo, format.c_str());
    }
    // Whether this drag (from the press to the release) has taken its undo
    // snapshot yet: one step undoes the whole drag.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // One past the field's id, to keep the flag in a storage slot of its own.
    const ImGuiID snapshot_key = field + 1;
    // This asks about the last submitted item, so it has to follow the drag field directly. It
    // also has to come before the change is handled, or a press that already moves the value would
    // see the flag left by the previous drag.
    if (ImGui::IsItemActivated()) {
        storage->SetBool(snapshot_key, false);
    }
    if (changed) {
        bool snapshot_taken = storage->GetBool(snapshot_key);
        change_tempo_at_playhead(app, value, snapshot_taken);
        // The local flag is gone after this frame; storing it back lets the drag's later frames
        // skip the snapshot.
        storage->SetBool(snapshot_key, snapshot_taken);
    }
    bar_tooltip(foundation::tr_id(app.settings.language, "action-bar-tempo-hint").c_str());
}

void show_mode_selector_frame(VelmoraApp& app, BarRow& row, bool labels) {
    row.next(kBarWidgetHeight, kBarSpacedGap);
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    // The frame goes under the buttons: they are drawn first on the upper
    // layer, then the frame around what they took.
    draw.ChannelsSplit(2);
    draw.ChannelsSetCurrent(1);
    // The group turns the buttons into one item, whose rectangle then gives the frame its size.
    ImGui::BeginGroup();
    show_mode_selector(app, labels);
    ImGui::EndGroup();
    draw.ChannelsSetCurrent(0);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    draw.AddRectFilled(min, max, kBarLightFill, 4.0f);
    draw.AddRect(min, max, kBarBorder, 4.0f, 0, 1.0f);
    // Merging puts layer 0, the frame, beneath layer 1, the buttons, and ends the split so that
    // later widgets draw normally.
    draw.ChannelsMerge();
}

void show_pitch_seed(VelmoraApp& app, BarRow& row, ActionBarWidth width) {
    row.next(kBarWidgetHeight, kBarSpacedGap);
    const bool narrow = width == ActionBarWidth::Narrow;
    const settings::UiLanguage language = app.settings.language;
    std::uint32_t seed = shown_pitch_seed(*app.document);
    const std::string format = drag_format(
        foundation::tr_id(language, narrow ? "action-bar-seed-short" : "action-bar-seed-prefix"), "%u");
    // Minimum and maximum must be 32-bit unsigned like the seed, since the field reads them
    // through pointers as ImGuiDataType_U32.
    const std::uint32_t min = 0;
    const std::uint32_t max = kMaxPitchSeed;
    ImGui::SetNextItemWidth(narrow ? 72.0f : 104.0f);
    bool changed = false;
    {
        const TallFrames tall;
        changed = ImGui::DragScalar("##action_bar_seed", ImGuiDataType_U32, &seed, 1.0f, &min, &max,
                                    format.c_str());
    }
    if (changed) {
        set_pitch_seed(app, seed);
    }
    bar_tooltip(foundation::tr_id(language, "action-bar-pitch-seed-hint").c_str());
}

// The apply box's closed text, and its width: 96 points, or as wide as the
// text needs when that is more.
std::string apply_combo_title(const VelmoraApp& app) {
    const phoneme::ApplyOptions& options =
        app.mode == EditorMode::Plan ? app.roll.inspector_apply_scope : app.roll.apply_scope;
    return apply_options_title(app.settings.language, options.scope);
}

float apply_combo_width(const std::string& title) {
    // With a frame padding of 4, text 100 points wide gives 108, while text 80 points wide needs
    // 88 and gets 96.
    return std::max(96.0f, ImGui::CalcTextSize(title.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x);
}

void show_apply_combo(VelmoraApp& app, BarRow& row) {
    row.next(kBarWidgetHeight, kBarSpacedGap);
    const bool plan = app.mode == EditorMode::Plan;
    const std::string title = foundation::bounded_string(apply_combo_title(app));
    ImGui::SetNextItemWidth(apply_combo_width(title));
    // Declared outside the block so that the tall frame style ends before the popup's contents are
    // drawn.
    bool open = false;
    {
        const TallFrames tall;
        // The box is narrow: its text gets the room of the arrow.
        open = ImGui::BeginCombo(plan ? "##action_bar_plan_apply" : "##action_bar_timing_apply",
                                 title.c_str(), ImGuiComboFlags_NoArrowButton);
    }
    // EndCombo may be called only when BeginCombo returned true.
    if (open) {
        if (plan) {
            show_plan_apply_options(app);
        } else {
            show_timing_apply_options(app);
        }
        ImGui::EndCombo();
    }
}

} // namespace

std::string playhead_time_text(const score::ScoreDocument& document, double playhead_tick) {
    double seconds = score::tick_to_seconds(document.ppq, document.tempo_map, playhead_tick);
    // Written as a negated test so that NaN becomes zero too, along with negative times.
    if (!(seconds > 0.0)) {
        seconds = 0.0;
    }
    const double whole_minutes = std::floor(seconds / 60.0);
    const std::uint32_t minutes = base::saturating_cast<std::uint32_t>(whole_minutes);
    // Seconds are padded to five characters: 65.25 seconds gives one minute and 5.25 left over,
    // shown as "1:05.25".
    return fmt::format("{}:{:05.2f}", minutes, seconds - 60.0 * static_cast<double>(minutes));
}

// The tempo lookup and the tempo edit both convert the playhead here, so the value shown and the
// point changed agree on the tick.
std::uint32_t playhead_whole_tick(double playhead_tick) {
    return base::saturating_cast<std::uint32_t>(playhead_tick);
}

double tempo_at_playhead(const score::ScoreDocument& document, double playhead_tick) {
    return tempo_in_force(document.tempo_map, playhead_whole_tick(playhead_tick));
}

std::uint32_t tempo_anchor_tick(const score::ScoreDocument& document, std::uint32_t tick) {
    std::uint32_t anchor = 0;
    // The last match in list order wins, so this relies on points sorted by tick. With points at
    // 0, 480 and 960, tick 700 gives 480; with no point at or before the tick, the result is 0.
    for (const score::TempoPoint& point : document.tempo_map) {
        if (point.tick <= tick) {
            anchor = point.tick;
        }
    }
    return anchor;
}

bool change_tempo_at_playhead(VelmoraApp& app, double dragged, bool& snapshot_taken) {
    const double shown = tempo_at_playhead(*app.document, app.playhead_tick);
    // The negated test also turns away NaN. Doubles between 40 and 240 lie farther apart than
    // epsilon, so any real difference in that range counts as a change.
    if (!(std::fabs(dragged - shown) > std::numeric_limits<double>::epsilon())) {
        return false;
    }
    if (!snapshot_taken) {
        // The push has to come before edit_document, so that undo returns to the tempo from before
        // the drag.
        app.undo.push(app.document);
        snapshot_taken = true;
    }
    const std::uint32_t anchor = tempo_anchor_tick(*app.document, playhead_whole_tick(app.playhead_tick));
    // This changes the point in force at the playhead, not one at the playhead's own tick, so the
    // new tempo reaches back to the anchor.
    app.edit_document().set_tempo_point_preserving_wall(anchor, dragged);
    app.invalidate_tempo_change();
    return true;
}

std::uint32_t shown_pitch_seed(const score::ScoreDocument& document) {
    const std::size_t active = document.active_channel.value;
    // An active channel without a cast falls back to the first cast, and a document with no casts
    // shows 0.
    if (active < document.casts.size()) {
        return document.casts[active].pitch_seed;
    }
    return document.casts.empty() ? 0 : document.casts.front().pitch_seed;
}

void set_pitch_seed(VelmoraApp& app, std::uint32_t seed) {
    score::ScoreDocument& document = app.edit_document();
    document.cast_mut(document.active_channel).pitch_seed = seed;
    app.document_edited(DocumentEdit::Sound);
    app.schedule_engine_preview(app.edit_revision + 1);
}

// Returns the class that was really shown, which can be lower than the one asked for: a Wide bar
// without room for its trailing controls reports Medium.
ActionBarWidth show_action_bar_left(VelmoraApp& app, ActionBarWidth width, float content_width,
                                    ViewportCommands& commands) {
    // Half the spare height goes above the widgets, which centres the row vertically.
    BarRow row((ImGui::GetWindowHeight() - kBarWidgetHeight) * 0.5f, kBarGap);
    show_transport(app, row, commands);
    show_playhead_time(app, row);
    show_tempo(app, row);
    show_mode_selector_frame(app, row, width != ActionBarWidth::Narrow);
    if (app.mode == EditorMode::Pitch) {
        show_pitch_seed(app, row, width);
    }
    if (app.mode == EditorMode::Plan) {
        row.next(kBarWidgetHeight, kBarSpacedGap);
        if (width == ActionBarWidth::Narrow) {
            show_selected_tool_popup(app);
        } else {
            // Grouped so that the row and the room measurement below see the tools as one item.
            ImGui::BeginGroup();
            show_plan_tools(app);
            ImGui::EndGroup();
        }
    }
    if (width != ActionBarWidth::Wide) {
        return width;
    }
    // What follows is placed only when all of it fits, measured before any
    // of it is drawn.
    const float settings_width = 32.0f;
    // Each trailing block is counted with the gap before it. This sum must match what is drawn
    // below: a control added there but not here could run past the area's edge.
    float needed = kBarSpacedGap + timeline_controls_width(app) + kBarSpacedGap + settings_width;
    if (app.mode != EditorMode::Pitch) {
        needed += kBarSpacedGap + apply_combo_width(apply_combo_title(app));
    }
    // Free space from the right edge of the last item to the window's right edge. If the window
    // ends at 900 and the item at 500, the room is 400, and a need of 410 leaves the controls out.
    const float room = ImGui::GetWindowPos().x + ImGui::GetWindowSize().x - ImGui::GetItemRectMax().x;
    if (needed > room) {
        return ActionBarWidth::Medium;
    }
    // The same condition as in the sum above; the two must change together.
    if (app.mode != EditorMode::Pitch) {
        show_apply_combo(app, row);
    }
    row.next(kBarWidgetHeight, kBarSpacedGap);
    ImGui::BeginGroup();
    show_timeline_controls(app, content_width);
    ImGui::EndGroup();
    row.next(kBarWidgetHeight, kBarSpacedGap);
    const std::string settings_tip =
        chord_tooltip(foundation::tr_id(app.settings.language, "action-settings"), app, KeyAction::Settings);
    if (foundation::icon_btn_selected(PhIcon::Sliders, false, settings_tip)) {
        // The click just raises a flag in the application; no settings window is drawn here.
        app.settings_open = true;
    }
    return width;
}

} // namespace editor::ui
