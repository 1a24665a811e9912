// The runtime dialog: the window in which the user picks one of this host's
// ONNX Runtime builds from the runtime catalogue, edits the runtime
// directory and asks for the build to be installed. It installs nothing: it
// returns an install action, which the frame turns into an install job.
//
//   if (app.show_runtime_dialog) {
//       auto action = show_runtime_dialog(app.show_runtime_dialog, app.runtime_dialog_index,
//                                         settings.runtime_directory, install_busy,
//                                         runtime_dialog_text(lang));
//       if (action) submit_install_runtime(action->install);
//   }
//
// The dialog keeps no state: the open flag, the chosen index and the
// directory belong to the caller. Its content is a pure view of them
// (runtime_dialog_view) and its clicks and edits of one frame are applied by
// a pure reducer (reduce_runtime_dialog); show_runtime_dialog only draws the
// view and collects the clicks.
#pragma once

#include "editor/runtime/runtime_catalog.h"
#include "editor/runtime/runtime_install.h"
#include "editor/settings/settings_enums.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui {

// The window's identity; its title is "{title}###velmora_runtime", so that
// the window keeps its place and size when the language changes.
inline constexpr std::string_view kRuntimeDialogId = "velmora_runtime";

// The dialog's eight texts for one frame, looked up by the caller.
struct RuntimeDialogText {
    std::string title{};                // "runtime-dialog-title"
    std::string version_requirement{};  // "runtime-version-requirement": the first line
    std::string component_label{};      // "runtime-component": the chooser's label
    std::string unavailable{};          // "runtime-unavailable": the chooser's face with nothing to show
    std::string directory_label{};      // "runtime-directory"
    std::string cuda_requirement{};     // "runtime-cuda-requirement"
    std::string openvino_requirement{}; // "setup-openvino-requirement"
    std::string install_selected{};     // "runtime-install-selected": the button
};

// The eight lookups in `language`.
RuntimeDialogText runtime_dialog_text(settings::UiLanguage language);

// What the dialog asks of the application. Its one case: install the chosen
// build (`id` a copy of the entry's, the directory the settings' text with
// white space trimmed from both ends).
struct RuntimeDialogAction {
    runtime::RuntimeInstallRequest install;

    friend bool operator==(const RuntimeDialogAction& a, const RuntimeDialogAction& b) {
        return a.install.id == b.install.id && a.install.runtime_directory == b.install.runtime_directory;
    }
};

// The chosen index kept inside a list of `count` entries: beyond the last it
// becomes the last (0 for an empty list).
std::size_t clamp_runtime_choice(std::size_t chosen, std::size_t count);

// What one frame shows, for a clamped index.
struct RuntimeDialogView {
    std::string face{};                        // "{component} {version}", or `unavailable`
    std::vector<std::string> rows{};           // "{component} - {os}" per host entry, in list order
    std::optional<std::size_t> selected_row{}; // the chosen row when it is inside the list
    std::optional<std::string> warning{};      // for a component of exactly "cuda" or "openvino"
    bool install_enabled = false;              // not busy and a non-blank directory
};
RuntimeDialogView runtime_dialog_view(const std::vector<const runtime::RuntimeMetadata*>& hosts,
                                      std::size_t chosen, std::string_view runtime_directory,
                                      bool install_busy, const RuntimeDialogText& text);

// The clicks and edits of one frame.
struct RuntimeDialogClicks {
    std::optional<std::size_t> row{};       // a row of the opened chooser
    std::optional<std::string> directory{}; // the directory field's text after an edit
    bool install = false;                   // the install button
};

// Applies one frame in drawing order: the clamp, the chosen row, the
// directory edit, then the install button, which yields the action only
// while enabled and with the chosen index inside the list.
std::optional<RuntimeDialogAction>
reduce_runtime_dialog(const std::vector<const runtime::RuntimeMetadata*>& hosts, bool install_busy,
                      const RuntimeDialogClicks& clicks, std::size_t& chosen, std::string& runtime_directory);

// Draws the window for one frame while `open` is true (its close button
// clears `open`) over `hosts` (host_runtimes() of the process-wide catalogue
// in the second form) and returns the action of this frame, if any.
// `install_busy`: the Install lane runs or holds a job.
std::optional<RuntimeDialogAction>
show_runtime_dialog(const std::vector<const runtime::RuntimeMetadata*>& hosts, bool& open,
                    std::size_t& chosen, std::string& runtime_directory, bool install_busy,
                    RuntimeDialogText text);
std::optional<RuntimeDialogAction> show_runtime_dialog(bool& open, std::size_t& chosen,
                                                       std::string& runtime_directory, bool install_busy,
                                                       RuntimeDialogText text);

} // namespace editor::ui
