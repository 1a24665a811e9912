// A voice-model catalogue of two models for the import dialog's tests: the
// project's tone voice with a localized name, and one without.
#pragma once

#include "editor/models/model_catalog.h"

namespace editor::ui::test {

inline models::ModelCatalog import_test_catalog() {
    models::ModelCatalog catalog;
    models::ModelMetadata tone;
    tone.id = "TONE";
    tone.name = "Tiny tone";
    tone.display_name = "Giọng nhỏ";
    tone.version = "1.0.0";
    models::ModelMetadata miral;
    miral.id = "MIRAL";
    miral.name = "Miral";
    miral.version = "2.1";
    catalog.models = {tone, miral};
    return catalog;
}

} // namespace editor::ui::test
