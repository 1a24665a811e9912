/*
 * Lets the user choose a runtime build and a directory for it, and returns the request to install
 * it. show_runtime_dialog clamps the chosen index, builds a RuntimeDialogView, draws it while
 * noting the clicks, and after the window is ended hands them to reduce_runtime_dialog, which
 * takes the edits into the caller's index and directory. The view and the reducer share
 * runtime_install_enabled, so the button and the action follow one rule for a busy task or a blank
 * directory.
 */
#include "editor/ui/install_dialogs/runtime_dialog.h"

#include "base/white_space.h"
#include "editor/ui/foundation/panel_text.h"
#include "editor/ui/foundation/text_bound.h"
#include "editor/ui/foundation/translate.h"

#include <fmt/format.h>
#include <imgui.h>

#include <climits>

namespace editor::ui {

RuntimeDialogText runtime_dialog_text(settings::UiLanguage language) {
    using editor::ui::foundation::tr_id;
    return {
        .title = tr_id(language, "runtime-dialog-title"),
        .version_requirement = tr_id(language, "runtime-version-requirement"),
        .component_label = tr_id(language, "runtime-component"),
        .unavailable = tr_id(language, "runtime-unavailable"),
        .directory_label = tr_id(language, "runtime-directory"),
        .cuda_requirement = tr_id(language, "runtime-cuda-requirement"),
        .openvino_requirement = tr_id(language, "setup-openvino-requirement"),
        .install_selected = tr_id(language, "runtime-install-selected"),
    };
}

// Among five builds 7 becomes 4 and 2 stays 2. The empty list is taken first, as count - 1 would
// wrap round to the largest size_t; the 0 returned for it is no valid index, so users of the
// result still test it against the list.
std::size_t clamp_runtime_choice(std::size_t chosen, std::size_t count) {
    if (count == 0) {
        return 0;
    }
    return chosen > count - 1 ? count - 1 : chosen;
}

namespace {

bool runtime_install_enabled(std::string_view runtime_directory, bool install_busy) {
    return !install_busy && !base::trim_white_space(runtime_directory).empty();
}

} // namespace

// Does not clamp: an index past the list gives the unavailable text as the face, no selected row
// and no warning. After the clamp in show_runtime_dialog that happens only for an empty list. The
// pointers in `hosts` must not be null.
RuntimeDialogView runtime_dialog_view(const std::vector<const runtime::RuntimeMetadata*>& hosts,
                                      std::size_t chosen, std::string_view runtime_directory,
                                      bool install_busy, const RuntimeDialogText& text) {
    RuntimeDialogView view;
    const runtime::RuntimeMetadata* entry = chosen < hosts.size() ? hosts[chosen] : nullptr;
    view.face = entry ? fmt::format("{} {}", entry->component, entry->version) : text.unavailable;
    view.rows.reserve(hosts.size());
    for (const runtime::RuntimeMetadata* host : hosts) {
        view.rows.push_back(fmt::format("{} - {}", host->component, host->os));
    }
    if (entry) {
        view.selected_row = chosen;
        // Matches the exact component name; other builds leave the warning empty.
        if (entry->component == "cuda") {
            view.warning = text.cuda_requirement;
        } else if (entry->component == "openvino") {
            view.warning = text.openvino_requirement;
        }
    }
    view.install_enabled = runtime_install_enabled(runtime_directory, install_busy);
    return view;
}

// Takes the edits first and judges the button last, so an install in the same frame as an edit
// uses the new row and the new directory. The rule is worked out again from the edited text: a
// directory cleared in this frame stops the install.
std::optional<RuntimeDialogAction>
reduce_runtime_dialog(const std::vector<const runtime::RuntimeMetadata*>& hosts, bool install_busy,
                      const RuntimeDialogClicks& clicks, std::size_t& chosen,
                      std::string& runtime_directory) {
    // Clamped here as well, so the reducer does not depend on the drawing; a clicked row outside
    // the list is ignored.
    chosen = clamp_runtime_choice(chosen, hosts.size());
    if (clicks.row && *clicks.row < hosts.size()) {
        chosen = *clicks.row;
    }
    if (clicks.directory) {
        // Kept as typed, with any spaces around it; only the action gets the trimmed text.
        runtime_directory = *clicks.directory;
    }
    // After the clamp the index can be past the end only for an empty list, where there is no
    // entry to take an id from.
    if (!clicks.install || !runtime_install_enabled(runtime_directory, install_busy) ||
        chosen >= hosts.size()) {
        return std::nullopt;
    }
    return RuntimeDialogAction{{.id = hosts[chosen]->id,
                                .runtime_directory = std::string(base::trim_white_space(runtime_directory))}};
}

std::optional<RuntimeDialogAction>
show_runtime_dialog(const std::vector<const runtime::RuntimeMetadata*>& hosts, bool& open,
                    std::size_t& chosen, std::string& runtime_directory, bool install_busy,
                    RuntimeDialogText text) {
    // Comes before the view, which would show an index past the list as unavailable. The caller's
    // value is corrected too, even when nothing is clicked.
    chosen = clamp_runtime_choice(chosen, hosts.size());
    const RuntimeDialogView view = runtime_dialog_view(hosts, chosen, runtime_directory, install_busy, text);
    RuntimeDialogClicks clicks;
    // ImGui makes the window's id from ### onwards, so a title in another language is still the
    // same window.
    const std::string title = foundation::bounded_string(text.title, fmt::format("###{}", kRuntimeDialogId));
    if (ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse)) {
        foundation::bounded_label(text.version_requirement);
        const std::string chooser = foundation::bounded_string(text.component_label, "##runtime_component");
        if (ImGui::BeginCombo(chooser.c_str(), foundation::bounded_string(view.face).c_str())) {
            for (std::size_t k = 0; k < view.rows.size(); ++k) {
                // Rows name only the component and the system, so two may read alike; the number
                // keeps their ids apart.
                ImGui::PushID(static_cast<int>(k));
                if (ImGui::Selectable(foundation::bounded_string(view.rows[k]).c_str(),
                                      view.selected_row == k)) {
                    clicks.row = k;
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        // Lowers the label to the text line of the framed field beside it.
        ImGui::AlignTextToFramePadding();
        foundation::bounded_label(text.directory_label);
        ImGui::SameLine();
        // The field works on a copy, so the caller's text stays as the view was built from until
        // the reducer runs.
        std::string directory = runtime_directory;
        if (foundation::bounded_field("##runtime_directory", directory, PATH_MAX)) {
            clicks.directory = std::move(directory);
        }
        // The warning's line is kept free without a warning, so that the
        // size the window took when it first appeared still shows the
        // button when a CUDA or OpenVINO build is chosen later.
        if (view.warning) {
            warning_label(*view.warning);
        } else {
            ImGui::Dummy(ImVec2(0.0f, ImGui::GetTextLineHeight()));
        }
        ImGui::BeginDisabled(!view.install_enabled);
        const std::string button = foundation::bounded_string(text.install_selected, "##runtime_install");
        clicks.install = ImGui::Button(button.c_str());
        ImGui::EndDisabled();
    }
    // Due whatever Begin returned. If it returned false `clicks` is empty, and the reducer only
    // clamps the index.
    ImGui::End();
    return reduce_runtime_dialog(hosts, install_busy, clicks, chosen, runtime_directory);
}

// Takes its list from runtime::host_runtimes(); the longer overload draws the same window over a
// list the caller supplies.
std::optional<RuntimeDialogAction> show_runtime_dialog(bool& open, std::size_t& chosen,
                                                       std::string& runtime_directory, bool install_busy,
                                                       RuntimeDialogText text) {
    return show_runtime_dialog(runtime::host_runtimes(), open, chosen, runtime_directory, install_busy,
                               std::move(text));
}

} // namespace editor::ui
