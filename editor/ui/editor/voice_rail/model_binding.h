// Binding a voice to a catalogue voice model.
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/score/vocal_cast.h"

#include <filesystem>

namespace editor::ui::voice_rail {

// Sets the cast id from the model id, the name to the display name when
// `localized` and the entry has one (even an empty one) and to the romanized
// name otherwise, clears the selected F0 artifact, and sets the model path to
// `models_directory` joined with the id as the catalogue writes it (as text,
// invalid UTF-8 replaced by U+FFFD). Nothing else of the cast changes; the
// folder need not exist.
void apply_model(score::VocalCast& cast, const models::ModelMetadata& model,
                 const std::filesystem::path& models_directory, bool localized);

// The model's label in a menu: its display name when `localized` and it has
// one, else its name.
const std::string& model_label(const models::ModelMetadata& model, bool localized);

} // namespace editor::ui::voice_rail
