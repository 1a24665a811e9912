/*
 * Lays out the inspector panel for one frame and reports whether the user changed anything.
 * show_inspector draws the title, then multi_select or single_note_block depending on the
 * selection's size, then the plug-in parameters, with the preset row and layer stack above them in
 * Pitch mode. The note blocks take a copy of the note for display and look it up again by id in
 * the writable document when they edit, so an earlier block may change or reorder notes in the
 * same frame. A chosen preset action is handed back to the caller, not carried out here.
 */
#include "editor/ui/editor/inspector/show_inspector.h"

#include "editor/i18n/ui_message.h"
#include "editor/ui/editor/inspector/phoneme_editor.h"
#include "editor/ui/editor/inspector/pitch_expression_block.h"
#include "editor/ui/editor/inspector/pitch_layer_stack.h"
#include "editor/ui/editor/inspector/plugin_parameter_rows.h"
#include "editor/ui/foundation/icons.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"

#include <fmt/format.h>
#include <imgui.h>

#include <array>
#include <vector>

namespace editor::ui {

namespace {

using score::SlurEdge;

// From soft to loud, the order of the menu. The same strings are stored in the note's `dynamic`.
constexpr std::array<std::string_view, 6> kDynamics = {"pp", "p", "mp", "mf", "f", "ff"};

std::string_view mode_literal(EditorMode mode) {
    switch (mode) {
    case EditorMode::Plan:
        return "Plan";
    case EditorMode::Timing:
        return "Timing";
    case EditorMode::Pitch:
        // Pitch leaves the switch for the final return, so the function ends with a value on every
        // path.
        break;
    }
    return "Pitch";
}

void inspector_gap(float height) {
    ImGui::Dummy(ImVec2(0.0f, height));
}

// Names both the note's present state and the three buttons of articulation_block, so the two use
// the same wording.
std::string_view slur_message(const std::optional<SlurEdge>& slur) {
    if (!slur) {
        return "inspector-slur-none";
    }
    return *slur == SlurEdge::Start ? "inspector-slur-start" : "inspector-slur-stop";
}

// The preset row: "inspector-profile" and, at the right end, the menu
// button with the three vertical dots.
void preset_row(settings::UiLanguage language, std::optional<PresetAction>& action) {
    ImGui::AlignTextToFramePadding();
    strong_label(foundation::tr_id(language, "inspector-profile"));
    const std::string glyph = PhIcon::DotsThreeVertical.text();
    ImFont* font = installed_fonts().font(FontFamily::Phosphor, 15.0f);
    // Without the icon font the glyph's width is taken as 15, the size the font would have been
    // asked for.
    const float glyph_width =
        font != nullptr ? font->CalcTextSizeA(15.0f, FLT_MAX, 0.0f, glyph.c_str()).x : 15.0f;
    // The button adds the frame padding on both sides: a glyph of 15 with a padding of 4 takes 15
    // + 2 * 4 = 23.
    const float width = glyph_width + 2 * ImGui::GetStyle().FramePadding.x;
    ImGui::SameLine();
    const float x = content_right() - width;
    // The cursor moves only to the right. In a panel too narrow for that the button stays directly
    // behind the label instead of covering it.
    if (x > ImGui::GetCursorScreenPos().x) {
        ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
    }
    if (font != nullptr) {
        ImGui::PushFont(font);
    }
    const bool open = ImGui::Button(foundation::bounded_string(glyph, "##preset_menu").c_str());
    // Restored under the same condition as the push, and before the hint and the menu, whose words
    // must not be drawn in the icon font.
    if (font != nullptr) {
        ImGui::PopFont();
    }
    hover_text(foundation::tr_id(language, "inspector-preset-actions-hint"));
    if (open) {
        ImGui::OpenPopup("preset_actions");
    }
    // Runs in every frame, not just after the click: OpenPopup marks the popup as open once, and
    // BeginPopup then says whether it still is. Both must use the same name at the same id level.
    if (ImGui::BeginPopup("preset_actions")) {
        preset_menu(language, action);
        ImGui::EndPopup();
    }
}

bool single_note_block(const InspectorArgs& args, const score::Note& note) {
    const settings::UiLanguage language = args.language;
    // The length is unsigned, so an end before the start would wrap to a huge number. From 480 to
    // 960 gives 480; from 480 to 400 gives 0.
    const std::uint32_t length = note.end_tick > note.start_tick ? note.end_tick - note.start_tick : 0;
    weak_label(fmt::format("#{} - MIDI {} - {}-{} ({}t)", note.id.value, note.midi, note.start_tick,
                           note.end_tick, length));
    // A move here is not seen by the blocks below, which keep showing the values `note` had when
    // the frame began; their edits still reach the moved note through its id.
    bool changed = channel_row(language, args.document, note);
    if (args.mode == EditorMode::Pitch) {
        inspector_gap(4.0f);
        changed |= pitch_expression_block(language, args.document, note, args.hook_timings);
    } else {
        inspector_gap(4.0f);
        strong_label(foundation::tr_id(language, "inspector-lyric"));
        changed |= lyric_box(language, args.document, note, args.selection, args.state);
        inspector_gap(4.0f);
        changed |= show_phoneme_editor(language, args.document, note,
                                       std::optional<std::span<const phoneme::PhoneEvent>>(args.phone_events),
                                       args.apply_scope, args.state);
        inspector_gap(4.0f);
        strong_label(foundation::tr_id(language, "inspector-articulation"));
        changed |= articulation_block(language, args.document, note);
    }
    inspector_gap(8.0f);
    return changed;
}

} // namespace

bool multi_select(settings::UiLanguage language, InspectorDocument& lent,
                  const std::set<score::NoteId>& selection) {
    bool changed = false;
    if (ImGui::Button(foundation::tr_id(language, "inspector-slur").c_str())) {
        // The set is ordered, so the ids are passed on in ascending id order, not in the order the
        // user clicked the notes.
        const std::vector<score::NoteId> ids(selection.begin(), selection.end());
        lent.write().slur_selection(ids);
        changed = true;
    }
    ImGui::SameLine();
    if (ImGui::Button(foundation::tr_id(language, "inspector-clear-slurs").c_str())) {
        score::ScoreDocument& document = lent.write();
        for (const score::NoteId id : selection) {
            // A selected id that is no longer in the document is passed over.
            if (score::Note* note = document.find_note(id)) {
                note->slur.reset();
            }
        }
        changed = true;
    }
    // One loop for any boolean field of a note, chosen by member pointer. It sets the mark and
    // never clears it, so a mixed selection ends up with all its notes marked. The result is true
    // when at least one id was found, even if that note had the mark already.
    const auto mark_all = [&](bool score::Note::*field) {
        bool wrote = false;
        score::ScoreDocument& document = lent.write();
        for (const score::NoteId id : selection) {
            if (score::Note* note = document.find_note(id)) {
                note->*field = true;
                wrote = true;
            }
        }
        return wrote;
    };
    if (ImGui::Button(foundation::tr_id(language, "inspector-breath").c_str())) {
        changed |= mark_all(&score::Note::breath);
    }
    ImGui::SameLine();
    if (ImGui::Button(foundation::tr_id(language, "inspector-accent").c_str())) {
        changed |= mark_all(&score::Note::accent);
    }
    return changed;
}

bool move_note_to_channel(score::ScoreDocument& document, const score::Note& note,
                          score::MidiChannel target) {
    // The interval is settled before anything changes, so a channel without room leaves the note
    // as it was.
    const auto fitted = document.fit_interval(target, note.start_tick, note.end_tick, note.id);
    if (!fitted) {
        return false;
    }
    score::Note* moved = document.find_note(note.id);
    if (moved == nullptr) {
        return false;
    }
    moved->channel = target;
    // Both ends come from the fitted interval, which need not equal the note's old one.
    moved->start_tick = fitted->first;
    moved->end_tick = fitted->second;
    // Keeps the document's note order (channel first).
    document.sort_notes();
    return true;
}

bool channel_row(settings::UiLanguage language, InspectorDocument& document, const score::Note& note) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(foundation::tr_id(language, "inspector-channel").c_str());
    ImGui::SameLine();
    // The menu edits this copy. It is compared with the note's channel once the menu is drawn, so
    // a closed menu and a second pick of the current channel both end without a write.
    std::uint8_t choice = note.channel.value;
    ImGui::SetNextItemWidth(90.0f);
    if (ImGui::BeginCombo("##note_ch",
                          foundation::bounded_string(fmt::format("Ch {}", note.channel.value + 1)).c_str())) {
        for (std::uint8_t channel = 0; channel < score::kChannelCount; ++channel) {
            // Channels are stored from 0 and shown from 1: value 0 reads "Ch 1".
            if (ImGui::Selectable(foundation::bounded_string(fmt::format("Ch {}", channel + 1)).c_str(),
                                  channel == choice)) {
                choice = channel;
            }
        }
        ImGui::EndCombo();
    }
    if (choice == note.channel.value) {
        return false;
    }
    if (move_note_to_channel(document.write(), note, score::MidiChannel(choice))) {
        return true;
    }
    ImGui::SameLine();
    warning_label(foundation::tr_id(language, "inspector-no-free-slot"));
    return false;
}

bool articulation_block(settings::UiLanguage language, InspectorDocument& document, const score::Note& note) {
    bool changed = false;
    // Shared by all widgets of this block. Each passes a change to its own single field, so what
    // another widget or block wrote to the note in the same frame is kept; assigning the whole
    // copy back would undo it.
    const auto write = [&](auto&& apply) {
        if (score::Note* target = document.write().find_note(note.id)) {
            apply(*target);
        }
        changed = true;
    };
    // ImGui toggles through a pointer, and `note` is constant, so the check boxes work on local
    // copies.
    bool breath = note.breath;
    bool accent = note.accent;
    bool staccato = note.staccato;
    if (ImGui::Checkbox(foundation::tr_id(language, "inspector-breath").c_str(), &breath)) {
        write([&](score::Note& n) { n.breath = breath; });
    }
    ImGui::SameLine();
    if (ImGui::Checkbox(foundation::tr_id(language, "inspector-accent").c_str(), &accent)) {
        write([&](score::Note& n) { n.accent = accent; });
    }
    ImGui::SameLine();
    if (ImGui::Checkbox(foundation::tr_id(language, "inspector-staccato").c_str(), &staccato)) {
        write([&](score::Note& n) { n.staccato = staccato; });
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(foundation::tr_id(language, "inspector-slur").c_str());
    ImGui::SameLine();
    weak_label(foundation::tr_id(language, slur_message(note.slur)));
    // The empty mark comes first and removes the slur; the position in the array is also the
    // button's id.
    const std::array<std::optional<SlurEdge>, 3> marks = {std::nullopt, SlurEdge::Start, SlurEdge::Stop};
    ImGui::PushID("slur_marks");
    for (std::size_t i = 0; i < marks.size(); ++i) {
        ImGui::SameLine();
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::SmallButton(foundation::tr_id(language, slur_message(marks[i])).c_str())) {
            write([&](score::Note& n) { n.slur = marks[i]; });
        }
        ImGui::PopID();
    }
    ImGui::PopID();

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(foundation::tr_id(language, "inspector-dynamic").c_str());
    ImGui::SameLine();
    const std::string inherit = foundation::tr_id(language, "inspector-dynamic-inherit");
    std::optional<std::string> choice = note.dynamic;
    ImGui::SetNextItemWidth(110.0f);
    // A note without a dynamic shows the inherit text. One whose dynamic is not in the list shows
    // its own text, and no entry is highlighted.
    if (ImGui::BeginCombo("##dyn", foundation::bounded_string(note.dynamic.value_or(inherit)).c_str())) {
        if (ImGui::Selectable(foundation::bounded_string(inherit, "##inherit").c_str(),
                              !choice.has_value())) {
            choice.reset();
        }
        for (const std::string_view dynamic : kDynamics) {
            if (ImGui::Selectable(foundation::bounded_string(dynamic).c_str(), choice == dynamic)) {
                choice = std::string(dynamic);
            }
        }
        ImGui::EndCombo();
    }
    // Compared after the menu, so choosing the entry that is already set writes nothing. An empty
    // choice differs from any text, which lets the inherit entry clear the dynamic.
    if (choice != note.dynamic) {
        write([&](score::Note& n) { n.dynamic = choice; });
    }
    return changed;
}

InspectorOutput show_inspector(const InspectorArgs& args) {
    InspectorOutput out;
    const settings::UiLanguage language = args.language;
    InspectorDocument& document = args.document;

    strong_label(foundation::tr_id(language, "inspector-title"), 15.0f);
    weak_label(
        foundation::tr_message(language, i18n::UiMessage("inspector-voice-mode")
                                             .with("channel", document.read().active_channel.value + 1u)
                                             .with("mode", mode_literal(args.mode))));
    inspector_gap(4.0f);

    if (args.selection.size() >= 2) {
        foundation::bounded_label(foundation::tr_message(
            language, i18n::UiMessage("inspector-notes-selected").with("count", args.selection.size())));
        out.changed |= multi_select(language, document, args.selection);
        inspector_gap(6.0f);
    } else if (args.selection.size() == 1) {
        const score::Note* found = document.find_note(*args.selection.begin());
        // An id that is no longer in the document draws no note block; the rest of the panel still
        // appears.
        if (found != nullptr) {
            // A copy, because the blocks write to the document and a channel change sorts its
            // notes, after which `found` could point at another note.
            const score::Note note = *found;
            out.changed |= single_note_block(args, note);
        }
    }

    if (args.mode == EditorMode::Pitch) {
        preset_row(language, out.preset_action);
        out.changed |= pitch_component_stack(args.attribute_rows, document, language, args.hook_timings);
        // The final true leaves out the post-pitch rows, which the stack above has drawn already;
        // otherwise they would appear twice. The other modes pass false, as they have no stack, so
        // such a package's plan and timing controls are listed here.
        out.changed |= flat_plugin_groups(document, args.attribute_rows, args.mode, args.plugin_flag, true);
    } else {
        out.changed |= flat_plugin_groups(document, args.attribute_rows, args.mode, args.plugin_flag, false);
    }

    // The hint needs all three to be empty. A voice that still holds layers does not get it, even
    // when no package supplies rows.
    if (args.attribute_rows.empty() && args.selection.empty() &&
        document.read().cast_for_reading(document.read().active_channel.value).plugin_layers.empty()) {
        weak_label(foundation::tr_id(language, "inspector-no-selection"));
    }
    return out;
}

} // namespace editor::ui
