/*
 * Drives the render progress model from the debug controls. Drawing changes nothing in the model:
 * it fills one DebugProgressInput, and apply_debug_progress_input applies it after the last
 * control is drawn, so that step also works without a window. The only state kept here between
 * frames is the event field's text.
 */
#include "editor/ui/shell/render_log/debug_progress_controls.h"

#include "base/white_space.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace editor::ui::render_log {

namespace {

using foundation::tr_id;

constexpr float kEventFieldWidth = 160;
constexpr float kFractionSliderWidth = 180;

// The event field's text between frames. It lives only as long as the
// process and is touched on the GUI thread only.
std::string& debug_event_text() {
    static std::string text;
    return text;
}

bool debug_button(settings::UiLanguage language, std::string_view id, bool same_line) {
    if (same_line) {
        ImGui::SameLine();
    }
    const std::string label = tr_id(language, id);
    return ImGui::Button(label.c_str());
}

} // namespace

void apply_debug_progress_input(shell::RenderProgress& progress, const DebugProgressInput& input,
                                std::string& event_text) {
    // Writes both values, so a later clearing of the override leaves the fraction where the slider
    // put it.
    if (input.slider) {
        progress.debug_override = *input.slider;
        progress.fraction = *input.slider;
    }
    if (input.clear_override) {
        progress.debug_override.reset();
    }
    if (input.begin) {
        progress.debug_override.reset();
        progress.begin("debug render");
    }
    if (input.add_ten_percent) {
        // Starts from the shown value, after any slider, clear or begin step of the same frame.
        // 0.25 advances to 0.35, and 0.95 stops at 1.
        const float shown = std::clamp(progress.shown_fraction(), 0.0f, 1.0f);
        // fmin: a fraction that is not a number advances to 1.
        progress.set_progress(std::nullopt, std::fmin(shown + 0.1f, 1.0f));
    }
    if (input.finish) {
        progress.debug_override.reset();
        progress.finish("debug done");
    }
    if (input.fail) {
        // Unlike begin and finish, this step does not reset the override.
        progress.fail("debug failure");
    }
    if (input.open_log) {
        progress.log_open = true;
    }
    if (input.push_event) {
        // The trimmed text is a view into event_text, so it has to be pushed before the string is
        // cleared.
        const std::string_view text = base::trim_white_space(event_text);
        if (!text.empty()) {
            progress.push_target(1, std::nullopt, text);
            event_text.clear();
        }
    }
}

namespace {

// The three rows below the heading.
void show_debug_progress_rows(shell::RenderProgress& progress, settings::UiLanguage language) {
    DebugProgressInput input;

    ImGui::AlignTextToFramePadding();
    const std::string fraction_label = tr_id(language, "debug-fraction");
    ImGui::TextUnformatted(fraction_label.c_str());
    ImGui::SameLine();
    // A copy read from the model each frame. The slider edits the copy, and only a frame in which
    // it moved reports a value, so an untouched slider never sets the override.
    float fraction = progress.shown_fraction();
    ImGui::SetNextItemWidth(kFractionSliderWidth);
    if (ImGui::SliderFloat("##debug_fraction", &fraction, 0.0f, 1.0f, "%.2f")) {
        input.slider = fraction;
    }
    ImGui::SameLine();
    const std::string clear_label = tr_id(language, "debug-clear-override");
    input.clear_override = ImGui::SmallButton(clear_label.c_str());

    input.begin = debug_button(language, "debug-begin", false);
    input.add_ten_percent = debug_button(language, "debug-add-ten-percent", true);
    input.finish = debug_button(language, "debug-finish", true);
    input.fail = debug_button(language, "debug-fail", true);
    input.open_log = debug_button(language, "debug-open-log", true);

    ImGui::AlignTextToFramePadding();
    const std::string event_label = tr_id(language, "debug-event");
    foundation::bounded_label(event_label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(kEventFieldWidth);
    std::string& event_text = debug_event_text();
    // Enter returns true and takes the keyboard from the field.
    input.push_event = foundation::bounded_field("##debug_event", event_text, foundation::kMaxDrawnTextBytes,
                                                 ImGuiInputTextFlags_EnterReturnsTrue);
    // The button comes first in the expression because || skips its right side: the other way
    // round, the button would not be drawn in the frame in which Enter is pressed.
    input.push_event = debug_button(language, "debug-push", true) || input.push_event;

    // A pushed event empties the field's own string through this reference, so the field is blank
    // from the next frame on.
    apply_debug_progress_input(progress, input, event_text);
}

} // namespace

void show_debug_progress_controls(ImGuiContext& context, shell::RenderProgress& progress,
                                  settings::UiLanguage language) {
    // Must come before the toolkit calls below, which all act on the current context.
    ImGui::SetCurrentContext(&context);
    ImGui::Separator();
    strong_label(tr_id(language, "debug-render-progress"));
    show_debug_progress_rows(progress, language);
}

} // namespace editor::ui::render_log
