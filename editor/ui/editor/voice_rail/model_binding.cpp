/*
 * Copies a catalogue entry's identity into a cast, taking the name from model_label so that it
 * matches the menu's label.
 */
#include "editor/ui/editor/voice_rail/model_binding.h"

#include "base/unicode.h"
#include "editor/score/voices.h"

namespace editor::ui::voice_rail {

void apply_model(score::VocalCast& cast, const models::ModelMetadata& model,
                 const std::filesystem::path& models_directory, bool localized) {
    cast.cast_id = score::cast_id_from_model_id(model.id);
    cast.name = model_label(model, localized);
    cast.selected_f0_artifact.reset();
    cast.model_path = base::utf8_lossy((models_directory / model.id).native());
}

// Returns a reference into `model`, so the entry must outlive any use of the label.
const std::string& model_label(const models::ModelMetadata& model, bool localized) {
    return localized && model.display_name ? *model.display_name : model.name;
}

} // namespace editor::ui::voice_rail
