// Setup readiness: the runtime library and the installed voice model with
// which the editor can render at all. The first-run wizard opens at start-up
// when either is missing, and recomputes this every frame while it is open.
//
//   SetupReadiness ready = readiness(settings);
//   if (!ready.runtime_library || !ready.model_path) show_setup = true;
//
// readiness(settings) looks at the disk on every call and keeps nothing, so
// its answer is always what the disk holds: a voice's "info.toml" fixed in
// place (which moves no folder's time) counts at the next call.
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/settings/app_settings.h"

#include <filesystem>
#include <optional>

namespace editor::setup {

struct SetupReadiness {
    std::optional<std::filesystem::path> runtime_library; // of the active runtime
    std::optional<std::filesystem::path> model_path;      // a complete catalogue model

    friend bool operator==(const SetupReadiness&, const SetupReadiness&) = default;
};

// runtime_library: resolve_active with the settings' runtime_directory and
// active_runtime (never the providers' runtime). model_path: the default
// model's folder when it is complete, else the first complete catalogue
// model's, in catalogue order (never the settings' default_model_path). A
// voice catalogue without models ends the program.
SetupReadiness readiness(const settings::AppSettings& settings, const runtime::RuntimeCatalog& runtimes,
                         const models::ModelCatalog& voices);
SetupReadiness readiness(const settings::AppSettings& settings);

} // namespace editor::setup
