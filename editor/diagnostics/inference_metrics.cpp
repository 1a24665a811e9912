/*
 * Turns engine timing rows into CSV text and appends them to a shared compressed file.
 * append_ipm_metrics drives the work: it opens and locks the file, reads its size, builds the text
 * through ipm_csv_line and hands it to write_frame. Zstd frames may follow one another in a file,
 * so an append leaves the earlier data untouched and never decompresses it. The size is read and
 * the frame written under one lock, which keeps two processes from both adding the header.
 */
#include "editor/diagnostics/inference_metrics.h"

#include "base/descriptor_io.h"
#include "base/file_operations.h"

#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <memory>
#include <system_error>

namespace editor::diagnostics {

namespace {

using Status = std::expected<void, base::IoError>;

char process_letter(studio_protocol::InferenceProcess process) {
    switch (process) {
    case studio_protocol::InferenceProcess::Timing:
        return 't';
    case studio_protocol::InferenceProcess::Pitch:
        return 'p';
    case studio_protocol::InferenceProcess::Mel:
        return 'm';
    case studio_protocol::InferenceProcess::Vocoder:
        return 'v';
    }
    // Reached when the value matches none of the enumerators, which a cast integer can do.
    return '?';
}

struct CctxFree {
    void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Compresses `text` into one frame at level 3, writing the output through a
// 32 KiB buffer.
Status write_frame(int fd, std::string_view text) {
    std::unique_ptr<ZSTD_CCtx, CctxFree> cctx(ZSTD_createCCtx());
    if (!cctx) {
        return std::unexpected(base::io_error("zstd: cannot create a compression context"));
    }
    ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, 3);
    std::string buffer(32 * 1024, '\0');
    ZSTD_inBuffer in{text.data(), text.size(), 0};
    // With ZSTD_e_end the call returns how many bytes it still has to flush. A non-zero result
    // means the buffer filled up, so its content is written out and the next round reuses it,
    // while `in` remembers how much text was consumed. Zero means the frame is complete, its end
    // included.
    for (;;) {
        ZSTD_outBuffer out{buffer.data(), buffer.size(), 0};
        const std::size_t left = ZSTD_compressStream2(cctx.get(), &out, &in, ZSTD_e_end);
        if (ZSTD_isError(left)) {
            return std::unexpected(base::io_error(fmt::format("zstd: {}", ZSTD_getErrorName(left))));
        }
        if (auto s = base::write_all(fd, std::string_view(buffer.data(), out.pos)); !s) {
            return s;
        }
        if (left == 0) {
            return {};
        }
    }
}

} // namespace

void write_csv_field(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\n\r") == std::string_view::npos) {
        out += text;
        return;
    }
    out += '"';
    for (char c : text) {
        if (c == '"') {
            out += '"';
        }
        out += c;
    }
    out += '"';
}

std::string ipm_csv_line(const InferenceMetricRow& row) {
    std::string line;
    write_csv_field(line, row.engine);
    line += ',';
    write_csv_field(line, row.device);
    // Integer arithmetic keeps the microseconds exact, and the padding to three digits keeps small
    // remainders right: 1234567 becomes 1234.567 and 5 becomes 0.005.
    line += fmt::format(",{},{},{},{},{}.{:03}\n", process_letter(row.process), row.notes, row.frames,
                        row.phones, row.elapsed_us / 1000, row.elapsed_us % 1000);
    return line;
}

std::expected<void, base::IoError> append_ipm_metrics(const std::filesystem::path& path,
                                                      std::span<const InferenceMetricRow> rows) {
    if (path.has_parent_path()) {
        if (auto made = base::make_folders(path.parent_path()); !made) {
            return made;
        }
    }
    // Closing the descriptor also releases its lock.
    auto file = base::open_file(path, O_RDWR | O_APPEND | O_CREAT);
    if (!file) {
        return std::unexpected(std::move(file.error()));
    }
    int locked;
    // A signal can interrupt the wait for the lock; that is no failure, so the wait starts again.
    do {
        locked = ::flock(file->get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        return std::unexpected(base::io_error_from_errno(errno));
    }
    // The size must be read after the lock is held, because another process may have written the
    // header during the wait.
    struct stat st {};
    if (::fstat(file->get(), &st) != 0) {
        return std::unexpected(base::io_error_from_errno(errno));
    }
    // No rows and an empty file still go on, which creates a file holding the header alone.
    if (rows.empty() && st.st_size > 0) {
        return {};
    }
    std::string text;
    if (st.st_size == 0) {
        text = kIpmHeader;
    }
    for (const InferenceMetricRow& row : rows) {
        text += ipm_csv_line(row);
    }
    return write_frame(file->get(), text);
}

} // namespace editor::diagnostics
