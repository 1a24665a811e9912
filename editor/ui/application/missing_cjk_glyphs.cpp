/*
 * Reports a failure to add CJK glyphs twice, to the log as an error and to the user as a warning,
 * and does nothing for an empty text.
 */
#include "editor/ui/application/missing_cjk_glyphs.h"

#include "editor/ui/application/velmora_app.h"
#include "logging/process_logging.h"

#include <fmt/format.h>

#include <utility>

namespace editor::ui {

void tell_missing_cjk_glyphs(VelmoraApp& app, std::string failure) {
    if (failure.empty()) {
        return;
    }
    logging::emit(logging::Level::Error, "velmora::fonts", "CJK glyphs not added", {{"error", failure}});
    app.warn(fmt::format("Chinese, Japanese and Korean characters cannot be shown: {}", failure));
}

} // namespace editor::ui
