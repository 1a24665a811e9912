// The model dialog: the window in which the user looks through the voice
// catalogue, sees which models are installed and in which parts, reads the
// licences of a model, and asks for a model to be downloaded and installed
// or for an installed one to be bound to the active voice. It installs and
// binds nothing: it returns a ModelDialogAction, which the frame applies.
//
//   if (app.show_models) {
//       ModelDialogFrame frame = show_model_dialog(app.show_models, lang, catalog(), app.model_dialog,
//                                                  {settings.model_name_mode, settings.models_directory,
//                                                   active_channel, busy});
//       if (frame.close) app.show_models = false;
//       ... apply *frame.action ...
//   }
//
// What one frame shows is a pure view (model_dialog_view) of the dialog's
// state, the inputs and the inspected model folder; the clicks and edits of
// the frame are applied by a pure reducer (reduce_model_dialog), which
// yields the action. show_model_dialog inspects the folder, draws the view
// and collects the clicks.
#pragma once

#include "editor/models/installed_model.h"
#include "editor/models/model_catalog.h"
#include "editor/models/model_install.h"
#include "editor/settings/settings_enums.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace editor::ui {

// The window's identity; its title is "{models-casts}###velmora_models", so
// that the window keeps its place and size when the language changes.
inline constexpr std::string_view kModelDialogId = "velmora_models";

// The dialog's state, kept by the application for the life of the process
// (not saved), so that the dialog opens again as it was left.
struct ModelDialogState {
    std::size_t index = 0;       // the chosen catalogue entry
    bool terms_accepted = false; // the licence box; cleared when another entry is chosen
    bool use_for_voice = true;   // the box binding an installed model to the active voice
};

// The state a process starts with: the catalogue's default model chosen.
ModelDialogState initial_model_dialog_state(const models::ModelCatalog& catalog);

namespace model_dialog_action {
// Download and install the chosen model.
struct Install {
    models::ModelInstallRequest request;
    friend bool operator==(const Install& a, const Install& b) {
        return a.request.model_id == b.request.model_id &&
               a.request.models_directory == b.request.models_directory &&
               a.request.assign_to_cast == b.request.assign_to_cast && a.request.channel == b.request.channel;
    }
};
// Bind the installed model to the voice on `channel`.
struct UseInstalled {
    std::string model_id{};
    std::string name{};           // as model_display_name shows it
    std::filesystem::path path{}; // the folder that was inspected: the models directory joined with the id
    std::uint8_t channel = 0;     // 0 to 15
    friend bool operator==(const UseInstalled&, const UseInstalled&) = default;
};
} // namespace model_dialog_action

// At most one a frame.
using ModelDialogAction = std::variant<model_dialog_action::Install, model_dialog_action::UseInstalled>;

// Values the dialog reads each frame, owned elsewhere.
struct ModelDialogInputs {
    settings::ModelNameMode name_mode = settings::ModelNameMode::Romanized;
    std::string_view models_directory{}; // the settings' text, untrimmed
    std::uint8_t channel = 0;            // the document's active voice, 0 to 15
    bool busy = false;                   // a task runs on any lane
};

// The folder the dialog inspects for `model`: the models directory text
// trimmed of white space, joined with the id; none while the trimmed text is
// empty (a blank setting names no folder, not one in the working directory).
std::optional<std::filesystem::path> model_dialog_folder(std::string_view models_directory,
                                                         const models::ModelMetadata& model);

// One licence link: the name shown and the address opened.
struct ModelLicenseLink {
    std::string name{};
    std::string url{};
    friend bool operator==(const ModelLicenseLink&, const ModelLicenseLink&) = default;
};

// What one frame shows for the chosen entry M.
struct ModelDialogView {
    std::vector<std::string> names{}; // the list: every entry's display name, in catalogue order
    std::size_t chosen = 0;           // the selected row (the state's index kept inside the list)
    bool has_model = false;           // false only for a catalogue without models
    std::string model_id{};           // M's id, in weak monospace
    std::string name{};               // M's display name, the heading
    std::string version{};            // "v{}" with M's version
    std::string folder{};             // the settings' text, untrimmed
    std::string directory{};          // the same trimmed of white space (the install's directory)
    std::optional<std::filesystem::path> inspected{}; // model_dialog_folder
    std::optional<std::string> installed{}; // "{models-installed}: {version}" when the folder has a version
    std::optional<std::string> info_problem{}; // "info.toml: {why it gives no version}"
    std::array<bool, 4> parts{};               // per ModelPart: the file is installed
    std::vector<ModelLicenseLink> links{};     // per licence id of M with a catalogue entry, in M's order
    std::string use_for{};                     // "{models-use-for} V{channel + 1}"
    bool install_enabled = false;              // not busy, terms accepted, a non-blank directory
    bool use_installed_enabled = false;        // not busy, the folder complete for M's version
    bool spinner = false;                      // busy
};

// `installed`: inspect_model_path of the inspected folder (nothing found
// when there is none).
ModelDialogView model_dialog_view(settings::UiLanguage language, const models::ModelCatalog& catalog,
                                  const ModelDialogState& state, const ModelDialogInputs& inputs,
                                  const models::InstalledModel& installed);

// The clicks and edits of one frame.
struct ModelDialogClicks {
    std::optional<std::size_t> entry{};   // a row of the list
    std::optional<bool> terms_accepted{}; // the licence box's new state
    std::optional<bool> use_for_voice{};  // the use-for box's new state
    bool install = false;                 // "models-install"
    bool use_installed = false;           // "models-use-installed"
    bool later = false;                   // "action-later"
};

struct ModelDialogFrame {
    std::optional<ModelDialogAction> action{};
    bool close = false; // "action-later" was pressed
};

// Applies one frame in drawing order: a row of the list (another entry
// clears the licence box), the two boxes, then the buttons, which act only
// while enabled, for the entry `drawn` shows.
ModelDialogFrame reduce_model_dialog(const ModelDialogView& drawn, const ModelDialogInputs& inputs,
                                     const ModelDialogClicks& clicks, ModelDialogState& state);

// Draws the window for one frame while `open` is true (its close button
// clears `open`) and returns the frame's action and close flag. Changes
// only `state` and `open`; the caller keeps state.index inside the catalogue.
ModelDialogFrame show_model_dialog(bool& open, settings::UiLanguage language,
                                   const models::ModelCatalog& catalog, ModelDialogState& state,
                                   const ModelDialogInputs& inputs);

} // namespace editor::ui
