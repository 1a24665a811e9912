// The Edit menu: undo and redo, the selection, copy and paste, delete and
// slur. The enable rules are read in the frame the entry is drawn.
#include "editor/ui/application/menu_bodies.h"

#include "editor/ui/application/view/chrome.h"
#include "editor/ui/foundation/translate.h"

#include <imgui.h>

#include <vector>

namespace editor::ui {

namespace {

enum EditShortcut : std::size_t { Undo, Redo, SelectAll, ClearSelection, Copy, Paste, Delete, Slur };

// An entry drawn inside the toolkit's enabled scope: faded and inert while
// `enabled` is false, chord still shown.
bool enabled_menu_item(bool enabled, std::string_view label, std::string_view shortcut) {
    ImGui::BeginDisabled(!enabled);
    const bool clicked = menu_item(label, shortcut);
    ImGui::EndDisabled();
    return clicked && enabled;
}

} // namespace

void edit_menu_body(VelmoraApp& app, std::span<const std::string> shortcuts) {
    const settings::UiLanguage language = app.settings.language;
    const auto tr = [&](std::string_view id) { return foundation::tr_id(language, id); };
    if (enabled_menu_item(!app.undo.undo_entries().empty(), tr("action-undo"), shortcuts[Undo])) {
        app.do_undo();
        ImGui::CloseCurrentPopup();
    }
    if (enabled_menu_item(!app.undo.redo_entries().empty(), tr("action-redo"), shortcuts[Redo])) {
        app.do_redo();
        ImGui::CloseCurrentPopup();
    }
    ImGui::Separator();
    if (menu_item(tr("action-select-all-active-voice"), shortcuts[SelectAll])) {
        app.selection.clear();
        for (const score::Note& note : app.document->notes) {
            if (note.channel == app.document->active_channel) {
                app.selection.insert(note.id);
            }
        }
        ImGui::CloseCurrentPopup();
    }
    if (menu_item(tr("action-clear-selection"), shortcuts[ClearSelection])) {
        app.selection.clear();
        ImGui::CloseCurrentPopup();
    }
    if (enabled_menu_item(!app.selection.empty(), tr("action-copy-selected-notes"), shortcuts[Copy])) {
        app.copy_selected_notes();
        ImGui::CloseCurrentPopup();
    }
    const bool can_paste = app.clipboard.has_value() && app.mode == EditorMode::Plan;
    if (enabled_menu_item(can_paste, tr("action-paste-notes"), shortcuts[Paste])) {
        app.begin_paste();
        ImGui::CloseCurrentPopup();
    }
    if (menu_item(tr("action-delete-selection"), shortcuts[Delete])) {
        // An undo step and the change flags even for an empty selection; the
        // pushed snapshot keeps the notes, the private copy loses them.
        app.checkpoint();
        app.edit_document().remove_notes(app.selection);
        app.roll.note_order_dirty = true;
        app.selection.clear();
        ImGui::CloseCurrentPopup();
    }
    if (menu_item(tr("action-slur-selection"), shortcuts[Slur])) {
        app.checkpoint();
        const std::vector<score::NoteId> ids(app.selection.begin(), app.selection.end());
        app.edit_document().slur_selection(ids);
        ImGui::CloseCurrentPopup();
    }
}

} // namespace editor::ui
