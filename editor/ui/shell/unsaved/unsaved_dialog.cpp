/*
 * Draws a modal question for one frame and turns what the user did in that frame into at most one
 * answer. The texts are worked out first, then drawn, and the clicks gathered on the way go
 * through one pure function that decides between them. Nothing is stored here between calls except
 * the toolkit's own popup state, so the caller passes the pending action and the saving flag again
 * each frame. Whether a discard text exists also decides whether a discard button is drawn.
 */
#include "editor/ui/shell/unsaved/unsaved_dialog.h"

#include "editor/i18n/ui_message.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string_view>

namespace editor::ui {

namespace {

constexpr const char* kUnsavedGuardId = "velmora_unsaved_guard";
constexpr float kUnsavedMinWidth = 340.0f;
constexpr float kUnsavedTitleSize = 15.0f;
constexpr Rgba8 kUnsavedTitle{30, 41, 59};
constexpr Rgba8 kUnsavedBody{148, 163, 184};
constexpr Rgba8 kUnsavedSaving{100, 116, 139};

// Body and discard button of an action that drops edits; nullptr for the
// ones that need a saved project.
struct DroppingTexts {
    // Both views point at string literals, so they stay valid after the function returns.
    std::string_view body;
    std::string_view discard;
};
std::optional<DroppingTexts> dropping_texts(AppAction action) {
    switch (action) {
    case AppAction::NewProject:
        return DroppingTexts{"confirm-new-body", "confirm-discard-start-new"};
    case AppAction::OpenProject:
        return DroppingTexts{"confirm-open-body", "confirm-discard-open"};
    case AppAction::Quit:
        return DroppingTexts{"confirm-quit-body", "confirm-discard-quit"};
    // Listed by name instead of under a default label, so a compiler that checks enum switches can
    // report a newly added action.
    case AppAction::ImportReference:
    case AppAction::CompactProject:
        break;
    }
    return std::nullopt;
}

} // namespace

UnsavedDialogTexts unsaved_dialog_texts(settings::UiLanguage language, AppAction action) {
    UnsavedDialogTexts texts;
    texts.save = foundation::tr_id(language, "action-save");
    texts.cancel = foundation::tr_id(language, "action-cancel");
    texts.saving = foundation::tr_id(language, "status-saving");
    // Having dropping texts selects the whole wording: Quit gets the unsaved-changes title,
    // "confirm-quit-body" and "confirm-discard-quit".
    if (const auto dropping = dropping_texts(action)) {
        texts.title = foundation::tr_id(language, "confirm-unsaved-changes");
        texts.body = foundation::tr_id(language, dropping->body);
        texts.discard = foundation::tr_id(language, dropping->discard);
        return texts;
    }
    // Two actions reach this point, so anything but ImportReference is worded as compaction; a new
    // action without a case in dropping_texts would be too.
    const std::string_view what =
        action == AppAction::ImportReference ? "confirm-import-reference-track" : "confirm-compact-project";
    texts.title = foundation::tr_id(language, "confirm-project-not-saved");
    // The action's name is translated on its own and then inserted as the "action" argument, both
    // in the same language.
    texts.body = foundation::tr_message(
        language,
        i18n::UiMessage("confirm-require-saved-body").with("action", foundation::tr_id(language, what)));
    return texts;
}

// The order of the tests ranks simultaneous input: Save, then Discard, then Cancel.
std::optional<UnsavedChoice> unsaved_answer(const UnsavedClicks& clicks, bool saving) {
    if (clicks.save && !saving) {
        return UnsavedChoice::Save;
    }
    if (clicks.discard && !saving) {
        return UnsavedChoice::Discard;
    }
    // Not tied to `saving`: with a save in flight the Cancel button still answers, while Escape
    // alone gives no answer.
    if (clicks.cancel) {
        return UnsavedChoice::Cancel;
    }
    if ((clicks.escape || clicks.backdrop) && !saving) {
        return UnsavedChoice::Cancel;
    }
    return std::nullopt;
}

std::optional<UnsavedChoice> show_unsaved_dialog(settings::UiLanguage language, AppAction pending,
                                                 bool save_then_continue) {
    const UnsavedDialogTexts texts = unsaved_dialog_texts(language, pending);
    // The id is hashed with the current window's id stack, so call this from the same place in
    // that stack each frame. A popup that was closed opens again on the next call, so the caller
    // must stop calling once the action is settled.
    if (!ImGui::IsPopupOpen(kUnsavedGuardId)) {
        ImGui::OpenPopup(kUnsavedGuardId);
    }
    // No close button: the toolkit's own closing of a modal is replaced by
    // the gestures below, which honour a save in flight.
    if (!ImGui::BeginPopupModal(kUnsavedGuardId, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                    ImGuiWindowFlags_NoSavedSettings)) {
        // EndPopup may be called only after BeginPopupModal returned true.
        return std::nullopt;
    }
    UnsavedClicks clicks;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Topmost: no popup stands above this modal in the open-popup stack.
    const bool topmost = !g.OpenPopupStack.empty() && g.OpenPopupStack.back().Window == window;
    // The false turns key repeat off, so holding Escape down counts once.
    clicks.escape = topmost && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    clicks.backdrop = topmost && ImGui::IsMouseClicked(ImGuiMouseButton_Left) &&
                      !window->Rect().Contains(ImGui::GetIO().MousePos);

    // An empty item of zero height gives the auto-sized window its minimum content width.
    ImGui::Dummy(ImVec2(kUnsavedMinWidth, 0.0f));
    strong_label(texts.title, kUnsavedTitle, kUnsavedTitleSize);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // The wrap position is relative to the window, hence the cursor offset. With 200 available the
    // text wraps after 340, with 420 after 420.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() +
                           std::max(kUnsavedMinWidth, ImGui::GetContentRegionAvail().x));
    // The body in the chrome's body grey, below the darker title.
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(kUnsavedBody.r, kUnsavedBody.g, kUnsavedBody.b, 255));
    foundation::bounded_label(texts.body);
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 12.0f));

    // Disabled buttons return false; the group ends before Cancel so that Cancel stays clickable
    // during a save.
    ImGui::BeginDisabled(save_then_continue);
    clicks.save = ImGui::Button(foundation::bounded_string(texts.save).c_str());
    if (texts.discard) {
        ImGui::SameLine();
        clicks.discard = ImGui::Button(foundation::bounded_string(*texts.discard).c_str());
    }
    ImGui::EndDisabled();
    const std::string cancel = foundation::bounded_string(texts.cancel);
    const float cancel_width =
        ImGui::CalcTextSize(cancel.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
    // Aligns Cancel to the right: with the content edge at 360 and a width of 60 it starts at 300,
    // but never left of the cursor.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - cancel_width));
    clicks.cancel = ImGui::Button(cancel.c_str());
    if (save_then_continue) {
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        coloured_label(texts.saving, kUnsavedSaving);
    }

    const std::optional<UnsavedChoice> answer = unsaved_answer(clicks, save_then_continue);
    // Save leaves the popup open, so later frames can show the saving text. Closing must happen
    // before EndPopup, while this popup is still the current one.
    if (answer == UnsavedChoice::Discard || answer == UnsavedChoice::Cancel) {
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    return answer;
}

} // namespace editor::ui
