#include "engine/paths.h"

#include "base/unicode.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace engine {

namespace {

// The value of an environment variable that is set and not empty.
std::optional<std::string> non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return std::nullopt;
    }
    return std::string(value);
}

// Whether anything exists at `path` (its metadata can be read). The empty
// path never exists.
bool entry_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec) && !ec;
}

// The part of `requested` below a leading "models" or "data/models" (folder
// words compared ignoring ASCII case), or nothing when it starts otherwise.
std::optional<std::filesystem::path> models_rest(const std::filesystem::path& requested) {
    std::vector<std::string> parts;
    for (const std::filesystem::path& part : requested) {
        if (!part.empty()) {
            parts.push_back(base::utf8_lossy(part.native()));
        }
    }
    std::size_t skip = 0;
    if (parts.size() >= 2 && base::ascii_iequals(parts[0], "data") &&
        base::ascii_iequals(parts[1], "models")) {
        skip = 2;
    } else if (!parts.empty() && base::ascii_iequals(parts[0], "models")) {
        skip = 1;
    } else {
        return std::nullopt;
    }
    // Join the original components so that the rest keeps its bytes.
    std::filesystem::path rest;
    std::size_t index = 0;
    for (const std::filesystem::path& part : requested) {
        if (part.empty()) {
            continue;
        }
        if (index++ >= skip) {
            rest /= part;
        }
    }
    return rest;
}

} // namespace

std::optional<std::filesystem::path> executable_dir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) {
        return std::nullopt;
    }
    return exe.parent_path();
}

std::filesystem::path default_data_dir() {
    if (std::optional<std::string> portable = non_empty_env("VELMORA_PORTABLE_DIR")) {
        return *portable;
    }
    if (std::optional<std::filesystem::path> dir = executable_dir()) {
        return *dir / "data";
    }
    return "data";
}

std::filesystem::path resolve_model_dir(const std::filesystem::path& requested) {
    if (std::optional<std::string> forced = non_empty_env("QUILLSTONE_MODEL_DIR")) {
        return *forced;
    }
    if (requested.native().starts_with('/')) {
        return requested;
    }
    if (entry_exists(requested)) {
        return requested;
    }
    const std::optional<std::filesystem::path> exe_dir = executable_dir();
    // The empty path names no model: joined to the executable's folder it
    // would name that folder, whose every file the singer fingerprint would
    // then read.
    if (!exe_dir || requested.empty()) {
        return requested;
    }
    const std::filesystem::path beside = *exe_dir / requested;
    if (entry_exists(beside)) {
        return beside;
    }
    if (std::optional<std::filesystem::path> rest = models_rest(requested)) {
        return *exe_dir / "data" / "models" / *rest;
    }
    return requested;
}

} // namespace engine
