/*
 * Draws the two apply-option panels and names the chosen scope for the places that show it closed.
 * Both panels run one shared body over their own option set in app.roll, so a click writes
 * straight into the application's state and there is nothing to return or confirm. The timing
 * panel then adds a switch whose text comes from the language package.
 */
#include "editor/ui/application/view/apply_options_panel.h"

#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>
#include <imgui.h>

namespace editor::ui {

namespace {

// Steps 1 to 4 of both panels: the scopes, a separator, the forced box and
// the three match boxes.
void show_apply_options(settings::UiLanguage language, phoneme::ApplyOptions& options,
                        const char* forced_id) {
    using phoneme::ApplyScope;
    for (const ApplyScope scope : {ApplyScope::Focused, ApplyScope::Same}) {
        const std::string label = foundation::tr_id(language, apply_scope_message(scope));
        // The enum value as ID keeps the two entries apart even if a translation gives both the
        // same text.
        ImGui::PushID(static_cast<int>(scope));
        // Clicks inside leave the menu or combo box that holds the panel open.
        if (ImGui::Selectable(label.c_str(), options.scope == scope, ImGuiSelectableFlags_DontClosePopups)) {
            options.scope = scope;
        }
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::BeginDisabled();
    bool forced = true; // a copy: nothing a click does reaches it
    ImGui::Checkbox(foundation::tr_id(language, forced_id).c_str(), &forced);
    ImGui::EndDisabled();
    // Tested after the scope entries are handled, so choosing a scope greys or frees these boxes
    // in the same frame.
    ImGui::BeginDisabled(options.scope != ApplyScope::Same);
    ImGui::Checkbox(foundation::tr_id(language, "apply-left-phrase").c_str(), &options.left_phrase);
    ImGui::Checkbox(foundation::tr_id(language, "apply-right-phrase").c_str(), &options.right_phrase);
    ImGui::Checkbox(foundation::tr_id(language, "apply-duration").c_str(), &options.duration);
    ImGui::EndDisabled();
}

} // namespace

std::string_view apply_scope_message(phoneme::ApplyScope scope) {
    return scope == phoneme::ApplyScope::Same ? "apply-same" : "apply-focused";
}

std::string apply_options_title(settings::UiLanguage language, phoneme::ApplyScope scope) {
    return fmt::format("{}: {}", foundation::tr_id(language, "action-bar-apply"),
                       foundation::tr_id(language, apply_scope_message(scope)));
}

void show_plan_apply_options(VelmoraApp& app) {
    // The two panels share label texts; a separate ID scope for each keeps their widgets distinct
    // within one window.
    ImGui::PushID("plan_apply");
    show_apply_options(app.settings.language, app.roll.inspector_apply_scope, "apply-phrase-forced");
    ImGui::PopID();
}

void show_timing_apply_options(VelmoraApp& app) {
    ImGui::PushID("timing_apply");
    show_apply_options(app.settings.language, app.roll.apply_scope, "apply-phrase-phone-forced");
    ImGui::Separator();
    // ImGui builds the ID from the part starting at ###, so the box keeps its identity when the
    // package's label changes.
    ImGui::Checkbox(foundation::bounded_string(app.timing_ux.label, "###phone_splits").c_str(),
                    &app.roll.show_phone_splits);
    if (ImGui::IsItemHovered()) {
        // Passed through "%s" so that a percent sign in the help text is printed, not read as a
        // format.
        ImGui::SetTooltip("%s", foundation::bounded_string(app.timing_ux.help).c_str());
    }
    ImGui::PopID();
}

} // namespace editor::ui
