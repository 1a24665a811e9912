// Setup readiness: the runtime library and the installed voice model with
// which the editor can render at all. The first-run wizard opens at start-up
// when either is missing, and recomputes this every frame while it is open.
//
//   SetupReadiness ready = readiness(settings);
//   if (!ready.runtime_library || !ready.model_path) show_setup = true;
//
// readiness(settings) looks at the disk on every call. A caller that asks
// every frame keeps a ReadinessMemo and passes it: the answer is computed
// again only when the settings' folders changed, or when the change times of
// the runtime and model folders (each of them and each catalogue entry's
// folder) moved since the memo was taken.
//
//   ReadinessMemo memo;                           // kept across frames
//   SetupReadiness ready = readiness(settings, memo);
#pragma once

#include "editor/models/model_catalog.h"
#include "editor/runtime/runtime_catalog.h"
#include "editor/settings/app_settings.h"

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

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

// Identity and change times of one folder; all zero when it cannot be read.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    std::timespec modified{};
    std::timespec changed{};
};

// Every folder whose entries readiness reads: the runtime directory, each
// host runtime's folder and the active runtime's, the models directory and
// each catalogue model's folder. A file added, removed or renamed in any of
// them, or a folder replaced, moves its stamp.
std::vector<FolderStamp> readiness_stamps(const settings::AppSettings& settings,
                                          const runtime::RuntimeCatalog& runtimes,
                                          const models::ModelCatalog& voices);
bool same_stamps(const std::vector<FolderStamp>& a, const std::vector<FolderStamp>& b);
// False when a folder was modified too recently to tell a later change in
// the same clock tick apart.
bool stamps_settled(const std::vector<FolderStamp>& stamps);

// What the last computation learned and the stamps of the folders it read.
// `reusable` is false when a stamp was too recent to tell a later change in
// the same clock tick apart (the next call computes again).
struct ReadinessMemo {
    std::string runtime_directory;
    std::string active_runtime;
    std::string models_directory;
    std::vector<FolderStamp> stamps;
    SetupReadiness ready;
    bool reusable = false;
};

SetupReadiness readiness(const settings::AppSettings& settings, const runtime::RuntimeCatalog& runtimes,
                         const models::ModelCatalog& voices, ReadinessMemo& memo);
SetupReadiness readiness(const settings::AppSettings& settings, ReadinessMemo& memo);

} // namespace editor::setup
