// Installing one runtime build of the catalogue into the runtime directory R:
// the archive is downloaded and verified as R/.I.archive, its shared
// libraries extracted into a fresh R/.I.install, the install record written
// there, and R/.I.install swapped into the place of R/I.
//
//   auto outcome = install_runtime({.id = "onnxruntime", .runtime_directory =
//   dir}, cancel, progress);
//
// Progress: 0.0, the download's fractions (up to 0.9, then 0.95 once
// verified), nothing during extraction and swap, then 1.0. The cancel level
// is read only in the download and the extraction; once the libraries are
// out, the install runs to its end. What a failed attempt leaves behind is
// cleared by the next one.
//
// Runs on the calling thread (the Install lane's) and blocks it.
#pragma once

#include "base/io_error.h"
#include "editor/download/verified_download.h"
#include "editor/runtime/install_folder.h"
#include "editor/runtime/installed_runtimes.h"
#include "editor/runtime/runtime_install_error.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace editor::runtime {

struct RuntimeInstallRequest {
    // The catalogue id; "onnxruntime" also stands for the host's CPU build.
    std::string id{};
    std::filesystem::path runtime_directory{};
};

// What the install does besides the catalogue: the download's settings and
// the renames and removals of the swap (tests replace them).
struct RuntimeInstallOptions {
    download::DownloadSettings download{};
    InstallFileOps files{};
};

std::expected<RuntimeInstallOutcome, RuntimeInstallError>
install_runtime(const RuntimeInstallRequest& request, const std::atomic<std::uint8_t>& cancel,
                const download::ProgressCallback& progress, const RuntimeInstallOptions& options = {});

} // namespace editor::runtime
