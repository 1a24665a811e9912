/*
 * Builds the default settings record from the fixed defaults, the processor count and the data
 * directory, and names the settings file's place.
 */
#include "editor/settings/app_settings.h"

#include "base/unicode.h"
#include "editor/paths.h"
#include "project_store/default_workers.h"

#include <algorithm>

namespace editor::settings {

namespace {
constexpr std::uint64_t kMaxWorkers = 12;
} // namespace

std::string path_text(const std::filesystem::path& path) {
    return base::utf8_lossy(path.native());
}

AppSettings AppSettings::defaults_for(std::uint64_t processors, const std::filesystem::path& data_dir) {
    AppSettings settings;
    // The lower bound turns a count of 0 into one worker; 8 processors give 8 workers and 32 give
    // 12.
    settings.cpu_workers = std::clamp<std::uint64_t>(processors, 1, kMaxWorkers);
    settings.models_directory = path_text(data_dir / "models");
    settings.runtime_directory = path_text(data_dir / "runtimes");
    return settings;
}

AppSettings AppSettings::defaults() {
    // Both machine lookups happen here, which leaves defaults_for dependent on its arguments
    // alone.
    return defaults_for(project_store::default_workers(), AppPaths::discover().data_dir);
}

std::filesystem::path AppSettings::config_path() {
    return AppPaths::discover().config_dir / "settings.ron";
}

} // namespace editor::settings
