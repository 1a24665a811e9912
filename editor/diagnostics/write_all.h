// Writing a whole buffer to a descriptor, for the diagnostic files.
#pragma once

#include "base/io_error.h"

#include <expected>
#include <string_view>

namespace editor {

// Writes all of `bytes`, repeating writes that a signal interrupted; a write
// that accepts nothing fails with "failed to write whole buffer".
std::expected<void, base::IoError> write_all(int fd, std::string_view bytes);

} // namespace editor
