// Installing one voice model of the catalogue into the models directory M:
// its zip is downloaded and verified as M/.I.archive, the five model files
// taken out into M/.I.install/I, the install record written there, and that
// folder swapped into the place of M/I.
//
//   auto outcome = install_model({.model_id = "TONE", .models_directory = dir},
//   cancel, progress);
//
// Progress: 0.0, the download's fractions (up to 0.9, then 0.95 once
// verified), then the extraction's own share of the five files' bytes, which
// falls back near 0 and rises to 1.0, and 1.0 after the swap. The cancel
// level is read in the download and the extraction only; a cancel that comes
// after the last chunk lets the install finish.
//
// A model whose "info.toml" names another version than the catalogue is
// refused (Metadata) before it replaces anything: installed, it would count
// as missing.
//
// Runs on the calling thread (the Install lane's) and blocks it.
#pragma once

#include "editor/download/verified_download.h"
#include "editor/models/installed_model.h"
#include "editor/models/model_install_error.h"
#include "editor/runtime/install_folder.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace editor::models {

struct ModelInstallRequest {
    std::string model_id{};
    std::filesystem::path models_directory{};
    bool assign_to_cast = false; // bind the model to the voice on `channel` once installed
    std::uint8_t channel = 0;    // 0 to 15
};

struct ModelInstallOutcome {
    std::string model_id{};
    std::string name{};
    std::filesystem::path path{}; // the models directory joined with the id
    std::vector<ModelPart> parts{};
    bool assign_to_cast = false;
    std::uint8_t channel = 0;
};

// What the install does besides the catalogue: the download's settings and
// the renames and removals (tests replace them).
struct ModelInstallOptions {
    download::DownloadSettings download{};
    runtime::InstallFileOps files{};
};

std::expected<ModelInstallOutcome, ModelInstallError>
install_model(const ModelInstallRequest& request, const std::atomic<std::uint8_t>& cancel,
              const download::ProgressCallback& progress, const ModelInstallOptions& options = {});

} // namespace editor::models
