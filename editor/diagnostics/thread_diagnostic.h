// Per-thread diagnostic files: "p{YYYYMMDD}_{thread}_.log" in the data
// directory's "diagnostics/panics" folder, holding entries "--- {kind} ---"
// followed by their text. The panic hook writes kind "panic", the task lanes
// kind "error".
#pragma once

#include "base/io_error.h"

#include <expected>
#include <string>
#include <string_view>

namespace editor::diagnostics {

// "p{date}_{name}_.log": `date` is eight digits; in the name every character
// other than an ASCII letter, digit or "-" becomes "_".
std::string thread_diagnostic_file_name(std::string_view date, std::string_view thread_name);

// Appends one entry to today's (UTC) file of `thread_name`, creating the
// folders and the file. The header and the text are two writes and no lock
// is taken: entries of two same-named threads may interleave.
std::expected<void, base::IoError> append_thread_diagnostic(std::string_view thread_name,
                                                            std::string_view kind, std::string_view text);

} // namespace editor::diagnostics
