// The lyric box of the inspector's single-note block: a text field over the
// inspector's lyric buffer, committed with Enter, Tab or when it loses the
// keyboard, reset with Escape; Tab moves on to the next note of the channel
// and hands the keyboard to its box.
#include "base/white_space.h"
#include "editor/ui/editor/inspector/show_inspector.h"
#include "editor/ui/editor/inspector/string_field.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/theme/fonts.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace editor::ui {

namespace {

// The box of a note: ("inspector_lyric", note id) under the panel's id.
std::string lyric_box_label(score::NoteId id) {
    return fmt::format("##{}", id.value);
}

ImGuiID lyric_box_id(score::NoteId id) {
    ImGui::PushID("inspector_lyric");
    const ImGuiID box = ImGui::GetID(lyric_box_label(id).c_str());
    ImGui::PopID();
    return box;
}

// Where the panel keeps the box that should take the keyboard next.
ImGuiID lyric_focus_key() {
    return ImGui::GetID("inspector_lyric_focus");
}

bool lyric_key_pressed(ImGuiKey key) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

std::string note_lyric(const score::ScoreDocument& document, score::NoteId id) {
    const score::Note* note = document.find_note(id);
    return note != nullptr && note->lyric ? *note->lyric : std::string();
}

} // namespace

bool lyric_box(settings::UiLanguage language, InspectorDocument& document, const score::Note& note,
               std::set<score::NoteId>& selection, InspectorState& state) {
    if (state.inline_lyric_note == note.id) {
        // The piano roll edits this lyric inline: show its text.
        const std::string& text = state.inline_lyric_text;
        ImFont* serif = installed_fonts().serif;
        if (serif != nullptr) {
            ImGui::PushFont(serif);
        }
        foundation::bounded_label(text.empty() ? std::string_view("...") : std::string_view(text));
        if (serif != nullptr) {
            ImGui::PopFont();
        }
        weak_label(foundation::tr_id(language, "inspector-lyric-editing-hint"));
        return false;
    }

    const ImGuiID box = lyric_box_id(note.id);
    const bool had_focus = ImGui::GetActiveID() == box;
    const std::string lyric = note.lyric.value_or(std::string());
    if (state.lyric_note != note.id) {
        state.lyric_buffer = lyric;
        state.lyric_note = note.id;
    } else if (!had_focus && state.lyric_buffer != lyric) {
        state.lyric_buffer = lyric;
    }

    ImGui::PushID("inspector_lyric");
    (void)string_field(lyric_box_label(note.id).c_str(), foundation::tr_id(language, "inspector-lyric-hint"),
                       state.lyric_buffer, remaining_width(), true);
    ImGui::PopID();
    hover_text(foundation::tr_id(language, "inspector-lyric-tooltip"));
    const bool has_focus = ImGui::GetActiveID() == box;

    // A focus request left by Tab in the frame before.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID focus_key = lyric_focus_key();
    if (storage->GetInt(focus_key, 0) != 0) {
        if (static_cast<ImGuiID>(storage->GetInt(focus_key, 0)) == box && !has_focus) {
            ImGui::SetKeyboardFocusHere(-1);
        }
        storage->SetInt(focus_key, 0);
    }

    const bool enter =
        had_focus && (lyric_key_pressed(ImGuiKey_Enter) || lyric_key_pressed(ImGuiKey_KeyPadEnter));
    const bool tab = had_focus && lyric_key_pressed(ImGuiKey_Tab);
    const bool escape = had_focus && lyric_key_pressed(ImGuiKey_Escape);
    if (escape) {
        state.lyric_buffer = lyric;
        if (has_focus) {
            ImGui::ClearActiveID();
        }
        return false;
    }
    const bool lost_focus = had_focus && !has_focus;
    if (!enter && !tab && !lost_focus) {
        return false;
    }

    bool changed = false;
    const std::vector<std::string_view> words = base::split_words(state.lyric_buffer);
    if (!(words.size() <= 1 && base::trim_white_space(state.lyric_buffer) == lyric)) {
        changed = document.write().apply_lyric_text(note.id, state.lyric_buffer);
    }
    state.lyric_buffer = note_lyric(document.read(), note.id);

    if (tab) {
        if (const auto next = document.read().next_note_on_channel(note.id)) {
            selection = {*next};
            state.lyric_buffer = note_lyric(document.read(), *next);
            state.lyric_note = *next;
            // The next note's box takes the place of this one in the next
            // frame; the request is also kept by id for that frame.
            ImGui::SetKeyboardFocusHere(-1);
            storage->SetInt(focus_key, static_cast<int>(lyric_box_id(*next)));
        }
    } else if (enter && ImGui::GetActiveID() == box) {
        ImGui::ClearActiveID();
    }
    return changed;
}

} // namespace editor::ui
