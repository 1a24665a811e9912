/*
 * Makes sure the plug-ins folder exists, then hands it to the desktop opener; a failed creation
 * does not stop the launch, whose result is returned unchanged.
 */
#include "editor/ui/shell/plugins/plugins_folder_opener.h"

#include "base/file_operations.h"
#include "editor/plugins/store/plugin_state_file.h"
#include "editor/ui/foundation/desktop_opener.h"

#include <filesystem>
#include <system_error>

namespace editor::ui {

std::optional<pid_t> open_plugins_folder(const AppPaths& paths) {
    const std::filesystem::path folder = plugins::plugins_dir(paths);
    (void)base::make_folders(folder); // mode 0777 before the umask
    return foundation::open_with_desktop(folder.string());
}

} // namespace editor::ui
