// The first-run wizard's state and what one of its frames asks for.
//
// The application keeps one SetupState for the life of the process (closing
// the wizard keeps the page and the choices); the wizard changes it in place
// and hands back at most one SetupAction a frame, which the application turns
// into jobs. Nothing here is saved.
//
//   SetupState state = initial_setup_state(models::catalog());
//   if (auto* voices = std::get_if<DownloadVoices>(&*action)) queue(voices->requests);
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/models/model_install.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace editor::setup {

// The pages, in the order the wizard walks them.
enum class SetupStep : std::uint8_t { Welcome, Eula, Runtime, Voices, Ready };

inline constexpr std::array<SetupStep, 5> kSetupSteps = {
    SetupStep::Welcome, SetupStep::Eula, SetupStep::Runtime, SetupStep::Voices, SetupStep::Ready};

// The step header's message id of a page ("setup-step-welcome", ...).
std::string_view setup_step_message_id(SetupStep step);

struct SetupState {
    SetupStep step = SetupStep::Welcome;
    bool eula_accepted = false;
    std::size_t runtime_index = 0;                          // into host_runtimes; 0 again when beyond it
    std::set<std::string> selected_models;                  // catalogue ids ticked on the voices page
    bool voice_terms_accepted = false;                      // cleared whenever selected_models changes
    std::deque<models::ModelInstallRequest> pending_models; // installs not yet handed to the lanes
    std::optional<std::string> error;                       // shown under the page
    // The page of the last frame and whether what it needs was there: an
    // error shown while it was missing is settled when it arrives.
    SetupStep seen_step = SetupStep::Welcome;
    bool seen_satisfied = false;
};

// The state a new application starts with: the catalogue's default model
// ticked (none for a catalogue without models).
SetupState initial_setup_state(const models::ModelCatalog& voices);

// Install the chosen runtime build into `runtime_directory` (trimmed).
struct DownloadRuntime {
    std::string runtime_id;
    std::string runtime_directory;

    friend bool operator==(const DownloadRuntime&, const DownloadRuntime&) = default;
};

// Install these models one after another, in catalogue order; only the first
// binds its model to the first voice.
struct DownloadVoices {
    std::vector<models::ModelInstallRequest> requests;
};

// Run the first inference with the runtime and the model found.
struct RunFirstInference {
    friend bool operator==(const RunFirstInference&, const RunFirstInference&) = default;
};

using SetupAction = std::variant<DownloadRuntime, DownloadVoices, RunFirstInference>;

} // namespace editor::setup
