/*
 * Builds the name of a per-thread, per-day log file and appends entries to it. Each call works out
 * folder and file anew and keeps no state, so an entry made after midnight UTC goes to a new file.
 * The first step that fails ends the call with its error.
 */
#include "editor/diagnostics/thread_diagnostic.h"

#include "base/descriptor_io.h"
#include "base/file_operations.h"
#include "base/unicode.h"
#include "editor/paths.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

namespace editor::diagnostics {

namespace {

bool is_name_character(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U'-';
}

std::string utc_date_today() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char date[16];
    std::strftime(date, sizeof date, "%Y%m%d", &utc);
    return date;
}

} // namespace

std::string thread_diagnostic_file_name(std::string_view date, std::string_view thread_name) {
    std::string name = "p";
    name += date;
    name += '_';
    // A character of several bytes gives one underscore: "lane é1" becomes "lane__1". Slashes and
    // dots are replaced too, so a thread name cannot add a folder to the path.
    for (std::size_t pos = 0; pos < thread_name.size();) {
        const base::Utf8Step step = base::decode_utf8(thread_name, pos);
        name += is_name_character(step.code_point) ? static_cast<char>(step.code_point) : '_';
        pos += step.length;
    }
    name += "_.log";
    return name;
}

std::expected<void, base::IoError> append_thread_diagnostic(std::string_view thread_name,
                                                            std::string_view kind, std::string_view text) {
    const std::filesystem::path folder = AppPaths::discover().data_dir / "diagnostics" / "panics";
    if (auto made = base::make_folders(folder); !made) {
        return made;
    }
    const std::filesystem::path file = folder / thread_diagnostic_file_name(utc_date_today(), thread_name);
    const auto fd = base::open_file(file, O_WRONLY | O_APPEND | O_CREAT);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    std::string header = "--- ";
    header += kind;
    header += " ---\n";
    auto written = base::write_all(fd->get(), header);
    // The text follows only a header that was written, and no newline is added after it: ending
    // the entry's last line is up to the caller.
    if (written) {
        written = base::write_all(fd->get(), text);
    }
    return written;
}

} // namespace editor::diagnostics
