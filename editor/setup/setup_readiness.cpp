/*
 * Works out from the settings, the catalogues and the disk what the editor could render with. The
 * runtime and the model are looked up independently, so either may be missing without hiding the
 * other.
 */
#include "editor/setup/setup_readiness.h"

#include "editor/models/installed_model.h"
#include "editor/runtime/installed_runtimes.h"

namespace editor::setup {

SetupReadiness readiness(const settings::AppSettings& settings, const runtime::RuntimeCatalog& runtimes,
                         const models::ModelCatalog& voices) {
    SetupReadiness ready;
    ready.runtime_library =
        runtime::resolve_active(runtimes, settings.runtime_directory, settings.active_runtime);
    const std::filesystem::path models_dir(settings.models_directory);
    // Kept as a reference: a copy would have its own address, and the comparison in the loop would
    // never match.
    const models::ModelMetadata& preferred = models::default_model(voices);
    ready.model_path = models::model_path(models_dir, preferred);
    for (const models::ModelMetadata& model : voices.models) {
        // Ends the search at the first model found, at once when the default was complete.
        if (ready.model_path) {
            break;
        }
        // The default model was looked at just now.
        if (&model != &preferred) {
            ready.model_path = models::model_path(models_dir, model);
        }
    }
    return ready;
}

SetupReadiness readiness(const settings::AppSettings& settings) {
    return readiness(settings, runtime::catalog(), models::catalog());
}

} // namespace editor::setup
