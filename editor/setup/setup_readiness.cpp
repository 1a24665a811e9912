#include "editor/setup/setup_readiness.h"

#include "editor/models/installed_model.h"
#include "editor/runtime/installed_runtimes.h"

#include <algorithm>
#include <sys/stat.h>

namespace editor::setup {

namespace {

namespace fs = std::filesystem;

// A folder modified this close to the present may change again and keep the
// same times (file systems stamp with a coarse clock). An entry change moves
// the modification and the change time together; the change time cannot be
// set back, so comparing both also sees a change whose modification time a
// tool restored.
constexpr std::time_t kRacySeconds = 2;

FolderStamp folder_stamp(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return {};
    }
    return {info.st_dev, info.st_ino, info.st_mtim, info.st_ctim};
}

bool same_stamp(const FolderStamp& a, const FolderStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.modified.tv_sec == b.modified.tv_sec &&
           a.modified.tv_nsec == b.modified.tv_nsec && a.changed.tv_sec == b.changed.tv_sec &&
           a.changed.tv_nsec == b.changed.tv_nsec;
}

} // namespace

std::vector<FolderStamp> readiness_stamps(const settings::AppSettings& settings,
                                          const runtime::RuntimeCatalog& runtimes,
                                          const models::ModelCatalog& voices) {
    const fs::path runtime_dir(settings.runtime_directory);
    const fs::path models_dir(settings.models_directory);
    std::vector<FolderStamp> stamps;
    stamps.push_back(folder_stamp(runtime_dir));
    stamps.push_back(folder_stamp(runtime_dir / settings.active_runtime));
    for (const runtime::RuntimeMetadata* entry : runtime::host_runtimes(runtimes)) {
        stamps.push_back(folder_stamp(runtime_dir / entry->id));
    }
    stamps.push_back(folder_stamp(models_dir));
    for (const models::ModelMetadata& model : voices.models) {
        stamps.push_back(folder_stamp(models_dir / model.id));
    }
    return stamps;
}

bool same_stamps(const std::vector<FolderStamp>& a, const std::vector<FolderStamp>& b) {
    return std::ranges::equal(a, b, same_stamp);
}

bool stamps_settled(const std::vector<FolderStamp>& stamps) {
    std::timespec now{};
    std::timespec_get(&now, TIME_UTC);
    for (const FolderStamp& stamp : stamps) {
        if (now.tv_sec - stamp.modified.tv_sec < kRacySeconds) {
            return false;
        }
    }
    return true;
}

SetupReadiness readiness(const settings::AppSettings& settings, const runtime::RuntimeCatalog& runtimes,
                         const models::ModelCatalog& voices) {
    SetupReadiness ready;
    ready.runtime_library =
        runtime::resolve_active(runtimes, settings.runtime_directory, settings.active_runtime);
    const std::filesystem::path models_dir(settings.models_directory);
    ready.model_path = models::default_model_path(voices, models_dir);
    if (!ready.model_path) {
        for (const models::ModelMetadata& model : voices.models) {
            if ((ready.model_path = models::model_path(models_dir, model))) {
                break;
            }
        }
    }
    return ready;
}

SetupReadiness readiness(const settings::AppSettings& settings) {
    return readiness(settings, runtime::catalog(), models::catalog());
}

SetupReadiness readiness(const settings::AppSettings& settings, const runtime::RuntimeCatalog& runtimes,
                         const models::ModelCatalog& voices, ReadinessMemo& memo) {
    std::vector<FolderStamp> stamps = readiness_stamps(settings, runtimes, voices);
    const bool same_folders = memo.runtime_directory == settings.runtime_directory &&
                              memo.active_runtime == settings.active_runtime &&
                              memo.models_directory == settings.models_directory;
    if (memo.reusable && same_folders && same_stamps(memo.stamps, stamps)) {
        return memo.ready;
    }
    memo.ready = readiness(settings, runtimes, voices);
    memo.runtime_directory = settings.runtime_directory;
    memo.active_runtime = settings.active_runtime;
    memo.models_directory = settings.models_directory;
    memo.reusable = stamps_settled(stamps);
    memo.stamps = std::move(stamps);
    return memo.ready;
}

SetupReadiness readiness(const settings::AppSettings& settings, ReadinessMemo& memo) {
    return readiness(settings, runtime::catalog(), models::catalog(), memo);
}

} // namespace editor::setup
