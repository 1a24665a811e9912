// What the first-run wizard shows in one frame, worked out from its state and
// the frame's inputs without drawing anything: the enabled flags, the texts
// (as messages, translated when drawn), the lists, and the action each
// button would give. The drawing shows this view and the reducer
// (setup_frame.h) applies the frame's clicks against it, so tests can walk
// the wizard without a window.
//
//   const SetupView view = setup_view(state, {.settings = settings, .readiness = ready, ...});
//   if (view.navigation.forward_enabled) ...
//
// Only the shown page's part is filled; the others stay empty. Every call
// looks at the disk again (installed models), as the readiness does.
#pragma once

#include "editor/i18n/ui_message.h"
#include "editor/models/model_catalog.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/settings/app_settings.h"
#include "editor/setup/setup_readiness.h"
#include "editor/setup/setup_state.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor::setup {

// The frame's inputs, all owned by the caller.
struct SetupContext {
    const settings::AppSettings& settings;
    const SetupReadiness& readiness; // computed from `settings` this frame
    const runtime::RuntimeCatalog& runtimes;
    const models::ModelCatalog& voices;
    bool busy = false;         // a job runs on any task lane
    bool install_busy = false; // the Install lane runs or holds a job
    std::string_view status{}; // the status line's text
    bool portable = false;     // the data directory is the portable one
};

struct RuntimePageView {
    std::string folder;                        // the settings' runtime_directory, untrimmed
    std::optional<std::string> active_library; // the green line's path
    bool unavailable = false;                  // no build for this host: the yellow line, nothing more
    std::size_t chosen = 0;                    // runtime_index, 0 again when beyond the list
    std::vector<std::string> choices;          // "{} ({})": component, os
    std::string face;                          // "{} ({})": the chosen build's component, version
    // The chosen build lists its size and digest, without which it cannot be
    // installed. Without them the details leave the size out and
    // "setup-download-metadata-pending" stands in for the download button.
    bool published = false;
    i18n::UiMessage details;                     // version, archive, and the size when published
    std::optional<std::string_view> requirement; // the CUDA or OpenVINO warning's message id
    i18n::UiMessage download;                    // the button, with the chosen component; published only
    bool download_enabled = false;
    std::optional<DownloadRuntime> on_download; // what the button asks for
};

// The note after a model's name.
enum class VoiceRowNote : std::uint8_t {
    Installed, // "models-installed" in green
    Size,      // the download size
    Pending,   // "setup-download-metadata-pending"
};

struct VoiceRow {
    std::string id;
    std::string name;    // in the settings' name mode
    std::string version; // "v{}"
    bool ticked = false;
    bool enabled = false; // not busy, and installed or downloadable
    VoiceRowNote note = VoiceRowNote::Pending;
    std::string size; // for VoiceRowNote::Size
};

struct LicenseLink {
    std::string name;
    std::string url;

    friend auto operator<=>(const LicenseLink&, const LicenseLink&) = default;
};

struct VoicesPageView {
    std::string folder;                // the settings' models_directory, untrimmed
    std::vector<VoiceRow> rows;        // catalogue order
    std::vector<LicenseLink> licenses; // of every ticked model, by name then address, each once
    // The terms box: shown when models are to be downloaded and one of them
    // names a licence the catalogue lists; then the button needs it ticked.
    // Models whose licences the catalogue does not list need no box.
    bool show_terms = false;
    i18n::UiMessage download; // the button, with the count of models to download
    bool download_enabled = false;
    DownloadVoices on_download; // one request per model to download, catalogue order
};

struct ReadyPageView {
    std::optional<std::string> runtime_library;
    std::optional<std::string> model_path;
    std::string models_folder; // trimmed
};

struct NavigationView {
    std::string_view back; // "setup-later" on the first page, else "action-back"
    bool back_enabled = false;
    std::string_view forward;
    bool forward_enabled = false;
    bool page_satisfied = false; // what the page needs is there (forward is enabled but for busy)
};

struct SetupView {
    SetupStep step = SetupStep::Welcome;
    std::string_view welcome_note; // where downloads go: portable or managed
    RuntimePageView runtime;
    VoicesPageView voices;
    ReadyPageView ready;
    std::optional<std::string> error;
    std::optional<std::string> busy_status; // the spinner line's text
    NavigationView navigation;
};

SetupView setup_view(const SetupState& state, const SetupContext& context);

// The step header's entry of a page: its number (1 to 5), two spaces, the
// page's translated name.
std::string step_header_label(SetupStep step, std::string_view translated_name);

} // namespace editor::setup
