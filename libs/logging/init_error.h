// Why process logging could not be installed.
#pragma once

#include "base/io_error.h"

#include <filesystem>
#include <string>
#include <vector>

namespace logging {

struct InitError {
    enum class Kind {
        CreateDirectory,  // the log directory could not be made
        OpenFile,         // the log file could not be opened
        AlreadyInstalled, // the process already has its logging
    };

    Kind kind = Kind::CreateDirectory;
    std::filesystem::path path; // CreateDirectory: the directory; OpenFile: the file
    base::IoError source;       // CreateDirectory, OpenFile: the file-system error

    // The failure and then its cause, outermost first: "create diagnostic log
    // directory /data/diagnostics/logs", "Not a directory (os error 20)".
    std::vector<std::string> messages() const;
};

} // namespace logging
