/*
 * Draws the project cluster as one row and, under its last button, a popup menu whose sections
 * depend on the editor mode and on how much the left area could hold. The popup asks
 * more_actions_sections which parts to show and then fills them from the app's current state. The
 * timing resets come in pairs: a can_reset function decides whether the button is enabled, and the
 * matching reset function tests it again before it takes a checkpoint and edits the notes. Popup,
 * button and tooltip calls refer to ImGui's last item, so their order matters.
 */
#include "editor/ui/application/view/action_bar_project.h"

#include "editor/ui/application/view/action_bar_colors.h"
#include "editor/ui/application/view/action_bar_row.h"
#include "editor/ui/application/view/action_bar_timeline.h"
#include "editor/ui/application/view/apply_options_panel.h"
#include "editor/ui/application/view/icon_galley.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>

namespace editor::ui {

namespace {

using editor::ui::PhIcon;
using keybinds::KeyAction;

// The Wide bar's bake button: 80 by 28 points in the button colours of its
// state, the glyph and the label centred as one group.
bool wide_bake_button(const char* label, const std::string& tooltip) {
    // The invisible button reserves the space and takes the click; everything visible is painted
    // over its rectangle afterwards. Its fixed id keeps the button's identity when the label
    // changes with the UI language.
    const bool clicked = ImGui::InvisibleButton("##action_bar_bake", ImVec2(80.0f, kBarWidgetHeight));
    const bool hovered = ImGui::IsItemHovered();
    // Active is tested before hovered because a button being pressed is normally hovered too, and
    // the pressed colour has to win.
    const ImGuiCol fill = ImGui::IsItemActive() ? ImGuiCol_ButtonActive
                          : hovered             ? ImGuiCol_ButtonHovered
                                                : ImGuiCol_Button;
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const float rounding = ImGui::GetStyle().FrameRounding;
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(min, max, ImGui::GetColorU32(fill), rounding);
    draw.AddRect(min, max, ImGui::GetColorU32(ImGuiCol_Border), rounding, 0, 1.0f);
    const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
    const std::array<char, 4> glyph = PhIcon::Waveform.utf8();
    const std::array<Galley, 2> row = {icon_galley(glyph, text, 16.0f),
                                       text_galley(label, FontFamily::Proportional, 12.0f, text)};
    paint_centred_row(draw, min, max, row, 5.0f);
    if (hovered) {
        ImGui::SetTooltip("%s", foundation::bounded_string(tooltip).c_str());
    }
    return clicked;
}

// A section heading of the menu: small muted text.
void overflow_heading(std::string_view text) {
    // Without an 11 point font the heading keeps the current one. The pop below repeats the same
    // null test so that ImGui's font stack stays balanced.
    ImFont* font = installed_fonts().font(FontFamily::Proportional, 11.0f);
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, kBarMutedText);
    foundation::bounded_label(text);
    ImGui::PopStyleColor();
    if (font != nullptr) {
        ImGui::PopFont();
    }
}

// A plain button, enabled or not, with the hint or the reason as tooltip.
bool reset_button(settings::UiLanguage language, const char* label, const char* hint, const char* disabled,
                  bool enabled) {
    // The button is drawn in both states, so the menu keeps its layout and a greyed button can
    // still explain itself.
    ImGui::BeginDisabled(!enabled);
    const bool clicked = ImGui::Button(foundation::tr_id(language, label).c_str());
    ImGui::EndDisabled();
    // This still refers to the button, since EndDisabled adds no item. bar_tooltip also reacts to
    // disabled items, which is how the `disabled` text gets shown.
    bar_tooltip(foundation::tr_id(language, enabled ? hint : disabled).c_str());
    return clicked && enabled;
}

// Called when `sections.editing` is set, which means Plan or Timing mode; the `plan` tests below
// therefore treat every other mode as Timing.
void show_editing_section(VelmoraApp& app, const MoreActionsSections& sections) {
    const settings::UiLanguage language = app.settings.language;
    overflow_heading(foundation::tr_id(language, "action-bar-editing"));
    const bool plan = app.mode == EditorMode::Plan;
    if (sections.apply_panel) {
        // Plan and Timing keep separate apply options in the roll, and the title has to describe
        // the same set that the controls below it edit.
        const phoneme::ApplyOptions& options = plan ? app.roll.inspector_apply_scope : app.roll.apply_scope;
        foundation::bounded_label(apply_options_title(language, options.scope));
        if (plan) {
            show_plan_apply_options(app);
        } else {
            show_timing_apply_options(app);
        }
    }
    // Plan mode ends here, as the resets belong to Timing mode.
    if (!sections.timing_resets) {
        return;
    }
    // A Wide bar in Timing mode has the resets without the panel, and then no line is drawn under
    // the heading.
    if (sections.apply_panel) {
        ImGui::Separator();
    }
    if (reset_button(language, "action-bar-reset-focused-timing", "action-bar-reset-focused-timing-hint",
                     "action-bar-reset-focused-timing-disabled", can_reset_focused_timing(app))) {
        // Closing the popup does not end this frame's drawing: the second button is still
        // submitted, and its enabled state is computed from the document after this reset.
        reset_focused_timing(app);
        ImGui::CloseCurrentPopup();
    }
    if (reset_button(language, "action-bar-reset-all-timing", "action-bar-reset-all-timing-hint",
                     "action-bar-reset-all-timing-disabled", can_reset_all_timing(*app.document))) {
        reset_all_timing(app);
        ImGui::CloseCurrentPopup();
    }
}

// Offers the Wide bar's timeline controls in menu form, plus the settings button. Only the
// settings button closes the menu, so zoom, grid and snap can be changed several times in a row.
void show_timeline_section(VelmoraApp& app, float content_width) {
    const settings::UiLanguage language = app.settings.language;
    overflow_heading(foundation::tr_id(language, "action-bar-timeline"));
    show_overflow_zoom_row(app, content_width);
    const std::string focus = foundation::tr_id(language, "action-bar-focus-c4-c5");
    if (ImGui::Button(focus.c_str())) {
        // Clearing the flag asks the roll to set up its layout again, just as the bar's own C4-C5
        // button does.
        app.roll.layout_initialized = false; // the menu stays open
    }
    bar_tooltip(focus.c_str());
    show_overflow_grid_row(app);
    ImGui::Checkbox(foundation::tr_id(language, "action-bar-snap-notes").c_str(), &app.settings.snap_notes);
    if (ImGui::Button(foundation::tr_id(language, "action-settings").c_str())) {
        app.settings_open = true;
        ImGui::CloseCurrentPopup();
    }
}

// `width` is the class the left area was laid out for, so that whatever it dropped turns up here.
void show_more_actions_menu(VelmoraApp& app, ActionBarWidth width, float content_width) {
    const MoreActionsSections sections = more_actions_sections(app.mode, width);
    bool first = true;
    // Draws a separator before each section except the first one shown. In Pitch mode with a Wide
    // left area Project is the sole section and gets no line above it.
    const auto section_break = [&first] {
        if (!first) {
            ImGui::Separator();
        }
        first = false;
    };
    if (sections.editing) {
        section_break();
        show_editing_section(app, sections);
    }
    if (sections.timeline) {
        section_break();
        show_timeline_section(app, content_width);
    }
    if (sections.project) {
        section_break();
        const settings::UiLanguage language = app.settings.language;
        overflow_heading(foundation::tr_id(language, "action-bar-project"));
        if (ImGui::Button(foundation::tr_id(language, "action-export-labels").c_str())) {
            app.export_labels();
            ImGui::CloseCurrentPopup();
        }
    }
}

} // namespace

// Three examples: Plan at Medium gives Editing with the apply panel, Timeline and Project; Timing
// at Wide gives Editing with the resets alone, then Project; Pitch at Medium gives Timeline and
// Project.
MoreActionsSections more_actions_sections(EditorMode mode, ActionBarWidth width) {
    const bool wide = width == ActionBarWidth::Wide;
    MoreActionsSections sections;
    sections.editing = (mode == EditorMode::Plan && !wide) || mode == EditorMode::Timing;
    // Derived from `editing`, so the panel can't be requested for Pitch mode, where
    // show_editing_section would take it for Timing.
    sections.apply_panel = sections.editing && !wide;
    sections.timing_resets = mode == EditorMode::Timing;
    sections.timeline = !wide;
    sections.project = true;
    return sections;
}

// False without a focused boundary, so the dereference below is reached only when there is one.
bool can_reset_focused_timing(const VelmoraApp& app) {
    if (!app.roll.focused_timing_phone) {
        return false;
    }
    const auto& [id, index] = *app.roll.focused_timing_phone;
    const auto& notes = app.document->notes;
    // The focus holds a note id rather than a pointer, so a note that no longer exists is simply
    // not found.
    const auto note =
        std::find_if(notes.begin(), notes.end(), [id](const score::Note& n) { return n.id == id; });
    // The order of the tests matters: the note must exist before its list is read, and the index
    // must lie inside the list. A list too short to reach the boundary counts as offset 0, so
    // there is nothing to reset.
    return note != notes.end() && index < note->timing_boundary_offsets.size() &&
           note->timing_boundary_offsets[index] != 0;
}

// A document without notes gives false, as does one whose offset lists hold nothing but zeros.
bool can_reset_all_timing(const score::ScoreDocument& document) {
    return std::any_of(document.notes.begin(), document.notes.end(), [](const score::Note& note) {
        return note.timing_nudge_ticks != 0 ||
               std::any_of(note.timing_boundary_offsets.begin(), note.timing_boundary_offsets.end(),
                           [](std::int32_t offset) { return offset != 0; });
    });
}

// The test is repeated here so that a call with nothing to reset leaves no empty undo step behind.
void reset_focused_timing(VelmoraApp& app) {
    if (!can_reset_focused_timing(app)) {
        return;
    }
    // A copy, not a reference into the roll, so the values don't depend on what the calls below do
    // to the app.
    const auto [id, index] = *app.roll.focused_timing_phone;
    // The checkpoint has to come before the edit, or the undo step would hold the offset already
    // reset.
    app.checkpoint();
    for (score::Note& note : app.edit_document().notes) {
        if (note.id == id) {
            note.set_boundary_offset(index, 0);
            // Stops at the first note with the id, the same one can_reset_focused_timing examined.
            break;
        }
    }
}

void reset_all_timing(VelmoraApp& app) {
    if (!can_reset_all_timing(*app.document)) {
        return;
    }
    // One checkpoint ahead of the loop makes the whole reset a single undo step, however many
    // notes it changes.
    app.checkpoint();
    for (score::Note& note : app.edit_document().notes) {
        note.timing_nudge_ticks = 0;
        // An empty list means the same as all zeros to both can_reset functions, so both resets
        // are unavailable afterwards.
        note.timing_boundary_offsets.clear();
    }
}

// `width` picks the look of the bake button, while `left_width` picks the menu's sections. They
// can differ: a Wide bar whose left area fell back to Medium shows the labelled bake button, and
// its menu has the timeline section.
void show_project_cluster(VelmoraApp& app, ActionBarWidth width, ActionBarWidth left_width,
                          float content_width) {
    const settings::UiLanguage language = app.settings.language;
    // Centres the 28 point line in the window: in one 44 points high it starts at (44 - 28) / 2 =
    // 8.
    BarRow row((ImGui::GetWindowHeight() - kBarWidgetHeight) * 0.5f, kBarGap);
    row.next(kBarWidgetHeight);
    if (foundation::icon_btn_selected(
            PhIcon::FloppyDisk, false,
            fmt::format("{} (Ctrl+S)", foundation::tr_id(language, "action-save")))) {
        app.save_project(false);
    }
    row.next(kBarWidgetHeight);
    // The begin and end calls are unconditional, so the pair stays balanced even when the undo
    // between them changes whether the list is empty.
    ImGui::BeginDisabled(app.undo.undo_entries().empty());
    if (foundation::icon_btn_selected(
            PhIcon::ArrowCounterClockwise, false,
            fmt::format("{} (Ctrl+Z)", foundation::tr_id(language, "action-undo")))) {
        app.do_undo();
    }
    ImGui::EndDisabled();
    row.next(kBarWidgetHeight);
    ImGui::BeginDisabled(app.undo.redo_entries().empty());
    if (foundation::icon_btn_selected(
            PhIcon::ArrowClockwise, false,
            fmt::format("{} (Ctrl+Y)", foundation::tr_id(language, "action-redo")))) {
        app.do_redo();
    }
    ImGui::EndDisabled();
    row.next(kBarWidgetHeight);
    const std::string bake_tip =
        fmt::format("{} ({})", foundation::tr_id(language, "action-bake-voice-stems"),
                    app.settings.keybinds.label(KeyAction::Bake));
    // Both forms share the tooltip with the key chord; the icon form has no other text to name the
    // action.
    const bool bake = width == ActionBarWidth::Wide
                          ? wide_bake_button(foundation::tr_id(language, "action-bake").c_str(), bake_tip)
                          : foundation::icon_btn_selected(PhIcon::Waveform, false, bake_tip);
    if (bake) {
        app.render_mix();
    }
    row.next(kBarWidgetHeight);
    const bool more = foundation::icon_btn_selected(PhIcon::DotsThree, false,
                                                    foundation::tr_id(language, "action-bar-more-actions"));
    // Has to follow the button directly, because it reads whether the last item was just pressed.
    // The anchor below uses the same item's rectangle.
    toggle_popup_on_click(more, kMoreActionsPopup);
    // Right-aligned under the button.
    const ImVec2 anchor(ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y);
    // The pivot (1, 0) puts the popup's top right corner on the anchor, so a wider menu grows to
    // the left, away from the bar's right end. When the popup is closed, BeginPopup discards these
    // settings and they don't reach another window.
    ImGui::SetNextWindowPos(anchor, ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSizeConstraints(ImVec2(252.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopup(kMoreActionsPopup)) {
        show_more_actions_menu(app, left_width, content_width);
        ImGui::EndPopup();
    }
}

} // namespace editor::ui
