#include "editor/ui/application/inspector_host.h"

#include "editor/f0fxp/preset_files.h"
#include "editor/paths.h"
#include "editor/ui/application/preset_file_name.h"
#include "editor/ui/editor/inspector/show_inspector.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>
#include <imgui.h>

#include <utility>

namespace editor::ui {

namespace {

// The notices, each with its close button, then the plan's warnings, under
// their title in the warning colour.
void show_inspector_warnings(VelmoraApp& app) {
    if (!app.show_warnings || (app.warnings.empty() && app.notices.empty())) {
        return;
    }
    ImGui::Separator();
    strong_label(foundation::tr_id(app.settings.language, "warnings-title"));
    // Long warnings wrap at the panel's edge rather than run off it.
    ImGui::PushTextWrapPos(0.0f);
    const std::string close = foundation::tr_id(app.settings.language, "action-close");
    std::optional<std::size_t> closed;
    for (std::size_t i = 0; i < app.notices.size(); ++i) {
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushID("notice");
        if (ImGui::SmallButton(close.c_str())) {
            closed = i;
        }
        ImGui::PopID();
        ImGui::PopID();
        ImGui::SameLine();
        warning_label(app.notices[i]);
    }
    for (const std::string& warning : app.warnings) {
        warning_label(warning);
    }
    ImGui::PopTextWrapPos();
    if (closed) {
        app.notices.erase(app.notices.begin() + static_cast<std::ptrdiff_t>(*closed));
    }
}

} // namespace

const score::VocalCast& inspector_active_cast(const score::ScoreDocument& document) {
    return document.cast_for_reading(document.active_channel.value);
}

void submit_preset_action(VelmoraApp& app, PresetAction action) {
    f0fxp::F0FxCatalog catalog = app.current_f0fx_catalog();
    workers::IoJob job;
    switch (action) {
    case PresetAction::Load:
        job = workers::job::LoadF0FxPreset{std::move(catalog)};
        break;
    case PresetAction::SaveAs:
        job = workers::job::SaveF0FxPreset{
            f0fxp::F0FxPreset::from_cast(inspector_active_cast(*app.document), catalog),
            suggested_preset_name(app.document->name)};
        break;
    case PresetAction::SetDefault:
        job = workers::job::SetDefaultF0FxPreset{
            f0fxp::F0FxPreset::from_cast(inspector_active_cast(*app.document), catalog),
            f0fxp::default_preset_path(AppPaths::discover())};
        break;
    }
    if (auto refused = app.io.submit_job(std::move(job), app.repaint); !refused) {
        app.status = refused.error().message();
    }
}

void apply_inspector_edit(VelmoraApp& app, DocumentSnapshot before, const PitchEffectSnapshot& effects) {
    app.roll.note_order_dirty = true;
    // One entry per reported edit, even one that changed nothing.
    app.undo.push(std::move(before));
    // The plan and the shown phones are rebuilt unless only the pitch
    // effects changed.
    app.document_edited(pitch_effects_changed(effects, inspector_active_cast(*app.document))
                            ? DocumentEdit::PitchEffects
                            : DocumentEdit::Score);
}

void post_override_notice(VelmoraApp& app) {
    const std::optional<std::uint64_t> notes =
        std::exchange(app.inspector.phoneme_boundary_notes, std::nullopt);
    if (notes) {
        app.render_progress.push_target(2, std::nullopt, fmt::format(kOverrideNoticeFormat, *notes));
    }
}

void host_inspector(VelmoraApp& app) {
    // A shared reference: the document is copied only when the inspector
    // first writes to it, through edit_document.
    DocumentSnapshot before = app.document;
    const PitchEffectSnapshot effects = take_pitch_effects(inspector_active_cast(*before));
    // The selected note is found through the roll's id index while that is
    // up to date (each place it gives is checked), not by a walk over the notes.
    InspectorDocument document(
        *before, [&app]() -> score::ScoreDocument& { return app.edit_document(); },
        app.roll.note_order_dirty ? nullptr : &app.roll.id_index);
    const InspectorArgs args{app.plugin_attributes,
                             app.shown_phone_events,
                             &app.roll.show_phone_splits,
                             document,
                             app.selection,
                             app.inspector,
                             app.roll.inspector_apply_scope,
                             app.render_progress.hook_timings,
                             app.mode,
                             app.settings.language};
    const InspectorOutput output = show_inspector(args);
    if (output.preset_action) {
        submit_preset_action(app, *output.preset_action);
    }
    if (output.changed) {
        apply_inspector_edit(app, std::move(before), effects);
    }
    before.reset();
    post_override_notice(app);
    show_inspector_warnings(app);
}

void host_inspector_panel(VelmoraApp& app) {
    // Back to the top of the panel's content, right of the splitter.
    const ImVec2 window = ImGui::GetWindowPos();
    const ImVec2 content = ImGui::GetWindowContentRegionMin();
    ImGui::SetCursorScreenPos(ImVec2(window.x + content.x, window.y + content.y));
    ImGui::BeginChild("inspector_scroll", ImVec2(0, 0), false, ImGuiWindowFlags_NoSavedSettings);
    host_inspector(app);
    ImGui::EndChild();
}

} // namespace editor::ui
