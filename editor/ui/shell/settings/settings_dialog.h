// The settings dialog: a floating window with the category list on the
// left, the page of the current category in a scrolling area on the right,
// and a footer with reset, save and close. It edits the live settings in
// place; the frame around it saves them and applies their side effects.
#pragma once

#include "editor/score/score_document.h"
#include "editor/settings/app_settings.h"
#include "editor/settings/provider_family.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace editor::ui {
struct FrameInput;
}

namespace editor::ui {

enum class SettingsCategory : std::uint8_t {
    General,
    Defaults,
    Visuals,
    Rendering,
    Synthesis,
    Editor,
    Keybinds
};
inline constexpr std::size_t kSettingsCategoryCount = 7;

// The current category, kept per toolkit context under "velmora_settings_cat"
// (General when nothing is stored).
SettingsCategory current_settings_category();
void store_settings_category(SettingsCategory category);

// A voice model of the catalogue as the pages show it; `installed` is its
// folder when an installation complete for its version was found.
struct CatalogueVoice {
    std::string id;
    std::string name;
    std::optional<std::string> display_name;
    std::optional<std::filesystem::path> installed;
};

// A runtime build of this host (Linux on x86-64) in the runtime catalogue.
struct HostRuntime {
    std::string id;
    std::string component;
};

// The renderer, present mode and frame latency taken just before the body.
struct GraphicsSnapshot {
    settings::RendererPref renderer = settings::RendererPref::Vulkan;
    settings::PresentModePref present_mode = settings::PresentModePref::AutoVsync;
    std::uint32_t max_frame_latency = 2;
};
GraphicsSnapshot graphics_snapshot(const settings::AppSettings& settings);

// Everything besides the live settings that the pages read or set.
struct SettingsPageData {
    bool* runtime_dialog_open = nullptr;
    bool* setup_wizard_open = nullptr;
    // (plug-in id, name) of the language packages.
    std::span<const std::pair<std::string, std::string>> language_choices;
    std::span<const CatalogueVoice> voices; // catalogue order
    std::span<const HostRuntime> host_runtimes;
    // The runtime build serving the four stage providers' engine names.
    std::function<std::optional<std::string>(std::span<const std::string_view, 4>)> runtime_for_providers;
    // The audio output hosts, and the devices of a host.
    std::span<const std::string> audio_hosts;
    std::function<std::vector<std::string>(const std::string&)> audio_devices;
    // For the stem file-name preview.
    const score::ScoreDocument* document = nullptr;
    std::string project_stem_name;
    // The frame's input, read by the key-binding page's capture.
    const ui::FrameInput* input = nullptr;
};

// What one frame of the dialog asks of the frame that shows it.
struct SettingsDialogRequests {
    bool close = false;
    bool save = false;
    std::optional<std::string> stem_template;
};

// One frame of the dialog while `open` is set; the title bar's close button
// clears `open` (no save request).
SettingsDialogRequests show_settings_dialog(settings::AppSettings& settings, bool& open,
                                            const GraphicsSnapshot& before, const SettingsPageData& data);

// The page of a category (the key-binding editor for Keybinds).
void show_settings_page(SettingsCategory category, settings::AppSettings& settings,
                        const SettingsPageData& data, SettingsDialogRequests& requests);

// The runtime line's text: "{id} ({component})" of the host runtime build
// serving the four stage providers, the bare id when the host has no such
// build, "---" when no build serves them.
std::string
settings_runtime_text(const settings::AppSettings& settings, std::span<const HostRuntime> host_runtimes,
                      const std::function<std::optional<std::string>(std::span<const std::string_view, 4>)>&
                          runtime_for_providers);

// A heading at 14 points.
void small_heading(std::string_view text);

// A 14-point heading and a small "i" button toggling a 280-point pop-up
// with `info`, whose id is the row's id combined with `salt`.
void heading_with_info(std::string_view heading, std::string_view salt, std::string_view info);

// A 160-point drop-down labelled `label` (also its id) offering the family's
// providers; a current provider outside them stays set and shown.
void inference_provider_combo(std::string_view label, studio_protocol::InferenceProvider& provider,
                              std::optional<studio_protocol::ProviderFamily> family,
                              settings::UiLanguage language);

} // namespace editor::ui
