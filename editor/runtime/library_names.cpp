// The name rules of runtime archives: the catalogue's archive words, which
// entries are native libraries, and which of them is the entry library.
#include "editor/runtime/runtime_archive.h"

#include "base/unicode.h"

#include <cerrno>

namespace editor::runtime {

std::expected<ArchiveKind, base::IoError> ArchiveKind::parse(std::string_view word) {
    if (word == "zip") {
        return ArchiveKind{Zip};
    }
    if (word == "tar_gz") {
        return ArchiveKind{TarGz};
    }
    return std::unexpected(base::IoError{EINVAL, "unsupported runtime archive kind " + std::string(word)});
}

std::optional<std::string> native_library_name(std::string_view entry_path) {
    // Either separator counts, so "lib\x64/onnxruntime.dll" gives "onnxruntime.dll". A path ending
    // in a separator leaves an empty name, which fails every test below.
    const std::size_t slash = entry_path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? entry_path : entry_path.substr(slash + 1);
    const std::string lower = base::ascii_lowercase(name);
    const std::string_view l = lower;
    // The search for ".so." accepts versioned names such as "libonnxruntime.so.1.24.1", which do
    // not end in ".so".
    if (l.ends_with(".dll") || l.ends_with(".dylib") || l.ends_with(".so") || l.find(".so.") != l.npos) {
        return std::string(name);
    }
    return std::nullopt;
}

bool is_entry_library(std::string_view file_name, std::string_view entry_name) {
    if (file_name == entry_name) {
        return true;
    }
    if (entry_name == "libonnxruntime.so") {
        // The prefix is itself 18 characters long, so "libonnxruntime.so.1" passes and
        // "libonnxruntime.so" is left to the equality test above.
        return file_name.size() >= 18 && file_name.starts_with("libonnxruntime.so.");
    }
    if (entry_name == "libonnxruntime.dylib") {
        // Here the version sits before the suffix, as in "libonnxruntime.1.24.1.dylib".
        return file_name.size() >= 15 && file_name.starts_with("libonnxruntime.") &&
               file_name.ends_with(".dylib");
    }
    return false;
}

} // namespace editor::runtime
