/*
 * Draws the pending failure notice and carries out the button the user presses. The presence of
 * app.notice is the whole open state: the window is drawn in each frame in which it is set, and a
 * press resets it. The choice is only recorded while the window is being built and acted on after
 * it has ended, because the drawing reads its texts from the notice itself.
 */
#include "editor/ui/application/view/failure_notice.h"

#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <imgui.h>

#include <string>

namespace editor::ui {

namespace {

constexpr const char* kNoticeId = "velmora_failure_notice";
constexpr float kNoticeWidth = 420.0f;
constexpr float kNoticeTitleSize = 15.0f;
constexpr float kNoticePadding = 14.0f;
// The detail shows this many bytes at most, so that the notice and its
// buttons stay on the screen; the log holds the whole of it.
constexpr std::size_t kNoticeDetailBytes = 1024;

} // namespace

NoticeChoice show_failure_notice(VelmoraApp& app, const PanelRect& over) {
    if (!app.notice) {
        return NoticeChoice::None;
    }
    // A reference into app.notice: it dies with the reset below and must not be read after that.
    const workers::result::FailureNotice& notice = *app.notice;
    const settings::UiLanguage language = app.settings.language;
    // The pivot of one half puts the window's centre, not its corner, on this point: a panel at x
    // 100 and 800 wide centres it on 500. Set in each frame, it follows a panel that moves or a
    // notice that changes size.
    ImGui::SetNextWindowPos(ImVec2(over.x + over.width * 0.5f, over.y + over.height * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(kNoticePadding, kNoticePadding));
    // Above the panels, which never come to the front, without taking the
    // keyboard from the piano roll.
    ImGui::Begin(kNoticeId, nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoFocusOnAppearing);
    ImGui::PopStyleVar();
    // The window sizes itself to its contents, so this empty item holds it at the wrap width even
    // when the texts are short.
    ImGui::Dummy(ImVec2(kNoticeWidth, 0.0f));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kNoticeWidth);
    strong_label(foundation::tr_message(language, notice.title), kErrorText, kNoticeTitleSize);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    const std::string_view detail = foundation::bounded_text(notice.detail, kNoticeDetailBytes);
    foundation::bounded_label(detail);
    // A view shorter than the full detail means that text was cut off, which the dots make
    // visible.
    if (detail.size() < notice.detail.size()) {
        weak_label("...");
    }
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    foundation::bounded_label(foundation::tr_message(language, notice.advice));
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0.0f, 10.0f));

    NoticeChoice choice = NoticeChoice::None;
    if (notice.offer_save_as) {
        const std::string save_as = foundation::tr_id(language, "action-save-as-ellipsis");
        if (ImGui::Button(save_as.c_str())) {
            choice = NoticeChoice::SaveAs;
        }
        ImGui::SameLine();
    }
    const std::string close = foundation::tr_id(language, "action-close");
    if (ImGui::Button(close.c_str())) {
        choice = NoticeChoice::Close;
    }
    ImGui::End();

    if (choice != NoticeChoice::None) {
        // Dropped before the save starts, so that a notice set during the save would not be wiped
        // out here.
        app.notice.reset();
    }
    if (choice == NoticeChoice::SaveAs) {
        (void)app.save_project(true);
    }
    return choice;
}

} // namespace editor::ui
