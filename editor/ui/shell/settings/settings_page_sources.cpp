/*
 * Converts the model and runtime catalogues into the plain values the settings pages take, copying
 * out just the fields they show.
 */
#include "editor/ui/shell/settings/settings_page_sources.h"

#include "editor/models/installed_model.h"

namespace editor::ui {

std::vector<CatalogueVoice> catalogue_voices(const models::ModelCatalog& catalog,
                                             const std::filesystem::path& models_dir) {
    std::vector<CatalogueVoice> voices;
    for (const models::ModelMetadata& model : catalog.models) {
        // The installed folder is looked up on each call, so a fresh list is needed to notice a
        // model installed since.
        voices.push_back({model.id, model.name, model.display_name, models::model_path(models_dir, model)});
    }
    return voices;
}

std::vector<HostRuntime> host_runtime_choices(const runtime::RuntimeCatalog& catalog) {
    std::vector<HostRuntime> runtimes;
    for (const runtime::RuntimeMetadata* entry : runtime::host_runtimes(catalog)) {
        runtimes.push_back({entry->id, entry->component});
    }
    return runtimes;
}

std::optional<std::string> runtime_for_provider_names(std::span<const std::string_view, 4> names) {
    // An empty result is passed on; otherwise the id is copied into a string the caller owns.
    const auto id = runtime::runtime_id_for_providers({names[0], names[1], names[2], names[3]});
    if (!id) {
        return std::nullopt;
    }
    return std::string(*id);
}

} // namespace editor::ui
