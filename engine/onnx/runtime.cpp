/*
 * Finds the ONNX Runtime shared library and loads it once for the process. Resolution takes the
 * first source present, an explicit path, the environment variable or a folder beside the
 * executable, then checks the file and makes its path canonical. Initialization binds that library
 * and commits the environment under a lock, and remembers the path so that later calls either
 * succeed at once or are refused for naming another library. Errors are chains, with the failed
 * step first and its cause after it.
 */
#include "engine/onnx/runtime.h"
#include "engine/onnx/log_target.h"

#include "engine/onnx/ort_binding.h"
#include "logging/process_logging.h"

#include "base/io_error.h"
#include "base/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace engine::onnx {

using studio_protocol::InferenceProvider;

namespace {

constexpr std::string_view kLibraryName = "libonnxruntime.so";
// The trailing dot keeps the plain library name out of the scan: "libonnxruntime.so.1" matches,
// "libonnxruntime.so" does not.
constexpr std::string_view kVersionedPrefix = "libonnxruntime.so.";

ErrorChain failure(std::string message) {
    return ErrorChain::from_message(std::move(message));
}

// A failure with the system error `code` as its cause.
ErrorChain failure(std::string message, int code) {
    return ErrorChain::from_messages({std::move(message), base::os_error_text(code)});
}

std::string shown(const std::filesystem::path& path) {
    return path_text(path);
}

// Whether `path` is a regular file, links followed; errno is kept on failure.
bool regular_file_at(const std::filesystem::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::expected<std::filesystem::path, ErrorChain> current_executable() {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) {
        const int code = errno;
        if (code == ENOENT) {
            return std::unexpected(ErrorChain::from_messages(
                {"locate current executable", "no /proc/self/exe available. Is /proc mounted?"}));
        }
        return std::unexpected(failure("locate current executable", code));
    }
    // readlink returns a length and writes no terminator, so the buffer is cut to it; otherwise
    // the path would keep the padding of NUL characters.
    buffer.resize(static_cast<std::size_t>(n));
    return std::filesystem::path(buffer);
}

// The versioned libraries in `folder`, sorted; `executable` names the program
// in messages.
std::expected<std::filesystem::path, ErrorChain> scan_folder(const std::filesystem::path& folder,
                                                             const std::filesystem::path& executable) {
    // The deleter closes the directory on every return below.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        return std::unexpected(failure(fmt::format("scan executable directory `{}`", shown(folder)), errno));
    }
    std::vector<std::filesystem::path> matches;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with(kVersionedPrefix) || !base::is_valid_utf8(name)) {
            continue;
        }
        std::filesystem::path candidate = folder / name;
        // Links are followed, so a link to a library counts as a match of its own, while a
        // directory or a dangling link does not count.
        if (regular_file_at(candidate)) {
            matches.push_back(std::move(candidate));
        }
    }
    if (matches.empty()) {
        return std::unexpected(failure(fmt::format(
            "ONNX Runtime not found; pass --ort-lib, set QUILLSTONE_ORT_LIB, or place {} under `{}`",
            kLibraryName, shown(executable))));
    }
    if (matches.size() > 1) {
        // Several versions are an error, never a silent pick. Directory order is unspecified, so
        // sorting keeps the message the same from run to run.
        std::sort(matches.begin(), matches.end());
        std::string list = "[";
        for (std::size_t i = 0; i < matches.size(); ++i) {
            list += i == 0 ? "" : ", ";
            list += quote_debug(shown(matches[i]));
        }
        list += "]";
        return std::unexpected(failure(
            fmt::format("multiple versioned ONNX Runtime libraries found beside `{}`: {}; provide --ort-lib",
                        shown(executable), list)));
    }
    return std::move(matches.front());
}

// An empty path means that no initialization has succeeded yet. The mutex must be held to read or
// write it.
struct Slot {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

Slot& runtime_slot() {
    // Constructed on first use, which the language makes thread-safe, and shared by all callers in
    // the process.
    static Slot slot;
    return slot;
}

} // namespace

std::string_view debug_name(RuntimeSource source) {
    switch (source) {
    case RuntimeSource::Explicit:
        return "Explicit";
    case RuntimeSource::Environment:
        return "Environment";
    case RuntimeSource::Bundled:
        return "Bundled";
    }
    // Reached only by a value outside the enumerators.
    return "Explicit";
}

std::filesystem::path bundled_runtime_folder(InferenceProvider provider) {
    return std::filesystem::path(studio_protocol::provider_row(provider).bundled_folder);
}

// A source that is present but fails ends the search with an error and never falls back to the
// next one, so a mistyped path cannot quietly load a different library.
std::expected<ResolvedRuntime, ErrorChain>
resolve_runtime(const std::optional<std::filesystem::path>& explicit_path, InferenceProvider provider) {
    ResolvedRuntime resolved;
    std::filesystem::path chosen;
    if (explicit_path) {
        resolved.source = RuntimeSource::Explicit;
        chosen = *explicit_path;
    } else if (const char* value = std::getenv(kOrtLibraryVariable)) {
        // Set but empty is refused, not treated as unset, so the bundled library is not used by
        // surprise.
        if (value[0] == '\0') {
            return std::unexpected(failure("QUILLSTONE_ORT_LIB is set but contains an empty path"));
        }
        resolved.source = RuntimeSource::Environment;
        chosen = value;
    } else {
        auto executable = current_executable();
        if (!executable) {
            return std::unexpected(std::move(executable.error()));
        }
        // The root path is its own parent, hence the second test.
        if (!executable->has_parent_path() || executable->parent_path() == *executable) {
            return std::unexpected(
                failure(fmt::format("current executable `{}` has no parent", shown(*executable))));
        }
        resolved.source = RuntimeSource::Bundled;
        std::filesystem::path folder = executable->parent_path();
        const std::filesystem::path sub = bundled_runtime_folder(provider);
        // An empty folder in the provider's row means the library lies directly beside the
        // executable.
        if (!sub.empty()) {
            folder /= sub;
        }
        // The plain name wins without a scan, so versioned files next to it cannot cause the error
        // about multiple libraries.
        if (regular_file_at(folder / kLibraryName)) {
            chosen = folder / kLibraryName;
        } else {
            auto found = scan_folder(folder, *executable);
            if (!found) {
                return std::unexpected(std::move(found.error()));
            }
            chosen = std::move(*found);
        }
    }

    // These checks cover all three sources. The bundled search has already tested for a regular
    // file, but not for an empty one.
    struct stat st {};
    if (::stat(chosen.c_str(), &st) != 0) {
        return std::unexpected(
            failure(fmt::format("inspect ONNX Runtime shared library `{}`", shown(chosen)), errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return std::unexpected(
            failure(fmt::format("ONNX Runtime shared library `{}` is not a file", shown(chosen))));
    }
    if (st.st_size == 0) {
        return std::unexpected(failure(
            fmt::format("ONNX Runtime shared library `{}` is empty; reinstall the runtime", shown(chosen))));
    }
    // With a null buffer realpath allocates the result with malloc, so it is released with free. A
    // canonical path also lets two links to the same file compare equal in initialize_runtime.
    std::unique_ptr<char, decltype(&std::free)> canonical(::realpath(chosen.c_str(), nullptr), std::free);
    if (!canonical) {
        return std::unexpected(failure(fmt::format("resolve ONNX Runtime path `{}`", shown(chosen)), errno));
    }
    resolved.path = canonical.get();
    logging::emit(logging::Level::Info, kLogTarget, "ONNX Runtime resolved",
                  {{"runtime_source", logging::Debugged{std::string(debug_name(resolved.source))}},
                   {"runtime_path", logging::Shown{shown(resolved.path)}}});
    return resolved;
}

std::expected<void, ErrorChain> initialize_runtime(const std::filesystem::path& path) {
    Slot& slot = runtime_slot();
    // Held through loading and commit, so a concurrent caller waits and then sees the finished
    // outcome instead of loading a second time.
    std::lock_guard lock(slot.mutex);
    const logging::Field path_field("runtime_path", logging::Shown{shown(path)});
    if (slot.path) {
        // Compares the path text, not the files, so callers should pass the canonical path from
        // resolve_runtime; another spelling of the same file would be refused as a switch.
        if (*slot.path == path) {
            logging::emit(logging::Level::Debug, kLogTarget, "ONNX Runtime already initialized",
                          {path_field});
            return {};
        }
        return std::unexpected(
            failure(fmt::format("ONNX Runtime already initialized from `{}`; cannot switch to `{}`",
                                shown(*slot.path), shown(path))));
    }
    logging::emit(logging::Level::Info, kLogTarget, "load ONNX Runtime dynamic library", {path_field});
    // Commit runs only once binding has succeeded.
    if (auto bound = bind_library(path); !bound) {
        return std::unexpected(ErrorChain::from_messages(
            {fmt::format("load ONNX Runtime shared library `{}`", shown(path)), std::move(bound.error())}));
    }
    logging::emit(logging::Level::Info, kLogTarget, "ONNX Runtime dynamic library loaded", {path_field});
    logging::emit(logging::Level::Info, kLogTarget, "commit ONNX Runtime configuration");
    auto committed = commit_environment("quillstone");
    if (!committed) {
        return std::unexpected(
            ErrorChain::from_messages({"commit ONNX Runtime configuration", std::move(committed.error())}));
    }
    // A commit that returns false without an error means an environment already existed, so the
    // requested library cannot be claimed as the one in use.
    if (!*committed) {
        return std::unexpected(failure(fmt::format(
            "ONNX Runtime was already initialized outside quillstone; cannot select requested library `{}`",
            shown(path))));
    }
    // Stored only after both steps succeed; after a failure the slot stays empty and the next call
    // runs both again.
    slot.path = path;
    logging::emit(logging::Level::Info, kLogTarget, "ONNX Runtime initialized", {path_field});
    return {};
}

} // namespace engine::onnx
