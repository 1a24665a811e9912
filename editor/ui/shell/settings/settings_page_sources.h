// The catalogue values the settings pages show, taken from the voice-model
// and runtime catalogues and the installed models.
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/ui/shell/settings/settings_dialog.h"

#include <filesystem>
#include <vector>

namespace editor::ui {

// Every catalogue model in order, with its folder in `models_dir` when it is
// installed completely for its version.
std::vector<CatalogueVoice> catalogue_voices(const models::ModelCatalog& catalog,
                                             const std::filesystem::path& models_dir);

// The runtime builds of this host, in catalogue order.
std::vector<HostRuntime> host_runtime_choices(const runtime::RuntimeCatalog& catalog);

// The runtime id serving four stage providers' engine names.
std::optional<std::string> runtime_for_provider_names(std::span<const std::string_view, 4> names);

} // namespace editor::ui
