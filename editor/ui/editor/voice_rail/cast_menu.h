// The menu of a voice card: bind the voice to a catalogue model, pick its
// language package, rename it, duplicate it with its notes into the lowest
// free channel, or ask for it to be deleted. The reference-audio voice only
// offers deletion. Every change is made on the document passed in.
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/score/score_document.h"
#include "editor/settings/settings_enums.h"
#include "plugin_protocol/plugin_control.h"

#include <cstdint>
#include <filesystem>
#include <span>

namespace editor::ui::voice_rail {

// The least width of the menu's window, which its caller sets before opening.
inline constexpr float kCastMenuMinWidth = 200.0f;

struct CastMenuResult {
    bool delete_requested = false; // "voice-delete" chosen in this frame
    bool duplicated = false;       // the voice was copied in this frame
};

// Draws the contents of the open menu (the current popup) for `channel`.
// Choosing a model, a language package, duplicate or delete closes the menu;
// editing the name does not. `free_channel` is where a duplicate goes (the
// mixer's free channel of the frame; none: duplicating is off).
// `language_choices` are the installed language packages: `value` the
// package id, `label` its name.
CastMenuResult show_cast_menu(score::ScoreDocument& document, std::uint8_t channel,
                              std::optional<std::uint8_t> free_channel, const models::ModelCatalog& catalog,
                              const std::filesystem::path& models_directory,
                              std::span<const plugin_protocol::PluginControlChoice> language_choices,
                              settings::ModelNameMode name_mode, settings::UiLanguage language);

} // namespace editor::ui::voice_rail
