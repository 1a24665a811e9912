#include "editor/ui/platform/pin_drivers.h"

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace editor::ui {

void pin_loaded_drivers() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view name = info->dlpi_name;
            if (name.ends_with("_dri.so") || name.find("/libvulkan_") != std::string_view::npos) {
                // Takes a reference that is never given back, on a library
                // already loaded.
                dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

} // namespace editor::ui
