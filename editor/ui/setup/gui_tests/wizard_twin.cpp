/*
 * Finds wizard controls by toolkit identity and replays clicks on them, all through headless
 * frames of the real wizard. Each frame, whether asked for by the constructor, a lookup or a
 * click, goes through draw(), which passes the same settings, catalogues and setup state to the
 * wizard. A lookup rebuilds the page's view to learn the label a control carries now, hashes that
 * label into an item identity, and lets the harness locate the item. Points go in and out relative
 * to the wizard window, so they hold wherever that window stands.
 */
#include "editor/ui/setup/gui_tests/wizard_twin.h"

#include "editor/setup/setup_readiness.h"
#include "editor/setup/setup_view.h"
#include "editor/ui/foundation/translate.h"
#include "editor/ui/setup/setup_wizard.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

namespace editor::ui::wizard_test {

namespace {

using setup::initial_setup_state;
using setup::readiness;
using setup::setup_view;
using setup::SetupContext;
using setup::SetupFrameResult;
using setup::SetupReadiness;
using setup::SetupStep;
using setup::SetupView;

using ui::foundation::tr_id;
using ui::foundation::tr_message;

// The wizard's window, by the identity its title ends with.
constexpr const char* kWizardWindow = "###velmora_setup";

// The toolkit restarts a name's hash at "###", so this suffix alone finds the window whatever
// translated title precedes it. Null until the wizard has been drawn once.
ImGuiWindow* wizard_window() {
    return ImGui::FindWindowByName(kWizardWindow);
}

// The voices list: the child window of the wizard named after
// "velmora_setup_voices".
ImGuiWindow* voices_list(const ImGuiWindow* wizard) {
    // A child window's full name also holds its parent's name and a hash, hence the substring
    // search. The toolkit keeps windows of earlier pages in this list, so a match alone does not
    // prove the list is on the page now; the caller checks the step first.
    for (ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
        if (window->ParentWindow == wizard &&
            std::string_view(window->Name).find("velmora_setup_voices") != std::string_view::npos) {
            return window;
        }
    }
    return nullptr;
}

} // namespace

WizardTwin::WizardTwin(const std::filesystem::path& data_dir, const std::string& runtime_catalogue,
                       const std::string& voice_catalogue)
    : settings_(settings::AppSettings::defaults_for(1, data_dir)) {
    auto runtimes = runtime::parse_runtime_catalog(runtime_catalogue);
    // A catalogue that does not parse fails the test but not the construction: a fatal assertion
    // cannot be used in a constructor, so an empty catalogue stands in.
    EXPECT_TRUE(runtimes.has_value()) << runtimes.error();
    runtimes_ = runtimes.value_or(runtime::RuntimeCatalog{});
    auto voices = models::parse_model_catalog(voice_catalogue);
    EXPECT_TRUE(voices.has_value()) << voices.error();
    voices_ = voices.value_or(models::ModelCatalog{});
    state_ = initial_setup_state(voices_);
    // A window that has just appeared settles its size and place over its
    // first frames.
    for (int i = 0; i < 3; ++i) {
        ui_.frame([this](const ui::FrameInput&) { draw(); });
    }
}

void WizardTwin::draw() {
    // Taken anew for each frame, so a change in the folders shows on the next one.
    const SetupReadiness ready = readiness(settings_, runtimes_, voices_);
    bool open = true;
    const SetupFrameResult result = show_setup_wizard(open, state_,
                                                      SetupContext{.settings = settings_,
                                                                   .readiness = ready,
                                                                   .runtimes = runtimes_,
                                                                   .voices = voices_,
                                                                   .portable = true});
    // Only a frame that asks for something overwrites the action; the quiet frames that follow a
    // click leave it readable.
    if (result.action) {
        last_action_ = result.action;
    }
}

std::optional<WizardPoint> WizardTwin::where(WizardControl control, std::size_t row) {
    // Draws once first, so the state and the window looked up below belong to the same, current
    // page.
    ui_.frame([this](const ui::FrameInput&) { draw(); });
    ImGuiWindow* wizard = wizard_window();
    if (wizard == nullptr) {
        ADD_FAILURE() << "the twin drew no wizard window";
        return std::nullopt;
    }
    const settings::UiLanguage language = settings_.language;
    const SetupReadiness ready = readiness(settings_, runtimes_, voices_);
    const SetupView view = setup_view(
        state_,
        SetupContext{.settings = settings_, .readiness = ready, .runtimes = runtimes_, .voices = voices_});
    // An item's identity: its label hashed onto the identity of the window
    // (or of the row) it is drawn in, as the toolkit does.
    const auto in_wizard = [&](const std::string& label) {
        return find(wizard->Name, wizard->ID, ImHashStr(label.c_str(), 0, wizard->ID));
    };
    switch (control) {
    case WizardControl::Back:
        return in_wizard(tr_id(language, view.navigation.back));
    case WizardControl::Forward:
        return in_wizard(tr_id(language, view.navigation.forward));
    case WizardControl::AcceptAgreement:
        return view.step == SetupStep::Eula ? in_wizard(tr_id(language, "setup-accept-eula")) : std::nullopt;
    case WizardControl::DownloadRuntime:
        return view.step == SetupStep::Runtime ? in_wizard(tr_message(language, view.runtime.download))
                                               : std::nullopt;
    case WizardControl::VoiceBox: {
        const ImGuiWindow* list = view.step == SetupStep::Voices ? voices_list(wizard) : nullptr;
        if (list == nullptr) {
            return std::nullopt;
        }
        // The row's identity hashes the bytes of an int, as the toolkit does for integer
        // identities; hashing the wider std::size_t would give another value.
        const int index = static_cast<int>(row);
        const ImGuiID row_id = ImHashData(&index, sizeof(index), list->ID);
        // The item is searched for in the list's window, but the wizard's identity is passed so
        // that the point comes back relative to the wizard.
        return find(list->Name, wizard->ID, ImHashStr("##pick", 0, row_id));
    }
    case WizardControl::AcceptVoiceTerms:
        return view.step == SetupStep::Voices && view.voices.show_terms
                   ? in_wizard(tr_id(language, "setup-accept-voice-terms"))
                   : std::nullopt;
    case WizardControl::DownloadVoices:
        return view.step == SetupStep::Voices ? in_wizard(tr_message(language, view.voices.download))
                                              : std::nullopt;
    }
    return std::nullopt;
}

std::optional<WizardPoint> WizardTwin::find(const char* window_name, unsigned window_id, unsigned item_id) {
    const auto at = ui_.find_item(window_name, item_id, [this](const ui::FrameInput&) { draw(); });
    const ImGuiWindow* wizard = ImGui::FindWindowByID(window_id);
    if (!at || wizard == nullptr) {
        return std::nullopt;
    }
    // From screen to wizard coordinates: an item at (150, 90) with the wizard at (20, 20) gives
    // (130, 70). click() adds the position back.
    return WizardPoint{at->first - wizard->Pos.x, at->second - wizard->Pos.y};
}

void WizardTwin::click(WizardPoint at) {
    const ImGuiWindow* wizard = wizard_window();
    ASSERT_NE(wizard, nullptr);
    // Cleared first, so that afterwards an action can only come from this click.
    last_action_.reset();
    ui_.click(wizard->Pos.x + at.x, wizard->Pos.y + at.y);
    // At least four frames run, and more for as long as the harness still has queued input to
    // deliver.
    for (int i = 0; i < 4 || ui_.has_pending_input(); ++i) {
        ui_.frame([this](const ui::FrameInput&) { draw(); });
    }
}

WizardPoint WizardTwin::window_size() {
    const ImGuiWindow* wizard = wizard_window();
    return wizard != nullptr ? WizardPoint{wizard->Size.x, wizard->Size.y} : WizardPoint{};
}

} // namespace editor::ui::wizard_test
