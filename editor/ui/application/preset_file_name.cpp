#include "editor/ui/application/preset_file_name.h"

#include "editor/f0fxp/preset_files.h"
#include "editor/ui/application/window_title.h"

#include <filesystem>

namespace editor::ui {

std::string suggested_preset_name(std::string_view document_name) {
    const std::filesystem::path normalized =
        f0fxp::normalize_f0fxp_path(std::filesystem::path(document_name));
    // The window title's rule for a plain file name.
    return std::string(title_file_name(normalized).value_or(kFallbackPresetName));
}

} // namespace editor::ui
