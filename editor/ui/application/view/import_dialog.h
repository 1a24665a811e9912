// The import dialog: what to take from an examined score file and where it
// goes. The application opens it with the examination's result; each frame
// the dialog edits its state in place and reports Cancel or Import, which
// the frame turns into a dropped state or the score-import job.
//
// The texts the dialog shows and the options it hands on are pure functions
// of the state, tested without a window; show_import_dialog only draws them.
#pragma once

#include "editor/im_export/io_adapter.h"
#include "editor/models/model_catalog.h"
#include "editor/score/midi_channel.h"
#include "editor/score/score_document.h"
#include "editor/settings/app_settings.h"
#include "editor/ui/editor/voice_rail/portrait_image.h"
#include "editor/ui/theme/palette.h"
#include "plugin_protocol/plugin_control.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace editor::ui {

struct ImportDialogState {
    std::filesystem::path path;                                    // shown at the top
    std::vector<score::MidiChannel> pitched_channels;              // the file's channels with pitched notes
    std::string language_plugin_id;                                // empty: automatic
    std::string cast_id;                                           // empty: unassigned
    im_export::FormatHint format_hint;                             // as the examination found it
    std::shared_ptr<const std::vector<std::uint8_t>> source_bytes; // shared with the import job
    std::optional<score::MidiChannel> source_channel;              // none: all channels
    bool auto_slur_melisma = true;
    bool filter_unvoiced_notes = false;
    bool unroll_lyrics = false;
    score::MidiChannel target_channel; // the voice the source channel goes to
};

// The state for a freshly examined file: the settings' default language
// package and voice model (the active voice's cast when the model path names
// no model), the first pitched channel as the source, the active voice as
// the target, melisma slurs on, and the two lyric switches on for MusicXML.
ImportDialogState
new_import_dialog_state(std::filesystem::path path, std::vector<score::MidiChannel> pitched_channels,
                        im_export::FormatHint hint, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                        const settings::AppSettings& settings, const score::ScoreDocument& document);

// The cast id the dialog starts with: that of the settings' default model
// path when the path is not blank and names a model, else the active
// voice's (the first cast's when the active channel has none; empty when the
// document holds no cast).
std::string default_import_cast_id(const settings::AppSettings& settings,
                                   const score::ScoreDocument& document);

// "Ch {}" counted from 1.
std::string channel_entry(score::MidiChannel channel);

// The first catalogue model whose cast id equals `cast_id`; none for an
// empty cast id.
const models::ModelMetadata* import_cast_model(const models::ModelCatalog& catalog, std::string_view cast_id);

// The cast combo box's closed text: the matching model's name in `mode`,
// else "{} (custom)" for a cast id that is not blank, else "(unassigned)".
std::string import_cast_text(const models::ModelCatalog& catalog, std::string_view cast_id,
                             settings::ModelNameMode mode);

// The language combo box's closed text: "Automatic" for an empty id, "{}
// ({})" with the name and id of the matching choice, else the id itself.
std::string import_language_text(std::span<const plugin_protocol::PluginControlChoice> choices,
                                 std::string_view plugin_id);

// A catalogue row's placeholder fill: the portrait's accent scaled by 0.8.
Rgba8 import_portrait_fill(Rgba8 accent);

// What Import hands to the job: the empty ids absent, the cast name only for
// a catalogue model (as the dialog names it), the target channel only with
// a source channel, and `language` left absent.
im_export::ImportOptions import_options(const ImportDialogState& state, const models::ModelCatalog& catalog,
                                        settings::ModelNameMode mode);

struct ImportRequest {
    std::filesystem::path path;
    im_export::ImportOptions options;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// A frame's outcome: nothing, Cancel, or Import with its request.
struct ImportDialogOutcome {
    enum class Kind : std::uint8_t { None, Cancel, Import };
    Kind kind = Kind::None;
    ImportRequest request; // only for Import
};

// What the dialog reads besides its state.
struct ImportDialogView {
    const models::ModelCatalog& catalog;
    std::span<const plugin_protocol::PluginControlChoice> language_choices;
    settings::ModelNameMode name_mode = settings::ModelNameMode::Romanized;
    settings::UiLanguage language = settings::UiLanguage::English;
    voice_rail::PortraitTextures& portraits;
};

// The window titled by "import-title" and its body, for one frame; the
// toolkit places it.
ImportDialogOutcome show_import_dialog(ImportDialogState& state, const ImportDialogView& view);

} // namespace editor::ui
