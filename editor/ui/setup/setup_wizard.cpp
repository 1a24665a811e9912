/*
 * Draws one frame of the wizard in three stages. setup_view first turns the state and context into
 * a view, the page functions then draw that view and note the user's input in a SetupClicks, and
 * reduce_setup_frame finally works out the new state and the result from both. The drawing
 * functions never write to the SetupState, so everything in a frame shows the same moment. The
 * shorter overload only gathers the context from the process-wide catalogues and passes it on.
 */
#include "editor/ui/setup/setup_wizard.h"

#include "editor/paths.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/spinner.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/setup/setup_page_text.h"
#include "editor/ui/setup/setup_texts.h"
#include "editor/ui/theme/fonts.h"

#include <imgui.h>

#include <algorithm>
#include <string>

namespace editor::ui {

using setup::kSetupSteps;
using setup::NavigationView;
using setup::ReadyPageView;
using setup::SetupClicks;
using setup::SetupContext;
using setup::SetupFrameResult;
using setup::SetupReadiness;
using setup::SetupState;
using setup::SetupStep;
using setup::SetupView;

namespace {

using foundation::tr_id;
using foundation::tr_message;

constexpr float kSetupWidth = 680.0f;
constexpr float kSetupHeight = 540.0f;

void show_welcome_page(settings::UiLanguage language, const SetupView& view) {
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    setup_heading(tr_id(language, "setup-welcome-heading"));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    show_text_document("velmora_setup_readme", 350.0f, setup_readme_text(language));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    setup_small_weak(tr_id(language, view.welcome_note));
}

void show_eula_page(settings::UiLanguage language, bool accepted, SetupClicks& clicks) {
    ImGui::Dummy(ImVec2(0.0f, 10.0f));
    setup_heading(tr_id(language, "setup-eula-heading"));
    setup_label(tr_id(language, "setup-eula-intro"));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    show_text_document("velmora_setup_eula", 300.0f, setup_user_agreement_text(language));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    // The checkbox flips a local copy, and the click is recorded only in the frame where it
    // changes. The tick seen in the next frame comes from the state again, so it holds only if the
    // reducer took it over.
    bool ticked = accepted;
    if (ImGui::Checkbox(tr_id(language, "setup-accept-eula").c_str(), &ticked)) {
        clicks.eula_accepted = ticked;
    }
}

// The runtime and voice lines each appear only when the view has a path for them; the models
// folder is shown in either case.
void show_ready_page(settings::UiLanguage language, const ReadyPageView& page) {
    ImGui::Dummy(ImVec2(0.0f, 18.0f));
    setup_heading(tr_id(language, "setup-ready-heading"));
    setup_label(tr_id(language, "setup-ready-intro"));
    setup_small_weak(tr_id(language, "setup-ready-disposable-project"));
    ImGui::Dummy(ImVec2(0.0f, 14.0f));
    if (page.runtime_library) {
        setup_coloured_label(
            tr_message(language,
                       i18n::UiMessage("setup-ready-runtime-item").with("path", *page.runtime_library)),
            kSetupReady);
    }
    if (page.model_path) {
        setup_coloured_label(
            tr_message(language, i18n::UiMessage("setup-ready-voice-item").with("path", *page.model_path)),
            kSetupReady);
    }
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    setup_small_weak(tr_id(language, "setup-voice-library") + ": " + page.models_folder);
}

void show_setup_error(settings::UiLanguage language, const std::string& error) {
    ImGui::Separator();
    // The error is finished text and is shown as it stands, unlike the message ids around it that
    // go through tr_id.
    setup_coloured_label(error, ui::kErrorText);
    setup_label(tr_id(language, "setup-retry-after-fixing"));
}

void show_setup_busy(const std::string& status) {
    ImGui::Separator();
    ui::foundation::spinner();
    ImGui::SameLine();
    setup_label(status);
}

// The width ImGui gives a button by default: the label plus the frame padding on both sides, so 40
// with a padding of 4 gives 48. The whole string is measured, so a "##" suffix would count
// although a button hides it.
float setup_button_width(const std::string& text) {
    return ImGui::CalcTextSize(text.c_str()).x + ImGui::GetStyle().FramePadding.x * 2.0f;
}

} // namespace

void show_step_header(settings::UiLanguage language, SetupStep current) {
    bool first = true;
    for (const SetupStep step : kSetupSteps) {
        if (!first) {
            ImGui::SameLine();
            ui::weak_label("-");
        }
        first = false;
        const std::string label = step_header_label(step, tr_id(language, setup_step_message_id(step)));
        if (step == current) {
            // strong_label does not join the line by itself, so the current step needs its own
            // SameLine after the dash. The first step has no dash before it and must start the
            // line.
            if (step != kSetupSteps.front()) {
                ImGui::SameLine();
            }
            ui::strong_label(label);
        } else {
            // For the first step after_last is false: the label starts the line but is still
            // lowered to the baseline of the body-sized items that follow.
            setup_small_weak_same_line(label, step != kSetupSteps.front());
        }
    }
}

// Both click fields are overwritten each time this runs, not just on a press; a disabled button
// returns false, so a disabled direction cannot be asked for.
void show_navigation(settings::UiLanguage language, const NavigationView& navigation, SetupClicks& clicks) {
    ImGui::BeginDisabled(!navigation.back_enabled);
    clicks.back = ImGui::Button(tr_id(language, navigation.back).c_str());
    ImGui::EndDisabled();
    const std::string forward = tr_id(language, navigation.forward);
    // Puts the forward button's right edge at the content's right edge: with that edge at 672 and
    // a width of 60 it starts at 612. The max keeps a very wide label from starting left of the
    // margin.
    ImGui::SameLine(
        std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - setup_button_width(forward)));
    ImGui::BeginDisabled(!navigation.forward_enabled);
    clicks.forward = ImGui::Button(forward.c_str());
    ImGui::EndDisabled();
}

void show_text_document(std::string_view id, float max_height, std::string_view text) {
    constexpr float margin = 6.0f;
    ImFont* font = ui::installed_fonts().font(ui::FontFamily::Proportional, ui::kFontSize);
    if (font == nullptr) {
        font = ImGui::GetFont();
    }
    const ImGuiStyle& style = ImGui::GetStyle();
    // The text's height when wrapped inside the frame, leaving room for a
    // scroll bar; the area grows to it and scrolls past max_height.
    const float wrap = std::max(1.0f, ImGui::GetContentRegionAvail().x - 2.0f * margin - style.ScrollbarSize);
    // Measured by pointer range, so the text needs no terminator. A height of 200 gives a frame of
    // 200 + 2 * 6 = 212; a height of 400 under a limit of 350 gives 350 and a scroll bar.
    const float text_height =
        font->CalcTextSizeA(font->FontSize, FLT_MAX, wrap, text.data(), text.data() + text.size()).y;
    const float height = std::min(max_height, text_height + 2.0f * margin);
    // The padding, border and background must be on the style stacks before BeginChild, which
    // reads them.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImGui::GetStyleColorVec4(ImGuiCol_FrameBg));
    // BeginChild needs a terminated string, which a string_view does not promise.
    const std::string child_id(id);
    if (ImGui::BeginChild(child_id.c_str(), ImVec2(0.0f, height), true,
                          ImGuiWindowFlags_AlwaysUseWindowPadding)) {
        // The same font that was measured above; another one would wrap differently and no longer
        // fit the computed height.
        ImGui::PushFont(font);
        ImGui::PushTextWrapPos(0.0f);
        ui::foundation::bounded_label(text);
        ImGui::PopTextWrapPos();
        ImGui::PopFont();
    }
    // ImGui wants EndChild after every BeginChild, even one that returned false, so it stays
    // outside the if.
    ImGui::EndChild();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}

SetupFrameResult show_setup_wizard(bool& show_setup, SetupState& state, const SetupContext& context) {
    const settings::UiLanguage language = context.settings.language;
    // Taken once before drawing and handed to the reducer too, so clicks are judged against the
    // view the user saw.
    const SetupView view = setup_view(state, context);
    SetupClicks clicks;
    // ImGui takes the window's id from "###" onwards, so a change of language alters the visible
    // title but keeps the same window and its position.
    const std::string title = tr_id(language, "setup-title") + "###velmora_setup";
    // FirstUseEver sets the size only when ImGui has none remembered for this window.
    ImGui::SetNextWindowSize(ImVec2(kSetupWidth, kSetupHeight), ImGuiCond_FirstUseEver);
    if (ImGui::Begin(title.c_str(), &show_setup, ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse)) {
        show_step_header(language, view.step);
        ImGui::Separator();
        switch (view.step) {
        case SetupStep::Welcome:
            show_welcome_page(language, view);
            break;
        case SetupStep::Eula:
            show_eula_page(language, state.eula_accepted, clicks);
            break;
        case SetupStep::Runtime:
            show_runtime_step(language, view.runtime, clicks);
            break;
        case SetupStep::Voices:
            show_voices_step(language, view.voices, state.voice_terms_accepted, clicks);
            break;
        case SetupStep::Ready:
            show_ready_page(language, view.ready);
            break;
        }
        // The error and the busy line are independent of the page: either or both can appear,
        // below the page and above the navigation.
        if (view.error) {
            show_setup_error(language, *view.error);
        }
        if (view.busy_status) {
            show_setup_busy(*view.busy_status);
        }
        ImGui::Separator();
        show_navigation(language, view.navigation, clicks);
    }
    // End is required whatever Begin returned. The reducer runs in that case as well, with clicks
    // still at their defaults because nothing was drawn.
    ImGui::End();
    return reduce_setup_frame(state, view, clicks);
}

SetupFrameResult show_setup_wizard(bool& show_setup, SetupState& state, const settings::AppSettings& settings,
                                   const SetupReadiness& readiness, bool busy, bool install_busy,
                                   std::string_view status) {
    // The short circuit limits the look at the application's folders to frames on the welcome
    // page; on the other pages portable is simply false.
    const bool portable = state.step == SetupStep::Welcome && AppPaths::discover().portable;
    // The context is a temporary that lasts until this call returns, so nothing below may keep a
    // reference to it.
    return show_setup_wizard(show_setup, state,
                             SetupContext{.settings = settings,
                                          .readiness = readiness,
                                          .runtimes = runtime::catalog(),
                                          .voices = models::catalog(),
                                          .busy = busy,
                                          .install_busy = install_busy,
                                          .status = status,
                                          .portable = portable});
}

} // namespace editor::ui
