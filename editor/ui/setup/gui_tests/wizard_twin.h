// The setup wizard drawn a second time, without a window, over the same
// catalogues, settings and folders as the editor under test, to tell where
// its controls lie: the wizard's own layout code places them, so the clicks
// follow the pages as they are drawn rather than numbers read off a picture.
// Every click the test gives the editor's wizard is given to this one too,
// so both walk the pages together; both read the readiness from the disk.
// The twin is never busy: the test clicks only while the editor's lanes are
// idle.
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/settings/app_settings.h"
#include "editor/setup/setup_state.h"
#include "editor/ui/test_support/imgui_harness.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace editor::ui::wizard_test {

// A point relative to the wizard window's top-left corner.
struct WizardPoint {
    float x = 0;
    float y = 0;
};

enum class WizardControl {
    Back,             // "setup-later" on the first page, else "action-back"
    Forward,          // the navigation row's right button
    AcceptAgreement,  // the user-agreement box
    DownloadRuntime,  // the runtime page's button
    VoiceBox,         // a voices-page row's box (with its row)
    AcceptVoiceTerms, // the voice-terms box
    DownloadVoices,   // the voices page's button
};

class WizardTwin {
public:
    // `data_dir`: the portable data folder, whose "runtimes" and "models"
    // the editor's default settings name.
    WizardTwin(const std::filesystem::path& data_dir, const std::string& runtime_catalogue,
               const std::string& voice_catalogue);

    // Where the control's middle lies on the page shown now; none when the
    // page has no such control (or it cannot be hovered).
    std::optional<WizardPoint> where(WizardControl control, std::size_t row = 0);

    // The same click on the twin, and a few frames to let it settle.
    void click(WizardPoint at);

    const setup::SetupState& state() const { return state_; }
    // The frame's action of the last click, if it asked for one.
    const std::optional<setup::SetupAction>& last_action() const { return last_action_; }
    // The window's size as the toolkit lays it out.
    WizardPoint window_size();

private:
    void draw();
    std::optional<WizardPoint> find(const char* window_name, unsigned window_id, unsigned item_id);

    settings::AppSettings settings_;
    runtime::RuntimeCatalog runtimes_;
    models::ModelCatalog voices_;
    setup::SetupState state_;
    std::optional<setup::SetupAction> last_action_;
    test_support::ImGuiHarness ui_;
};

} // namespace editor::ui::wizard_test
