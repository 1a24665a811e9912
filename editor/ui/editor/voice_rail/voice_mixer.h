// The voice mixer: the drawer at the bottom of the main window. Collapsed,
// one line with the toggle, the title and the number of voices in use.
// Expanded, a header row (toggle, title, add-voice menu, count, hint) over a
// horizontally scrolling row of voice cards, one per channel in use: the
// portrait, the level meter and gain fader, the pan knob, mute and solo.
//
// The mixer keeps nothing between frames. It edits the casts in place and
// may set the active channel; what it cannot do itself it reports in a
// VoiceMixerOutput, which the frame applies after drawing it.
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"
#include "editor/ui/editor/voice_rail/channel_use.h"
#include "editor/ui/editor/voice_rail/portrait_cache.h"
#include "editor/ui/editor/voice_rail/portrait_image.h"
#include "plugin_protocol/plugin_control.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace editor::ui::voice_rail {

// The portrait of a voice by cast id and model path; the process's cache
// (portrait_asset) unless a test hands its own.
using PortraitLookup = std::function<PortraitAsset(std::string_view cast_id, std::string_view model_path)>;

struct VoiceMixerArgs {
    score::ScoreDocument& document;
    settings::UiLanguage language = settings::UiLanguage::English;
    settings::ModelNameMode name_mode = settings::ModelNameMode::Romanized;
    std::filesystem::path models_directory;
    // Installed language packages (`value` the id, `label` the name), handed
    // to the card menus.
    std::span<const plugin_protocol::PluginControlChoice> language_choices;
    // Shown meter levels of channels 0..15, linear (1.0 = full scale).
    std::span<const float> meter_levels;
    bool expanded = true;
    const models::ModelCatalog& catalog;
    PortraitTextures& textures;
    PortraitLookup portraits; // empty: the process's portrait cache
    // The channels in use and the free channel as the frame found them; none:
    // found from a count of the document's notes.
    std::optional<ChannelUse> channels;
};

// What the frame must do after the mixer. Everything starts false or absent.
struct VoiceMixerOutput {
    bool drawer_toggled = false;
    // A voice was added or duplicated, or a card's cast differs after its
    // card was drawn.
    bool casts_changed = false;
    std::optional<std::uint8_t> added_channel;  // bound by the add-voice menu
    std::optional<std::uint8_t> delete_channel; // a card menu asked to delete it
};

// Draws the mixer into the current window (the frame's panel).
VoiceMixerOutput show_voice_mixer(const VoiceMixerArgs& args);

// The frameless caret button that collapses or expands the drawer; true
// when clicked with the primary button in this frame.
bool drawer_toggle_button(settings::UiLanguage language, bool expanded);

// The colours of one card: its strip colour, the accent when active and the
// accent scaled by 0.8 otherwise; and its frame's fill and outline.
struct CardColors {
    Rgba8 strip;
    Rgba8 fill;
    Rgba8 outline;
    float outline_width = 1.0f;
};
CardColors card_colors(Rgba8 accent, bool active);

} // namespace editor::ui::voice_rail
