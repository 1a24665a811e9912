/*
 * Shows the phones a note sings and lets the user replace them by typing or from a palette.
 * Drawing and editing are kept apart: show_phoneme_editor builds the plan, draws the widgets and
 * notes at most one action, and carry_out_phoneme_action performs it once everything is drawn. The
 * text being edited lives in `state.phoneme_buffer` between frames, and `state.phoneme_note` holds
 * the note whose editor is open. The document changes only through Apply, ApplyPhrase and
 * ResetAuto, so typing alone never asks for a writable document.
 */
#include "editor/ui/editor/inspector/phoneme_editor.h"

#include "base/white_space.h"
#include "editor/i18n/ui_message.h"
#include "editor/score/long_lyrics.h"
#include "editor/score/tempo_map.h"
#include "editor/ui/editor/inspector/string_field.h"
#include "editor/ui/editor/phoneme_palette/phoneme_palette.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <imgui.h>

#include <string>
#include <vector>

namespace editor::ui {

namespace {

using phoneme::PhoneRole;

constexpr std::array<PhoneRole, 4> kLegendRoles = {PhoneRole::Pre, PhoneRole::Anchor, PhoneRole::Tail,
                                                   PhoneRole::Breath};

// Only the two ends are trimmed, so "  k,a " becomes "k,a". A blank buffer gives no value rather
// than an empty string, which means applying it removes the override.
std::optional<std::string> override_value(const std::string& buffer) {
    const std::string_view trimmed = base::trim_white_space(buffer);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// The badge "phoneme-override" on a green frame.
void override_badge(settings::UiLanguage language) {
    const std::string text = foundation::tr_id(language, "phoneme-override");
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    const ImVec2 pad(5.0f, 1.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The frame goes into the draw list before the text, so the text lies on top of it.
    ImGui::GetWindowDrawList()->AddRectFilled(
        at, ImVec2(at.x + size.x + 2 * pad.x, at.y + size.y + 2 * pad.y), IM_COL32(5, 150, 105, 40), 3.0f);
    ImGui::SetCursorScreenPos(ImVec2(at.x + pad.x, at.y + pad.y));
    strong_label(text, Rgba8{5, 150, 105});
    // Drawing moved the cursor inside the frame. A dummy of no width at the frame's right edge, as
    // high as the frame, makes the layout count the whole badge: text of 60 by 14 gives a frame of
    // 70 by 16, and the dummy stands at x + 70 with height 16.
    ImGui::SetCursorScreenPos(ImVec2(at.x + size.x + 2 * pad.x, at.y));
    ImGui::Dummy(ImVec2(0.0f, size.y + 2 * pad.y));
}

void role_legend(settings::UiLanguage language) {
    for (std::size_t i = 0; i < kLegendRoles.size(); ++i) {
        if (i > 0) {
            ImGui::SameLine();
        }
        const Rgba8 colour = role_colour(kLegendRoles[i]);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float line = ImGui::GetTextLineHeight();
        const ImVec2 top(at.x, at.y + (line - 8.0f) * 0.5f);
        ImGui::GetWindowDrawList()->AddRectFilled(top, ImVec2(top.x + 8.0f, top.y + 8.0f),
                                                  IM_COL32(colour.r, colour.g, colour.b, 255), 2.0f);
        // Shapes in the draw list take no room in the layout, so the dummy reserves the square's
        // place before the label.
        ImGui::Dummy(ImVec2(8.0f, line));
        ImGui::SameLine(0.0f, 4.0f);
        coloured_label(foundation::tr_id(language, role_message(kLegendRoles[i])), kMutedText);
    }
}

// Whether one more phone, with its separator, fits into the override
// (no phone is longer than three bytes).
bool has_room_for_a_phone(const std::string& buffer) {
    return buffer.size() + 4 <= score::kMaxPhonemeOverrideBytes;
}

// The width of a button (or small button) showing `label`.
float button_width(const std::string& label) {
    // The `true` leaves out whatever follows "##", as the button does. A small button drops only
    // the vertical padding, so the same width holds for both kinds.
    return ImGui::CalcTextSize(label.c_str(), nullptr, true).x + 2 * ImGui::GetStyle().FramePadding.x;
}

// Key repeat is off, so a held key counts once. The test doesn't ask which widget has the
// keyboard.
bool escape_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
}

bool enter_pressed() {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
           ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

} // namespace

bool carry_out_phoneme_action(PhonemeAction action, InspectorDocument& document, const score::Note& note,
                              const phoneme::DisplayPlan& plan, std::span<const score::NoteId> targets,
                              InspectorState& state) {
    switch (action) {
    case PhonemeAction::Edit: {
        if (note.phoneme_override) {
            state.phoneme_buffer = *note.phoneme_override;
        } else {
            // The shown phones, as many whole ones as an override holds:
            // Apply stores what the buffer holds.
            std::string joined;
            for (std::size_t i = 0; i < plan.phones.size(); ++i) {
                const std::string& phone = plan.phones[i].phone;
                // The comma counts only from the second phone on: with "k,a" joined, a phone of
                // two bytes needs 3 + 1 + 2 = 6. The loop stops at the first phone that doesn't
                // fit instead of trying shorter ones after it, so the buffer stays an unbroken
                // beginning of the shown phones.
                if (joined.size() + (i > 0 ? 1 : 0) + phone.size() > score::kMaxPhonemeOverrideBytes) {
                    break;
                }
                if (i > 0) {
                    joined.push_back(',');
                }
                joined += phone;
            }
            state.phoneme_buffer = std::move(joined);
        }
        // This opens the editor: show_phoneme_editor compares it with the note's id and draws the
        // text field from the next frame on.
        state.phoneme_note = note.id;
        return false;
    }
    // The field or the palette has already changed the buffer, and the document waits for one of
    // the apply actions.
    case PhonemeAction::Typed:
        return false;
    case PhonemeAction::Apply: {
        // The note is looked up by id in the written document, because `note` is a const copy and
        // write() may hand out a different document from the one read so far.
        if (score::Note* target = document.write().find_note(note.id)) {
            target->phoneme_override = override_value(state.phoneme_buffer);
        }
        state.phoneme_note.reset();
        return true;
    }
    case PhonemeAction::ApplyPhrase: {
        // Worked out once, so every target gets the same value, including none when the buffer is
        // blank.
        const std::optional<std::string> value = override_value(state.phoneme_buffer);
        std::uint64_t with_boundaries = 0;
        score::ScoreDocument& written = document.write();
        for (const score::NoteId id : targets) {
            if (score::Note* target = written.find_note(id)) {
                target->phoneme_override = value;
                if (!target->timing_boundary_offsets.empty()) {
                    ++with_boundaries;
                }
            }
        }
        if (with_boundaries != 0) {
            // Stored only when a target has offsets; otherwise the state keeps the count it had.
            state.phoneme_boundary_notes = with_boundaries;
        }
        state.phoneme_note.reset();
        return true;
    }
    case PhonemeAction::ResetAuto: {
        if (score::Note* target = document.write().find_note(note.id)) {
            target->phoneme_override.reset();
        }
        state.phoneme_note.reset();
        return true;
    }
    case PhonemeAction::Cancel:
        state.phoneme_note.reset();
        return false;
    }
    // Each action returns from its own case, so only a value outside the enum gets here.
    return false;
}

bool show_phoneme_editor(settings::UiLanguage language, InspectorDocument& document, const score::Note& note,
                         std::optional<std::span<const phoneme::PhoneEvent>> events,
                         phoneme::ApplyOptions apply_scope, InspectorState& state) {
    // The note's phones among the events near its start, not among all.
    if (events) {
        const double start =
            score::tick_to_seconds(document.read().ppq, document.read().tempo_map, note.start_tick);
        // Event times are in units of 100 ns, so seconds are multiplied by ten million: a note
        // starting at 1.5 s is looked for around 15,000,000.
        events = phoneme::events_near_note(*events, note.id.value, phoneme::to_100ns(start * 10'000'000.0));
    }
    const phoneme::DisplayPlan plan = phoneme::display_plan_for_note(note, events);
    // The notes "same phrase" reaches: a walk over the voice, made only
    // while this note's editor is open (its button shows their number).
    std::vector<score::NoteId> targets;
    if (state.phoneme_note == note.id) {
        targets = phoneme::note_apply_targets(document.read(), note.id, apply_scope);
    }
    // A later assignment replaces an earlier one, so the order of the widgets below is also their
    // priority. Text typed in the frame Enter is pressed ends as Apply, not Typed, and Cancel,
    // tested last, wins over everything.
    std::optional<PhonemeAction> action;
    ImGui::PushID("phoneme_editor");

    // Header and legend.
    ImGui::AlignTextToFramePadding();
    strong_label(foundation::tr_id(language, "phoneme-title"));
    if (plan.from_override) {
        ImGui::SameLine();
        override_badge(language);
    } else if (!plan.phones.empty()) {
        ImGui::SameLine();
        coloured_label(foundation::tr_id(language, "phoneme-auto"), kMutedText);
    }
    role_legend(language);

    if (state.phoneme_note == note.id) {
        // Parsed before the field is drawn, so the chips show the buffer as the last frame left
        // it, and a new letter reaches them one frame later.
        const auto parsed = phoneme::parse_phone_override(state.phoneme_buffer);
        if (!parsed) {
            warning_label(parsed.error());
        } else if (parsed->empty()) {
            coloured_label(foundation::tr_id(language, "phoneme-empty"), kMutedText);
        } else {
            show_phone_chips(language, *parsed);
        }
        if (string_field("##phoneme_input", foundation::tr_id(language, "phoneme-input-hint"),
                         state.phoneme_buffer, remaining_width(), false, score::kMaxPhonemeOverrideBytes)) {
            action = PhonemeAction::Typed;
        }
        // Must follow the field directly, since the question concerns the last item drawn. Both
        // conditions are needed: a click elsewhere also deactivates the field, and Enter may be
        // meant for another widget.
        const bool entered = ImGui::IsItemDeactivated() && enter_pressed();

        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        PanelFrameStyle palette_frame;
        palette_frame.margin_x = 8.0f;
        palette_frame.margin_y = 8.0f;
        palette_frame.rounding = 6.0f;
        palette_frame.fill = IM_COL32(241, 245, 249, 255);
        palette_frame.border = IM_COL32(226, 232, 240, 255);
        begin_panel_frame(palette_frame);
        if (show_phoneme_palette(language, state.phoneme_buffer)) {
            action = PhonemeAction::Typed;
        }
        end_panel_frame();
        // Tested after both the field and the palette, as either may have filled the buffer in
        // this frame.
        if (!has_room_for_a_phone(state.phoneme_buffer)) {
            warning_label(foundation::tr_message(
                language,
                i18n::UiMessage("phoneme-override-full").with("bytes", score::kMaxPhonemeOverrideBytes)));
        }

        // The row wraps where the panel is too narrow for all four buttons.
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        if (ImGui::Button(foundation::tr_id(language, "action-apply").c_str()) || entered) {
            action = PhonemeAction::Apply;
        }
        const std::string phrase = foundation::tr_message(
            language, i18n::UiMessage("phoneme-same-phrase").with("count", targets.size()));
        // The wrap has to be decided before the button is drawn, hence the width measured from its
        // label.
        wrap_before(false, button_width(phrase));
        if (ImGui::SmallButton(foundation::bounded_string(phrase, "##same_phrase").c_str())) {
            action = PhonemeAction::ApplyPhrase;
        }
        hover_text(foundation::tr_id(language, "phoneme-same-phrase-hint"));
        const std::string automatic = foundation::tr_id(language, "phoneme-auto");
        wrap_before(false, button_width(automatic));
        if (ImGui::Button(foundation::bounded_string(automatic, "##reset_auto").c_str())) {
            action = PhonemeAction::ResetAuto;
        }
        const std::string cancel = foundation::tr_id(language, "action-cancel");
        wrap_before(false, button_width(cancel));
        // Escape closes the editor even when the text field doesn't have the keyboard.
        if (ImGui::Button(cancel.c_str()) || escape_pressed()) {
            action = PhonemeAction::Cancel;
        }
    } else {
        show_phone_chips(language, plan.phones);
        if (ImGui::Button(foundation::tr_id(language, "phoneme-edit").c_str())) {
            action = PhonemeAction::Edit;
        }
        // Without an override there is nothing to reset, so the button is left out.
        if (plan.from_override) {
            ImGui::SameLine();
            if (ImGui::SmallButton(foundation::tr_id(language, "phoneme-reset-auto").c_str())) {
                action = PhonemeAction::ResetAuto;
            }
        }
    }
    for (const std::string& warning : plan.errors) {
        warning_label(warning);
    }
    ImGui::PopID();
    if (!action) {
        return false;
    }
    // Runs after the last widget, so everything drawn in this frame saw the same document and
    // plan.
    return carry_out_phoneme_action(*action, document, note, plan, targets, state);
}

} // namespace editor::ui
