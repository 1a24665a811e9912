/*
 * Loops over write until the descriptor has taken the whole buffer; an empty buffer succeeds
 * without a call.
 */
#include "editor/diagnostics/write_all.h"

#include <cerrno>
#include <unistd.h>

namespace editor {

std::expected<void, base::IoError> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(base::io_error_from_errno(errno));
        }
        if (written == 0) {
            return std::unexpected(base::io_error("failed to write whole buffer"));
        }
        // A write may take only part: if 4 of 10 bytes went out, the next pass offers the last 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

} // namespace editor
