/*
 * Puts the common "File dialog: " prefix before a dialog error's cause.
 */
#include "editor/workers/host/dialog_request.h"

#include <fmt/format.h>

namespace editor::workers {

DialogError dialog_error(std::string_view what) {
    return DialogError{fmt::format("File dialog: {}", what)};
}

} // namespace editor::workers
